/*
 * Starts a program through two forks, so that the caller need not reap it, and passes an error
 * number from the second fork or the exec back over a pipe.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/eintr.h"
#include "common/fd_io.h"
#include "common/scoped_fd.h"
#include "platform/spawn.h"

namespace velmorant::platform {

int StartDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  if (argv.empty()) return EINVAL;
  const CArgv args(argv);
  const CArgv env(environment);
  // The grandchild reports a failed exec here; a successful one closes it.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  ScopedFD readEnd(ends[0]);
  ScopedFD writeEnd(ends[1]);

  const pid_t middle = ::fork();
  if (middle < 0) return errno;
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child != 0) {
      int error = child < 0 ? errno : 0;
      if (error) (void)!::write(writeEnd.get(), &error, sizeof error);
      ::_exit(0);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    CloseDescriptorsExcept({writeEnd.get()});
    ::execve(args.data()[0], args.data(), env.data());
    int error = errno;
    (void)!::write(writeEnd.get(), &error, sizeof error);
    ::_exit(127);
  }
  // The parent's own write end must be closed first, or the read below would never reach end of
  // file.
  writeEnd.reset();
  WaitForExit(middle);
  int error = 0;
  // End of file without a number means that the exec succeeded and closed the last write end.
  if (!ReadFully(readEnd.get(), &error, sizeof error)) return 0;
  return error;
}

}  // namespace velmorant::platform
