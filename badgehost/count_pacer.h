// How often the badge host publishes. A page may change its title thousands of
// times a second, and every publication rewrites the preference file and
// signals every Dock host of the session, so changes are coalesced: a change
// after a quiet spell goes out at once, later ones wait for the interval and
// only the newest of them goes out. The page's last count is never dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmorant::badgehost {

// The shortest time between two publications, unless the host is told otherwise.
inline constexpr std::chrono::milliseconds kPublishInterval{250};

class CountPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CountPacer(Clock::duration interval) : interval_(interval) {}

  // The page's count is now `count`.
  void Offer(int64_t count) { latest_ = count; }

  // The count to publish at `now`, if one differs from the last published and
  // the interval since that publication has passed; it counts as published.
  std::optional<int64_t> Due(Clock::time_point now);

  // How long from `now` until the held count falls due; nothing when no count
  // is held.
  std::optional<Clock::duration> Wait(Clock::time_point now) const;

  // The held count whatever the interval, when the host is about to end.
  std::optional<int64_t> Flush();

 private:
  bool Held() const { return latest_ && latest_ != published_; }

  Clock::duration interval_;
  std::optional<int64_t> latest_;
  std::optional<int64_t> published_;
  std::optional<Clock::time_point> publishedAt_;
};

}  // namespace velmorant::badgehost
