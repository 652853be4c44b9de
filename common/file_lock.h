// An exclusive flock on a side file that only this user can open, so that no
// other account can hold it and stall us.
#pragma once

#include <chrono>
#include <string>

namespace velmorant {

class PrivateFileLock {
 public:
  // For a holder that always lets go, such as a writer of one file: wait as
  // long as it takes.
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  // Opens or creates `path` (mode 0600, never through a link, never blocking)
  // and takes the lock, retrying until `wait` has passed without getting it
  // (blocking in the kernel for kNoLimit). A file that is not a regular file
  // of this user's, or that others may open, is refused. When not held,
  // errno tells why.
  PrivateFileLock(const std::string& path, std::chrono::milliseconds wait);
  // Takes over a descriptor whose open file holds the lock already (one
  // inherited from the process that took it).
  explicit PrivateFileLock(int heldFd) : fd_(heldFd) {}
  ~PrivateFileLock();  // releases the lock
  PrivateFileLock(const PrivateFileLock&) = delete;
  PrivateFileLock& operator=(const PrivateFileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace velmorant
