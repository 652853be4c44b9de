/*
 * Checks how a lock record is read and how a recorded process is recognised as this bundle's. The
 * table tests pass bytes straight to the parsers; the others start real processes through Child
 * and read their arguments back from the system. The fixture supplies the profile path and argv0,
 * one of which a child must carry to count as this app. Child waits for a filled argument record,
 * since an empty one would read as a zombie.
 */
#include "launcher/single_instance.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/spawn.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using ::velmorant::testing::TempDir;
using ::velmorant::testing::WaitUntil;

// One table for every reader of the record: the bundle tool's tests read it too.
TEST(ParseLockRecordTest, SharedTable) {
  const nlohmann::json table = nlohmann::json::parse(
      testing::ReadFile(testing::SourceDir() + "/tests/data/lock_records.json"));
  ASSERT_FALSE(table.empty());
  for (const nlohmann::json& c : table) {
    std::string bytes;
    const std::string hex = c.at("record");
    // Hex lets the table hold bytes that are not UTF-8, which JSON text cannot: "3132" becomes the
    // bytes "12", so the record reads as 12.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const std::optional<int32_t> expected =
        c.at("pid").is_null() ? std::nullopt : std::optional<int32_t>(c.at("pid").get<int32_t>());
    EXPECT_EQ(ParseLockRecord(bytes), expected) << c.at("case").get<std::string>();
  }
}

struct CmdlineCase {
  std::string bytes;
  std::vector<std::string> expected;
};

TEST(DecodeCmdlineTest, Table) {
  using V = std::vector<std::string>;
  // Explicit lengths keep the NULs, at which a plain C string would end. A NUL closes an argument
  // and does not open another: in "a\0\0b\0" the position ends at 5, the size, so no empty fourth
  // entry follows.
  const CmdlineCase cases[] = {
      {"", V{}},
      {std::string("a\0", 2), V{"a"}},
      {std::string("a\0--x=1\0", 8), V{"a", "--x=1"}},
      {std::string("a\0\0b\0", 5), V{"a", "", "b"}},
      {std::string("a\0tail", 6), V{"a", "tail"}},  // last argument without NUL
      {std::string("\xE6\x97\xA5\0", 4), V{"\xE6\x97\xA5"}},
      {std::string("\xF0\x9F\x98\x80\0", 5), V{"\xF0\x9F\x98\x80"}},
      // Each maximal ill-formed subpart becomes one U+FFFD.
      {std::string("x\xFFy\0", 4), V{"x\xEF\xBF\xBDy"}},
      {std::string("\xE2\x82z\0", 4), V{"\xEF\xBF\xBDz"}},
      {std::string("\xC0\xAF\0", 3), V{"\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {std::string("\xED\xA0\x80\0", 4), V{"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {std::string("\xF4\x90\x80\x80", 4),
       V{"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {std::string("\xF0\x9F\x98\0b\0", 6), V{"\xEF\xBF\xBD", "b"}},
  };
  for (const CmdlineCase& c : cases) {
    EXPECT_EQ(DecodeCmdline(c.bytes), c.expected);
  }
}

// A real child process with the given argv, ended and reaped on destruction.
// It leads a process group of its own, so that ending it also ends what a
// shell started.
class Child {
 public:
  Child(const std::string& path, const std::vector<std::string>& argv) {
    platform::SpawnRequest r;
    r.path = path;
    r.argv = argv;
    r.newSession = true;
    EXPECT_EQ(platform::Spawn(r, &pid_), 0);
    // posix_spawn returns while exec is still setting up the new argument record.
    EXPECT_TRUE(WaitUntil([&] {
      std::optional<std::vector<std::string>> args = processArguments(pid_);
      return !args || !args->empty();
    }));
  }
  ~Child() { KillAndReap(); }
  pid_t pid() const { return pid_; }
  // Ends the process but leaves it unreaped: a zombie.
  void KillKeepZombie() {
    ::kill(-pid_, SIGKILL);
    // WNOWAIT leaves the child waitable, so polling does not reap it. With WNOHANG, waitid also
    // returns 0 while the child still runs; si_pid then stays 0, so the comparison with pid_ is
    // what shows that it has ended.
    ASSERT_TRUE(WaitUntil([&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid_;
    }));
  }
  void KillAndReap() {
    // A reaped pid may go to a new process, so the destructor must not signal it after a test has
    // ended the child itself.
    if (pid_ <= 0 || reaped_) return;
    testing::KillAndReap(pid_);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class IsThisAppRunningTest : public ::testing::Test {
 protected:
  IsThisAppRunningTest() {
    config_.PROFILE_DIR = dir_ / "profile";
    paths_.argv0 = dir_ / "Site.app/Contents/MacOS/Site";
  }

  bool Running(pid_t pid) {
    const Launch launch{config_, paths_, options_, log_, args_};
    return isThisAppRunning(pid, launch);
  }

  TempDir dir_;
  Config config_;
  Paths paths_;
  Options options_;
  LaunchLog log_{dir_ / "launch.log", "Site"};
  std::vector<std::string> args_;
};

TEST_F(IsThisAppRunningTest, BrowserOnThisProfile) {
  // Words after the script become $0 and the positional parameters, so the options show in the
  // argument record without the shell acting on them. The final ":" keeps the shell from replacing
  // itself with sleep, which would lose that record.
  Child browser("/bin/sh", {"/bin/sh", "-c", "sleep 60; :", "browser", "--no-sandbox",
                            "--user-data-dir=" + config_.PROFILE_DIR});
  EXPECT_TRUE(Running(browser.pid()));
}

TEST_F(IsThisAppRunningTest, BrowserOnAnotherProfileIsNotThisApp) {
  // The path ends in "profile2", so the wanted option is only a prefix of this one and must not
  // match.
  Child browser("/bin/sh", {"/bin/sh", "-c", "sleep 60; :", "browser",
                            "--user-data-dir=" + config_.PROFILE_DIR + "2"});
  EXPECT_FALSE(Running(browser.pid()));
}

TEST_F(IsThisAppRunningTest, LauncherOfThisBundle) {
  // Runs sleep under the launcher's argv[0]; with no profile option, the last comparison in
  // isThisAppRunning decides.
  Child launcher("/bin/sleep", {paths_.argv0, "60"});
  EXPECT_TRUE(Running(launcher.pid()));
}

TEST_F(IsThisAppRunningTest, UnrelatedProcess) {
  Child sleeper("/bin/sleep", {"/bin/sleep", "60"});
  EXPECT_FALSE(Running(sleeper.pid()));
}

TEST_F(IsThisAppRunningTest, EndedProcess) {
  Child gone("/bin/sleep", {paths_.argv0, "60"});
  gone.KillAndReap();
  EXPECT_FALSE(Running(gone.pid()));
}

TEST_F(IsThisAppRunningTest, ZombieOfThisBundleIsNotRunning) {
  // Still answers the signal probe, with an empty argument record.
  Child zombie("/bin/sleep", {paths_.argv0, "60"});
  zombie.KillKeepZombie();
  ASSERT_EQ(::kill(zombie.pid(), 0), 0);
  EXPECT_EQ(processArguments(zombie.pid()), std::vector<std::string>{});
  // The empty list must be caught before front() is read, which is undefined on an empty vector.
  EXPECT_FALSE(Running(zombie.pid()));
}

TEST_F(IsThisAppRunningTest, ProcessGroupIdsAreNeverRunning) {
  // Refused before the probe, as kill with 0 would reach the caller's own process group and
  // succeed.
  EXPECT_FALSE(Running(0));
  EXPECT_FALSE(Running(-1));
  EXPECT_FALSE(Running(-::getpgrp()));
}

TEST(ProcessArgumentsTest, ReadsArgvOfAnotherProcess) {
  Child child("/bin/sh", {"/custom/argv0", "-c", "sleep 60; :", "\xE6\x97\xA5\xFF"});
  EXPECT_EQ(processArguments(child.pid()),
            (std::vector<std::string>{"/custom/argv0", "-c", "sleep 60; :",
                                      "\xE6\x97\xA5\xEF\xBF\xBD"}));
}

TEST(ProcessArgumentsTest, NothingForAMissingProcess) {
  Child gone("/bin/sleep", {"/bin/sleep", "60"});
  gone.KillAndReap();
  EXPECT_EQ(processArguments(gone.pid()), std::nullopt);
}

}  // namespace
}  // namespace velmorant
