// Starting child processes directly (no shell, no search path).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmorant::platform {

// The C form of an argument list: one strdup'ed NUL-terminated copy of each
// element, in order, then a null entry. Frees the copies when destroyed.
class CArgv {
 public:
  explicit CArgv(const std::vector<std::string>& args);
  ~CArgv();
  CArgv(const CArgv&) = delete;
  CArgv& operator=(const CArgv&) = delete;

  char* const* data() const { return ptrs_.data(); }
  size_t size() const { return ptrs_.size() - 1; }

 private:
  std::vector<char*> ptrs_;
};

enum class ChildEnvironment {
  kInherit,  // the caller's own environ
  kEmpty,    // an empty environment array, never a null pointer
};

struct SpawnRequest {
  std::string path;               // started as is: no search path
  std::vector<std::string> argv;  // element 0 included
  ChildEnvironment environment = ChildEnvironment::kInherit;
  bool newSession = false;        // the child leads a session of its own
  // The caller has installed no signal handler (ignoring a signal is not
  // one): the child may then skip resetting each signal's handler, as
  // posix_spawn must in case one runs in the child, which shares the caller's
  // memory until its exec. Two system calls per signal, about 0.1 ms here.
  bool callerHasNoSignalHandlers = false;
};

// posix_spawn with no file actions (or its equivalent without the handler
// resets, see above). Returns 0 and stores the child's pid, or returns the
// error number of the failed start; a started child that could not exec has
// been waited for.
int Spawn(const SpawnRequest& request, pid_t* pid);

// Starts `body(data)` in a child process that shares the caller's memory
// (nothing is copied, unlike a fork) and runs on `stack` (its `size` bytes
// stay the child's until it execs or exits); returns at once with the child's
// pid, or -1 with errno set. Until the child execs, it may make only
// async-signal-safe calls, and the caller must not free what it reads.
pid_t StartChildSharingMemory(int (*body)(void*), void* data, char* stack, size_t size);

// Starts `argv` (element 0 the path, no search path) with `environment`
// ("NAME=value" entries) in a session of its own, standard input and output
// on /dev/null, and no descriptor of the caller's but standard error; does
// not wait for it and leaves nothing to reap: it runs as the child of a
// process that ends at once. Forks: for single-threaded callers. Returns 0,
// or the error number of the failed start.
int StartDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// Blocks until `pid` has ended; the status is not examined.
void WaitForExit(pid_t pid);

// Closes every descriptor above standard error but those in `keep` (negative
// entries are ignored): a forked child that outlives its parent keeps no
// pipe or file the parent's caller may be waiting on.
void CloseDescriptorsExcept(std::vector<int> keep);

}  // namespace velmorant::platform
