/*
 * Obtains a pidfd, waits on one with ppoll, and closes a range of descriptors, going through raw
 * system call numbers for pidfd_open and close_range.
 */
#include "platform/process_handle.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmorant::platform {

int OpenProcessHandle(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool WaitForProcessEnd(int handle, std::chrono::nanoseconds timeout) {
  if (handle < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd ended{handle, POLLIN, 0};
  for (;;) {
    // Measured afresh from the fixed deadline, so a wait interrupted by signals does not grow.
    // Clamped at zero because ppoll rejects a negative time; a zero wait still polls once.
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    // Whole seconds and the remainder in nanoseconds: 1.5 s becomes {1, 500000000}.
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
    const int ready = ::ppoll(&ended, 1, &wait, nullptr);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

void CloseDescriptorsFrom(int first) {
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  // Kernels before 5.9: one close per possible descriptor.
  struct rlimit limit;
  // An unlimited or unreadable limit gives the loop no usable end, so 65536 serves instead.
  const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(limit.rlim_cur)
                        : 65536;
  for (long fd = first; fd < last; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace velmorant::platform
