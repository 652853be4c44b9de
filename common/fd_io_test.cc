/*
 * Runs the transfer helpers over real pipes, and checks the owner type that holds the pipe's
 * descriptors. The tests close one end of the pipe to produce an end of data or a broken pipe.
 */
#include "common/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <string>
#include <thread>

#include "common/scoped_fd.h"

namespace velmorant {
namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
  ScopedFD read, write;
};

// More than a pipe holds, so that both sides see short transfers.
TEST(FdIo, MovesMoreThanOnePipeBufferWhole) {
  Pipe p;
  const std::string sent(1 << 20, 'x');
  // The writer needs its own thread: once the pipe is full, write blocks until somebody reads.
  std::thread writer([&] {
    EXPECT_TRUE(WriteFully(p.write.get(), sent));
    p.write.reset();
  });
  std::string got(sent.size(), '\0');
  EXPECT_TRUE(ReadFully(p.read.get(), got.data(), got.size()));
  writer.join();
  EXPECT_EQ(got, sent);
}

TEST(FdIo, EndBeforeTheLastByteFailsWithErrnoZero) {
  Pipe p;
  ASSERT_TRUE(WriteFully(p.write.get(), "abc"));
  p.write.reset();
  char buffer[4];
  // A nonzero errno beforehand proves that ReadFully itself sets it to 0, after three of the four
  // bytes.
  errno = EBADF;
  EXPECT_FALSE(ReadFully(p.read.get(), buffer, sizeof buffer));
  EXPECT_EQ(errno, 0);
}

TEST(FdIo, ErrorsKeepTheirErrno) {
  Pipe p;
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing without a reader returns EPIPE instead of killing the test
  // process.
  p.read.reset();
  EXPECT_FALSE(WriteFully(p.write.get(), "abc"));
  EXPECT_EQ(errno, EPIPE);
  char c;
  EXPECT_FALSE(ReadFully(-1, &c, 1));
  EXPECT_EQ(errno, EBADF);
}

TEST(ScopedFD, ClosesOnResetAndScopeButNotOnRelease) {
  Pipe p;
  const int fd = p.read.get();
  {
    ScopedFD moved(std::move(p.read));
    EXPECT_FALSE(p.read.is_valid());
    EXPECT_EQ(moved.get(), fd);
  }
  // F_GETFD fails on a closed descriptor, which shows that the destructor of moved closed it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  const int kept = p.write.release();
  EXPECT_FALSE(p.write.is_valid());
  EXPECT_NE(::fcntl(kept, F_GETFD), -1);
  ::close(kept);
}

}  // namespace
}  // namespace velmorant
