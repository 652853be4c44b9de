#include "platform/process_handle.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmorant::platform {

int OpenProcessHandle(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void CloseDescriptorsFrom(int first) {
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  // Kernels before 5.9: one close per possible descriptor.
  struct rlimit limit;
  const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(limit.rlim_cur)
                        : 65536;
  for (long fd = first; fd < last; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace velmorant::platform
