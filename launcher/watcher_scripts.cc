#include "launcher/watcher_scripts.h"

#include <cstdio>

#include "common/shell_quote.h"
#include "common/utf8.h"
#include "launcher/paths.h"

namespace velmorant {
namespace {

// Runs after the assignments of `pid`, `portFile`, `poll` and `fetchLimit`.
constexpr char kPageWatcherLoop[] = R"sh(seen=0; empty=0
while kill -0 "$pid" 2>/dev/null; do
  sleep "$poll"
  port=$(head -n 1 "$portFile" 2>/dev/null)
  case "$port" in ''|*[!0-9]*) continue ;; esac
  count=$(curl -s --max-time "$fetchLimit" "http://127.0.0.1:$port/json/list" | grep -c '"type": "page"')
  if [ "${count:-0}" -gt 0 ]; then seen=1; empty=0; continue; fi
  [ "$seen" = 1 ] || continue
  empty=$((empty + 1))
  if [ "$empty" -ge 3 ]; then kill -TERM "$pid"; exit 0; fi
done
exit 0
)sh";

// A number of seconds as sleep and curl read it, to the millisecond: "2",
// "0.25". Integer work only: the floating-point formatter would pull libm
// into the launcher.
std::string Seconds(double seconds) {
  const long long ms = seconds > 0 ? static_cast<long long>(seconds * 1000 + 0.5) : 0;
  std::string text = std::to_string(ms / 1000);
  if (long long fraction = ms % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

}  // namespace

std::string DockIdentityCommand(const std::string& dockfacePath, pid_t pid,
                                const std::string& iconPath, const std::string& appName,
                                const WatcherTimings& timings) {
  return "sleep " + Seconds(timings.dockIdentityDelay) + "; " + ShellQuote(dockfacePath) + " " + std::to_string(pid) + " " +
         ShellQuote(iconPath) + " " + ShellQuote(appName) + " 2>/dev/null; exit 0";
}

std::string LockCleanupCommand(const std::string& lockFile, pid_t pid,
                               const WatcherTimings& timings) {
  const std::string p = std::to_string(pid);
  const std::string lock = ShellQuote(lockFile);
  // -eq reads the record as a number, as the launcher does (white space allowed).
  return "while kill -0 " + p + " 2>/dev/null; do sleep " + Seconds(timings.lockPoll) + "; done; " +
         "[ \"$(cat " + lock + " 2>/dev/null)\" -eq " + p + " ] 2>/dev/null && rm -f " + lock +
         "; exit 0";
}

std::string PageWatcherScript(pid_t pid, const std::string& portFile,
                              const WatcherTimings& timings) {
  return "pid=" + std::to_string(pid) + " portFile=" + ShellQuote(portFile) +
         " poll=" + Seconds(timings.pagePoll) + " fetchLimit=" + Seconds(timings.pageFetchLimit) +
         "\n" + kPageWatcherLoop;
}

}  // namespace velmorant
