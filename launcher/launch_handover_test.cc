#include "launcher/launch_handover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr char kHandOver[] = "VELMORANT_HANDED_OVER_LAUNCH";

// The process a launcher starts to finish its launch finds what it was
// handed; any other launch finds nothing and launches in full, and nothing it
// starts inherits the hand-over.
TEST(LaunchHandOverTest, OnlyAWellFormedHandOverIsTaken) {
  TempDir dir;
  Config config;
  config.PROFILE_DIR = dir.path();
  WriteFile(dir / profile::kClaimFile, "");
  WriteFile(dir / "other", "");
  const int claimFile = ::open((dir / profile::kClaimFile).c_str(), O_RDWR | O_CLOEXEC);
  const int otherFile = ::open((dir / "other").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(claimFile, 0);
  ASSERT_GE(otherFile, 0);
  // Set up again for each case: a claim taken over is closed with it.
  constexpr int kClaim = 50, kOther = 51;
  const std::string claimFd = std::to_string(kClaim);
  const std::string otherFd = std::to_string(kOther);

  const struct {
    std::string value;
    bool taken;
    bool claimTaken;
    std::vector<std::string> unsynced;
    long long outputStart = -1;
  } cases[] = {
      {"4242 -1 0 -1", true, false, {}},
      {"4242 " + claimFd + " 5 0", true, true, {dir / "Default/Preferences", dir / "Local State"}, 0},
      {"4242 " + claimFd + " 2 123456789012", true, true, {dir / "Default/Bookmarks"}, 123456789012},
      // A descriptor open on some other file is not the claim.
      {"4242 " + otherFd + " 0 -1", true, false, {}},
      {"4242 2 0 -1", true, false, {}},
      {"4242 99 0 -1", true, false, {}},
      {"0 -1 0 -1", false, false, {}},
      {"-5 -1 0 -1", false, false, {}},
      {"4242 -1 8 -1", false, false, {}},
      {"4242 -1 0 -2", false, false, {}},
      {"4242 -1 0 x", false, false, {}},
      {"4242 -1 0", false, false, {}},
      {"4242 -1", false, false, {}},
      {"4242  -1 0 -1", false, false, {}},
      {"4242 -1 0 -1 ", false, false, {}},
      {"4242 -1 0 -1 7", false, false, {}},
      {"x -1 0 -1", false, false, {}},
      {"", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.value + "\"");
    ASSERT_EQ(::dup2(claimFile, kClaim), kClaim);
    ASSERT_EQ(::dup2(otherFile, kOther), kOther);
    ::setenv(kHandOver, c.value.c_str(), 1);
    std::optional<HandedOverLaunch> handed = TakeHandedOverLaunch(config);
    EXPECT_EQ(std::getenv(kHandOver), nullptr);
    ASSERT_EQ(handed.has_value(), c.taken);
    if (!handed) continue;
    EXPECT_EQ(handed->chromePid, 4242);
    EXPECT_EQ(handed->claim != nullptr, c.claimTaken);
    if (handed->claim) {
      EXPECT_EQ(handed->claim->fd(), kClaim);
    }
    EXPECT_EQ(handed->unsynced, c.unsynced);
    EXPECT_EQ(handed->outputStart, c.outputStart);
  }

  ::unsetenv(kHandOver);
  EXPECT_FALSE(TakeHandedOverLaunch(config));
  for (int fd : {claimFile, otherFile, kClaim, kOther}) ::close(fd);
}

}  // namespace
}  // namespace velmorant
