#include "badgehost/count_pacer.h"

#include <algorithm>

namespace velmorant::badgehost {

std::optional<int64_t> CountPacer::Due(Clock::time_point now) {
  if (!Held() || (publishedAt_ && now - *publishedAt_ < interval_)) return std::nullopt;
  published_ = latest_;
  publishedAt_ = now;
  return published_;
}

std::optional<CountPacer::Clock::duration> CountPacer::Wait(Clock::time_point now) const {
  if (!Held()) return std::nullopt;
  if (!publishedAt_) return Clock::duration::zero();
  return std::max(Clock::duration::zero(), *publishedAt_ + interval_ - now);
}

std::optional<int64_t> CountPacer::Flush() {
  if (!Held()) return std::nullopt;
  published_ = latest_;
  return published_;
}

}  // namespace velmorant::badgehost
