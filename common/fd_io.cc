/*
 * Loops over read and write until the whole buffer has moved, stepping past each partial transfer;
 * a size of zero succeeds without a call.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

#include "common/eintr.h"

namespace velmorant {

bool ReadFully(int fd, void* buffer, size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = HANDLE_EINTR(::read(fd, at, size));
    if (n <= 0) {
      // At the end of the data read leaves errno alone, so a stale value would look like an error.
      if (n == 0) errno = 0;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = HANDLE_EINTR(::write(fd, at, size));
    if (n < 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace velmorant
