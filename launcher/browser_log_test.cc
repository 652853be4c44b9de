/*
 * Exercises the browser's log file on a real file system: how its path is chosen, how it is opened
 * and how its end is read back. Apart from the naming test, which only builds strings, each test
 * works in its own temporary directory. The start offset that OpenBrowserLog returns marks where a
 * launch's output begins, and ReadBrowserOutput takes such an offset, so the tests pin exact byte
 * positions.
 */
#include "launcher/browser_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(BrowserLogTest, NamedAfterAPlainBundleIdentifierElseTheExecutable) {
  const struct {
    const char* bundleId;
    const char* file;
  } cases[] = {
      {"com.example.Mail_2-x", "browser-com.example.Mail_2-x.log"},
      {"", "browser-Mail.log"},
      {"../../x", "browser-Mail.log"},
      {"a/b", "browser-Mail.log"},
      {".hidden", "browser-Mail.log"},
      {"com example", "browser-Mail.log"},
  };
  for (const auto& c : cases) {
    Config config;
    config.BUNDLE_ID = c.bundleId;
    EXPECT_EQ(BrowserLogPath("/h/Library/Logs/Velmorant/launch.log", config, "Mail"),
              std::string("/h/Library/Logs/Velmorant/") + c.file)
        << c.bundleId;
  }
  // An identifier of 300 characters is over the 200 limit and is refused whole, not shortened; the
  // executable's name takes its place and is the one that gets cut, to 200.
  Config config;
  config.BUNDLE_ID = std::string(300, 'a');
  EXPECT_EQ(BrowserLogPath("/l/launch.log", config, std::string(300, 'b')),
            "/l/browser-" + std::string(200, 'b') + ".log");
}

TEST(BrowserLogTest, OpensPrivatelyForAppendingAndEmptiesAFileOverTheLimit) {
  TempDir dir;
  const std::string path = dir / "Logs/Velmorant/browser-X.log";
  // Missing directory: made 0700, the file 0600.
  BrowserLog log = OpenBrowserLog(path, 100);
  ASSERT_GE(log.fd, 0);
  EXPECT_EQ(log.start, 0);
  ASSERT_EQ(::write(log.fd, "first\n", 6), 6);
  ::close(log.fd);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600);
  ASSERT_EQ(::stat((dir / "Logs/Velmorant").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700);

  // Appended to while within the limit; a wider mode is narrowed.
  ::chmod(path.c_str(), 0644);
  log = OpenBrowserLog(path, 100);
  // The start is the file's size at opening: the 6 bytes of "first\n", which are under the limit
  // of 100 and so are kept.
  EXPECT_EQ(log.start, 6);
  ASSERT_EQ(::write(log.fd, "second\n", 7), 7);
  ::close(log.fd);
  EXPECT_EQ(ReadFile(path), "first\nsecond\n");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600);

  // One byte over the limit is enough to empty the file; exactly 100 bytes would be kept, as the
  // comparison is strict.
  WriteFile(path, std::string(101, 'x'));
  log = OpenBrowserLog(path, 100);
  EXPECT_EQ(log.start, 0);
  ASSERT_EQ(::write(log.fd, "new\n", 4), 4);
  ::close(log.fd);
  EXPECT_EQ(ReadFile(path), "new\n");
}

TEST(BrowserLogTest, NeverOpensThroughALinkOrOntoAFifo) {
  TempDir dir;
  WriteFile(dir / "target", "kept");
  std::filesystem::create_symlink(dir / "target", dir / "link.log");
  EXPECT_EQ(OpenBrowserLog(dir / "link.log").fd, -1);
  EXPECT_EQ(ReadFile(dir / "target"), "kept");
  // With no reader, a non-blocking open for writing fails at once on a FIFO. A blocking open would
  // hang the test here.
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  EXPECT_EQ(OpenBrowserLog(dir / "fifo.log").fd, -1);  // and did not block
}

TEST(BrowserLogTest, ReadsWhatThisLaunchWrote) {
  TempDir dir;
  const std::string path = dir / "browser-X.log";
  WriteFile(path, "older run\nthis run\n");
  // "older run\n" takes 10 bytes and "this run\n" 9, so offset 10 begins the second line and 19 is
  // the end of the file, where nothing is left to read.
  EXPECT_EQ(ReadBrowserOutput(path, 10), "this run\n");
  EXPECT_EQ(ReadBrowserOutput(path, 19), "");
  // Emptied since by another launch: all of it is newer.
  EXPECT_EQ(ReadBrowserOutput(path, 500), "older run\nthis run\n");
  // Only the end of a long output.
  WriteFile(path, std::string(100000, 'x') + "\nlast words\n");
  // The file holds 100012 bytes, so reading starts at 100012 - 16384 = 83628 although the offset
  // asked for is 0.
  const std::string tail = ReadBrowserOutput(path, 0);
  EXPECT_LT(tail.size(), 100000u);
  EXPECT_TRUE(tail.ends_with("\nlast words\n"));
  EXPECT_EQ(ReadBrowserOutput(dir / "missing.log", 0), "");
}

}  // namespace
}  // namespace velmorant
