/*
 * Starts programs with posix_spawn, waits for them and closes descriptors in bulk. Spawn returns
 * an error number, 0 for success, instead of reporting through errno.
 */
#include "common/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velmorant {

CArgv::CArgv(const std::vector<std::string>& args) {
  ptrs_.reserve(args.size() + 1);
  for (const std::string& a : args) ptrs_.push_back(::strdup(a.c_str()));
  ptrs_.push_back(nullptr);
}

CArgv::~CArgv() {
  // The terminating null pointer is in ptrs_ too; free ignores it.
  for (char* p : ptrs_) std::free(p);
}

int Spawn(const SpawnRequest& request, pid_t* pid) {
  CArgv argv(request.argv);
  char* emptyEnv[] = {nullptr};
  char* const* envp = request.environment == ChildEnvironment::kEmpty ? emptyEnv : environ;
  pid_t child = 0;
  int rc;
  if (request.newSession) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    rc = ::posix_spawn(&child, request.path.c_str(), nullptr, &attr, argv.data(), envp);
    posix_spawnattr_destroy(&attr);
  } else {
    rc = ::posix_spawn(&child, request.path.c_str(), nullptr, nullptr, argv.data(), envp);
  }
  // On failure *pid keeps the caller's value.
  if (rc == 0 && pid) *pid = child;
  return rc;
}

void WaitForExit(pid_t pid) {
  int status;
  // Only an interrupted wait is repeated; any other error ends the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void CloseDescriptorsExcept(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    // Skips negative numbers, the standard streams and duplicates.
    if (fd < static_cast<int>(from)) continue;
    // With keep {20, 21} this closes 3 to 19, finds no gap before 21, and the last call closes 22
    // upwards.
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

}  // namespace velmorant
