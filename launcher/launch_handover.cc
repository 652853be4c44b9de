#include "launcher/launch_handover.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/atomic_file.h"
#include "common/eintr.h"
#include "common/int_parse.h"
#include "common/profile_layout.h"
#include "launcher/browser_exit.h"
#include "launcher/browser_log.h"
#include "launcher/single_instance.h"
#include "launcher/watchers.h"
#include "platform/process_args.h"
#include "platform/process_handle.h"
#include "platform/spawn.h"

extern char** environ;

namespace velmorant {
namespace {

// "<browser pid> <claim descriptor or -1> <first-run files to sync, as bits>
// <where the browser's output begins in its log, or -1>"
constexpr char kHandOver[] = "VELMORANT_HANDED_OVER_LAUNCH";

// The only files prepareProfile leaves to be synced, by bit.
using profile::kFirstRunFiles;

std::optional<unsigned> FirstRunBits(const Config& config, const std::vector<std::string>& paths) {
  unsigned bits = 0;
  for (const std::string& path : paths) {
    unsigned bit = 0;
    while (bit < std::size(kFirstRunFiles) &&
           path != config.PROFILE_DIR + "/" + kFirstRunFiles[bit])
      ++bit;
    if (bit == std::size(kFirstRunFiles)) return std::nullopt;
    bits |= 1u << bit;
  }
  return bits;
}

// The spawn returns while the browser's exec is still finishing, before its
// arguments show; a launcher that takes the claim once the record names the
// browser would read that empty record as a dead process and start a second
// browser. So the record names the browser only once its arguments can be
// read, or it has ended (`exited`, a pidfd, turns readable).
void WaitForArgumentRecord(pid_t pid, int exited) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<std::string> args = platform::ProcessArgumentBytes(pid);
    if (!args || !args->empty()) return;
    if (exited < 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if (platform::WaitForProcessEnd(exited, std::chrono::microseconds(100))) return;
  }
}

// Enough below the activation's caller that waking it preempts us, enough
// above idle that the record is written soon on a busy machine.
constexpr int kHandOverNice = 10;

// What the new process needs; never freed: the launcher ends right after
// starting it, and the process reads it meanwhile.
struct ExecRequest {
  const char* path;
  platform::CArgv* argv;
  std::vector<char*> envp;  // the launcher's environ and the hand-over entry
  std::string handOver;
  int gate[2];  // the launcher holds the write end until it has ended
  // For finishing here when the exec fails.
  const Launch* launch;
  pid_t chromePid;
  int claimFd;
  const std::vector<std::string>* unsynced;
  long long outputStart;
};

// Runs on its own stack in the launcher's memory: async-signal-safe calls
// only, until the launcher has ended.
int ExecInChild(void* data) {
  const auto* request = static_cast<const ExecRequest*>(data);
  // Bookkeeping, not what anyone waits for: the launcher ends first, then
  // whoever its end woke (the activation) has the processor for a moment;
  // the browser's start comes first throughout.
  ::setpriority(PRIO_PROCESS, 0, kHandOverNice);
  ::close(request->gate[1]);
  char ignored;
  HANDLE_EINTR(::read(request->gate[0], &ignored, 1));
  const timespec pause{0, 300'000};
  ::nanosleep(&pause, nullptr);
  // The claim's descriptor is close-on-exec; the new process keeps this copy.
  if (request->claimFd >= 0) ::fcntl(request->claimFd, F_SETFD, 0);
  ::execve(request->path, request->argv->data(), request->envp.data());
  // Our executable cannot be started (no /proc, say). The launcher has ended,
  // so its memory is this process's alone: finish the launch with it.
  platform::CloseDescriptorsExcept({request->claimFd});
  FinishLaunch(*request->launch, request->chromePid,
               request->claimFd >= 0 ? std::make_unique<PrivateFileLock>(request->claimFd)
                                     : nullptr,
               *request->unsynced, request->outputStart);
  ::_exit(0);
}

}  // namespace

bool HandOverLaunch(const Launch& launch, pid_t chromePid, int claimFd,
                    const std::vector<std::string>& unsynced, long long outputStart) {
  const std::optional<unsigned> bits = FirstRunBits(launch.config, unsynced);
  if (!bits) return false;

  auto* request = new ExecRequest{
      // The running launcher's own file, whatever has become of its path since.
      platform::OwnExecutableFile(), new platform::CArgv(launch.args), {}, {}, {-1, -1}, &launch, chromePid, claimFd,
      &unsynced, outputStart};
  request->handOver = std::string(kHandOver) + "=" + std::to_string(chromePid) + " " +
                      std::to_string(claimFd) + " " + std::to_string(*bits) + " " +
                      std::to_string(outputStart);
  const size_t nameLength = std::strlen(kHandOver) + 1;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (std::strncmp(*entry, request->handOver.c_str(), nameLength) != 0)
      request->envp.push_back(*entry);
  request->envp.push_back(request->handOver.data());
  request->envp.push_back(nullptr);

  // Without the gate the process could not wait for the launcher's end.
  if (::pipe2(request->gate, O_CLOEXEC) != 0) {
    delete request->argv;
    delete request;
    return false;
  }
  // Room for finishing the launch here should the exec fail.
  alignas(16) static char stack[512 * 1024];
  // The launcher goes on (and ends) while the exec runs.
  const pid_t child = platform::StartChildSharingMemory(ExecInChild, request, stack, sizeof stack);
  if (child > 0) return true;
  for (int fd : request->gate) ::close(fd);
  delete request->argv;
  delete request;
  return false;
}

std::optional<HandedOverLaunch> TakeHandedOverLaunch(const Config& config) {
  const char* value = std::getenv(kHandOver);
  if (value == nullptr) return std::nullopt;
  const std::string text = value;
  ::unsetenv(kHandOver);

  // Four fields, one space apart; the last one runs to the end.
  std::string_view fields[4];
  std::string_view rest = text;
  for (size_t i = 0; i < 3; ++i) {
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    fields[i] = rest.substr(0, space);
    rest.remove_prefix(space + 1);
  }
  fields[3] = rest;
  const std::optional<int32_t> pid = ParseInt32(fields[0]);
  const std::optional<int32_t> fd = ParseInt32(fields[1]);
  const std::optional<int32_t> bits = ParseInt32(fields[2]);
  const std::optional<int64_t> outputStart = ParseInt64(fields[3]);
  if (!pid || *pid <= 0 || !fd || !bits || *bits < 0 ||
      *bits >= (1 << std::size(kFirstRunFiles)) || !outputStart || *outputStart < -1)
    return std::nullopt;

  HandedOverLaunch handed;
  handed.chromePid = *pid;
  handed.outputStart = *outputStart;
  // Only a descriptor open on this bundle's claim file is taken for the claim.
  struct stat held, claimFile;
  if (*fd > STDERR_FILENO && ::fstat(*fd, &held) == 0 &&
      ::stat((config.PROFILE_DIR + "/" + profile::kClaimFile).c_str(), &claimFile) == 0 &&
      held.st_dev == claimFile.st_dev && held.st_ino == claimFile.st_ino) {
    ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
    handed.claim = std::make_unique<PrivateFileLock>(*fd);
  }
  for (unsigned bit = 0; bit < std::size(kFirstRunFiles); ++bit)
    if ((*bits & (1 << bit)) != 0)
      handed.unsynced.push_back(config.PROFILE_DIR + "/" + kFirstRunFiles[bit]);
  return handed;
}

void FinishLaunch(const Launch& launch, pid_t chromePid, std::unique_ptr<PrivateFileLock> claim,
                  const std::vector<std::string>& unsynced, long long outputStart) {
  launch.log.logLaunch("起動しました（ブラウザ " + std::to_string(chromePid) + "）");
  LogWatcherThatCannotRun(launch);
  // Not our child (or no longer): a pidfd still tells when it exits.
  const int exited = platform::OpenProcessHandle(chromePid);
  WaitForArgumentRecord(chromePid, exited);
  // A pid means nothing after a restart: readers need atomicity, not a sync.
  WriteFileAtomically(LockFilePath(launch.config), std::to_string(chromePid),
                      Durability::kReadersOnly);
  // The record names the browser: the next launcher may read it.
  claim.reset();
  StartWatchers(launch, chromePid);
  for (const std::string& path : unsynced) SyncFile(path);
  // Waiting for an early end of the browser is left to a process of its own:
  // this one ends now, so that the watchers are no one's to reap.
  if (outputStart >= 0 && exited >= 0 && ::fork() == 0) {
    ReportEarlyExit(launch, chromePid, exited, BrowserLogPath(launch), outputStart);
    ::_exit(0);
  }
  if (exited >= 0) ::close(exited);
}

}  // namespace velmorant
