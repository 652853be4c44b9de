#include "launcher/launch_log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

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

// Many processes writing across several rotations: no line is torn, and every
// line written after the last rotation is there.
TEST(LaunchLogTest, ConcurrentWritersAcrossRotation) {
  TempDir home;
  const std::string path = LaunchLogPath(home.path());
  const int kProcs = 16, kLines = 400;
  const std::string pad(200, 'p');
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      LaunchLog log(path, "w" + std::to_string(p));
      for (int i = 0; i < kLines; ++i) log.logLaunch(std::to_string(i) + " " + pad);
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st;
    waitpid(k, &st, 0);
  }
  std::istringstream in(ReadFile(path));
  std::string line;
  std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[w\d+\] \d+ p{200})");
  std::set<std::string> seen;
  size_t count = 0;
  while (std::getline(in, line)) {
    ASSERT_TRUE(std::regex_match(line, shape)) << "torn line: " << line.substr(0, 80);
    seen.insert(line.substr(line.find('[')));
    ++count;
  }
  EXPECT_EQ(seen.size(), count) << "duplicated line";
  // Total output far exceeds the limit, so rotations happened; the final file
  // holds a contiguous tail: for each writer, its lines form a suffix.
  for (int p = 0; p < kProcs; ++p) {
    std::string tag = "[w" + std::to_string(p) + "] ";
    int first = -1;
    for (int i = 0; i < kLines; ++i) {
      if (seen.count(tag + std::to_string(i) + " " + pad)) {
        if (first < 0) first = i;
      } else {
        EXPECT_LT(first, 0) << "line " << i << " of writer " << p << " lost after a rotation";
      }
    }
  }
}

}  // namespace
}  // namespace velmorant
