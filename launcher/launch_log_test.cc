#include "launcher/launch_log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(LaunchLogTest, LineFormat) {
  // 2024-05-01T09:30:00Z
  EXPECT_EQ(FormatLogLine(1714555800, "Site", "起動しました（ブラウザ 42）"),
            "2024-05-01T09:30:00Z [Site] 起動しました（ブラウザ 42）\n");
  EXPECT_EQ(FormatLogLine(0, "X", "a\nb % %s %n"), "1970-01-01T00:00:00Z [X] a\nb % %s %n\n");
  EXPECT_EQ(LaunchLogPath("/home/u"), "/home/u/Library/Logs/Velmorant/launch.log");
}

// The stamp is computed by hand (gmtime would load the time zone database):
// it must agree with gmtime across leap days, centuries and 1970.
TEST(LaunchLogTest, StampAgreesWithGmtime) {
  std::vector<long long> instants = {-86401, -1, 0, 59, 86399, 86400, 951782399, 951782400,
                                     951868800, 4107542399, 4107542400, 4102444800,
                                     253402300799};
  for (long long t = -2208988800LL; t < 4200000000LL; t += 7776013) instants.push_back(t);
  for (long long t : instants) {
    SCOPED_TRACE(t);
    const std::time_t when = static_cast<std::time_t>(t);
    struct tm tm;
    ASSERT_NE(::gmtime_r(&when, &tm), nullptr);
    char expected[40];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ [S] m\n", &tm);
    EXPECT_EQ(FormatLogLine(when, "S", "m"), expected);
  }
}

TEST(LaunchLogTest, FirstCallCreatesFolderAndOneLine) {
  TempDir home;
  LaunchLog log(LaunchLogPath(home.path()), "Site");
  log.logLaunch("hello");
  std::string text = ReadFile(log.path());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[Site\] hello\n)")))
      << text;
}

TEST(LaunchLogTest, TimeIsUtcWhateverTheZone) {
  TempDir home;
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  LaunchLog log(LaunchLogPath(home.path()), "Site");
  time_t before = time(nullptr);
  log.logLaunch("m");
  unsetenv("TZ");
  tzset();
  std::string text = ReadFile(log.path());
  // The stamp must be one of the UTC renderings of the seconds around the call.
  bool matched = false;
  for (time_t t = before; t <= before + 2; ++t)
    matched |= text == FormatLogLine(t, "Site", "m");
  EXPECT_TRUE(matched) << text;
}

TEST(LaunchLogTest, RotatesOnlyAboveTheLimit) {
  struct Case {
    size_t size;
    bool kept;
  } cases[] = {{524288, true}, {524289, false}, {600000, false}, {0, true}};
  for (const Case& c : cases) {
    TempDir home;
    LaunchLog log(LaunchLogPath(home.path()), "S");
    WriteFile(log.path(), std::string(c.size, 'x'));
    log.logLaunch("new");
    std::string text = ReadFile(log.path());
    EXPECT_EQ(text.size(), (c.kept ? c.size : 0) + FormatLogLine(0, "S", "new").size()) << c.size;
    EXPECT_TRUE(text.ends_with(" [S] new\n"));
  }
}

TEST(LaunchLogTest, UnwritableLocationIsSilent) {
  TempDir home;
  WriteFile(home / "Library", "a file where the folder should be");
  LaunchLog log(LaunchLogPath(home.path()), "S");
  log.logLaunch("dropped");  // must neither throw nor crash
  EXPECT_FALSE(testing::Exists(log.path()));
}

// The file's size after `lines` appends of `length` bytes each, starting from
// `size`, when every size check, deletion and append is serialised.
long long SerialisedSize(long long size, long long lines, long long length, long long limit) {
  for (long long n = 0; n < lines; ++n) {
    if (size > limit) size = 0;
    size += length;
  }
  return size;
}

// Many processes logging across dozens of rotations of a small log. Every
// line has one length, so with size check, deletion and append serialised the
// last file's line count follows from the total alone; a line appended to a
// file that another writer then deletes, or a file deleted twice over, shows
// as a wrong count.
TEST(LaunchLogTest, ConcurrentWritersAcrossRotationLoseNoLine) {
  constexpr int kProcs = 12, kLines = 300;
  constexpr long long kLimit = 8192;
  TempDir home;
  const std::string path = LaunchLogPath(home.path());
  const auto message = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "line %04d", i);
    return std::string(text);
  };
  const long long length = static_cast<long long>(FormatLogLine(0, "w00", message(0)).size());
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      char name[8];
      std::snprintf(name, sizeof name, "w%02d", p);
      LaunchLog log(path, name, kLimit);
      for (int i = 0; i < kLines; ++i) log.logLaunch(message(i));
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::istringstream in(ReadFile(path));
  std::string line;
  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[w(\d\d)\] line (\d{4}))");
  std::map<int, std::set<int>> linesOf;
  long long count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line.substr(0, 80);
    EXPECT_TRUE(linesOf[std::stoi(m[1])].insert(std::stoi(m[2])).second) << "repeated: " << line;
    ++count;
  }
  EXPECT_EQ(count * length, SerialisedSize(0, kProcs * kLines, length, kLimit));
  // Each writer's lines in the last file are an unbroken run up to its last.
  for (const auto& [w, lines] : linesOf) {
    EXPECT_EQ(*lines.rbegin(), kLines - 1) << "writer " << w;
    EXPECT_EQ(static_cast<int>(lines.size()), kLines - *lines.begin()) << "writer " << w;
  }
}

}  // namespace
}  // namespace velmorant
