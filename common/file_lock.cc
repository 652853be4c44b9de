#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/eintr.h"

namespace velmorant {

PrivateFileLock::PrivateFileLock(const std::string& path, std::chrono::milliseconds wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    ::close(fd);
    errno = EPERM;
    return;
  }
  if (wait == kNoLimit) {
    if (HANDLE_EINTR(::flock(fd, LOCK_EX)) != 0) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    return;
  }
  // A deadline on progress, not a budget: the holder is another launcher of
  // this user's, which normally lets go within milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return;
    }
    // A launch in progress lets go within a few milliseconds: look closely first.
    std::this_thread::sleep_for(attempt < 25 ? std::chrono::microseconds(200)
                                             : std::chrono::microseconds(5000));
  }
  fd_ = fd;
}

PrivateFileLock::~PrivateFileLock() {
  if (fd_ < 0) return;
  // A forked child may share the descriptor: unlock rather than rely on the close.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace velmorant
