#include "badgehost/count_pacer.h"

#include <gtest/gtest.h>

namespace velmorant::badgehost {
namespace {

using std::chrono::milliseconds;
using Clock = CountPacer::Clock;

const Clock::time_point t0{std::chrono::hours(1)};

TEST(CountPacer, PublishesAChangeAfterAQuietSpellAtOnceAndHoldsLaterOnes) {
  CountPacer pacer(milliseconds(300));
  EXPECT_EQ(pacer.Wait(t0), std::nullopt);
  pacer.Offer(1);
  EXPECT_EQ(pacer.Wait(t0), Clock::duration::zero());
  EXPECT_EQ(pacer.Due(t0), 1);

  pacer.Offer(2);
  pacer.Offer(3);
  EXPECT_EQ(pacer.Due(t0 + milliseconds(100)), std::nullopt);
  EXPECT_EQ(pacer.Wait(t0 + milliseconds(100)), milliseconds(200));
  EXPECT_EQ(pacer.Due(t0 + milliseconds(300)), 3);  // only the newest
  EXPECT_EQ(pacer.Wait(t0 + milliseconds(300)), std::nullopt);

  // Quiet for longer than the interval: the next change goes out at once.
  pacer.Offer(4);
  EXPECT_EQ(pacer.Wait(t0 + milliseconds(5000)), Clock::duration::zero());
  EXPECT_EQ(pacer.Due(t0 + milliseconds(5000)), 4);
}

TEST(CountPacer, HoldsNothingWhenTheCountComesBackToThePublishedOne) {
  CountPacer pacer(milliseconds(300));
  pacer.Offer(5);
  EXPECT_EQ(pacer.Due(t0), 5);
  pacer.Offer(6);
  pacer.Offer(5);
  EXPECT_EQ(pacer.Wait(t0 + milliseconds(1)), std::nullopt);
  EXPECT_EQ(pacer.Due(t0 + milliseconds(400)), std::nullopt);
  EXPECT_EQ(pacer.Flush(), std::nullopt);
}

TEST(CountPacer, FlushGivesTheHeldCountOnce) {
  CountPacer pacer(milliseconds(300));
  pacer.Offer(0);
  EXPECT_EQ(pacer.Due(t0), 0);
  pacer.Offer(9);
  EXPECT_EQ(pacer.Due(t0 + milliseconds(1)), std::nullopt);
  EXPECT_EQ(pacer.Flush(), 9);
  EXPECT_EQ(pacer.Flush(), std::nullopt);
}

}  // namespace
}  // namespace velmorant::badgehost
