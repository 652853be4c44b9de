#include "platform/spawn.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velmorant::platform {

CArgv::CArgv(const std::vector<std::string>& args) {
  ptrs_.reserve(args.size() + 1);
  for (const std::string& a : args) ptrs_.push_back(::strdup(a.c_str()));
  ptrs_.push_back(nullptr);
}

CArgv::~CArgv() {
  for (char* p : ptrs_) std::free(p);
}

namespace {

struct LeanChild {
  const char* path;
  char* const* argv;
  char* const* envp;
  bool newSession;
  sigset_t mask;  // the caller's, for the program
  int error;      // set by the child when it cannot exec
};

// Runs in the caller's memory, on a stack in the caller's frame, while the
// caller is suspended: system calls only, and nothing but `error` written.
[[gnu::no_sanitize_address]] int RunLeanChild(void* data) {
  auto* child = static_cast<LeanChild*>(data);
  if (child->newSession && ::setsid() < 0) {
    child->error = errno;
    ::_exit(127);
  }
  ::sigprocmask(SIG_SETMASK, &child->mask, nullptr);
  ::execve(child->path, child->argv, child->envp);
  child->error = errno;
  ::_exit(127);
}

// What posix_spawn does, less the loop over every signal's handler: signals
// stay blocked from the clone until the child restores the caller's mask
// right before its exec, and with no handler installed nothing can run there.
int SpawnLean(const char* path, char* const* argv, char* const* envp, bool newSession,
              pid_t* pid) {
  LeanChild child{path, argv, envp, newSession, {}, 0};
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &child.mask);
  // CLONE_VFORK: we wait here until the child has exec'ed or ended, so its
  // stack may live in our frame.
  alignas(16) char stack[32 * 1024];
  const pid_t started =
      ::clone(RunLeanChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &child.mask, nullptr);
  if (started < 0) return cloneError;
  if (child.error != 0) {
    WaitForExit(started);
    return child.error;
  }
  *pid = started;
  return 0;
}

}  // namespace

int Spawn(const SpawnRequest& request, pid_t* pid) {
  CArgv argv(request.argv);
  char* emptyEnv[] = {nullptr};
  char* const* envp = request.environment == ChildEnvironment::kEmpty ? emptyEnv : environ;
  pid_t child = 0;
  int rc;
  if (request.callerHasNoSignalHandlers) {
    rc = SpawnLean(request.path.c_str(), argv.data(), envp, request.newSession, &child);
  } else if (request.newSession) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    rc = ::posix_spawn(&child, request.path.c_str(), nullptr, &attr, argv.data(), envp);
    posix_spawnattr_destroy(&attr);
  } else {
    rc = ::posix_spawn(&child, request.path.c_str(), nullptr, nullptr, argv.data(), envp);
  }
  if (rc == 0 && pid) *pid = child;
  return rc;
}

pid_t StartChildSharingMemory(int (*body)(void*), void* data, char* stack, size_t size) {
  // No CLONE_VFORK: the caller goes on while the child runs.
  return ::clone(body, stack + size, CLONE_VM | SIGCHLD, data);
}

void WaitForExit(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void CloseDescriptorsExcept(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

}  // namespace velmorant::platform
