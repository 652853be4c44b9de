#include "common/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/eintr.h"
#include "common/scoped_fd.h"

namespace velmorant {

void OpenMissingStandardStreams() {
  // One system call tells all three: a closed descriptor polls as POLLNVAL.
  struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(fds, 3, 0) <= 0) return;
  for (const struct pollfd& p : fds) {
    // The lowest free descriptor, so this one: those below are open by now.
    if ((p.revents & POLLNVAL) != 0) ::open("/dev/null", O_RDWR);
  }
}

bool RedirectStandardOutput(int fd) {
  ScopedFD devnull;
  if (fd < 0) {
    devnull.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!devnull) return false;
    fd = devnull.get();
  }
  return HANDLE_EINTR(::dup2(fd, STDOUT_FILENO)) >= 0 && HANDLE_EINTR(::dup2(fd, STDERR_FILENO)) >= 0;
}

}  // namespace velmorant
