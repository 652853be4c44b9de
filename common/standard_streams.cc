#include "common/standard_streams.h"

#include <fcntl.h>

#include <cerrno>

namespace velmorant {

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so `fd` itself: those below are open.
    ::open("/dev/null", O_RDWR);
  }
}

}  // namespace velmorant
