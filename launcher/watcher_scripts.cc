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

// Runs after the constants `bundleID`, `myAppPath` and `mainPid`.
constexpr char kCleanupRoutineAndSteps[] = R"swift(
func cleanupExtraProcesses() {
    for app in NSRunningApplication.runningApplications(withBundleIdentifier: bundleID) {
        if app.processIdentifier == mainPid { continue }
        guard let url = app.bundleURL else { continue }
        if url.path.hasPrefix(myAppPath) { continue }
        app.terminate()
    }
}

cleanupExtraProcesses()

NSWorkspace.shared.notificationCenter.addObserver(
    forName: NSWorkspace.didLaunchApplicationNotification, object: nil, queue: .main
) { note in
    guard let app = note.userInfo?[NSWorkspace.applicationUserInfoKey] as? NSRunningApplication,
          app.bundleIdentifier == bundleID,
          app.processIdentifier != mainPid,
          let url = app.bundleURL,
          !url.path.hasPrefix(myAppPath) else { return }
    app.terminate()
}

while kill(mainPid, 0) == 0 {
    RunLoop.current.run(until: Date(timeIntervalSinceNow: 0.5))
}

let goneAt = Date()
while Date().timeIntervalSince(goneAt) < 5 {
    cleanupExtraProcesses()
    RunLoop.current.run(until: Date(timeIntervalSinceNow: 0.3))
}

cleanupExtraProcesses()
)swift";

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

std::string UnicodeEscape(unsigned codePoint) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%X}", codePoint);
  return buf;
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

std::string SwiftStringLiteral(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t cp;
      const size_t n = NextCodePoint(text, i, &cp);
      if (cp == kInvalidCodePoint) {
        out += UnicodeEscape(0xFFFD);
        ++i;
        continue;
      }
      // C1 controls (U+0080..U+009F) are control characters too.
      if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
        out += UnicodeEscape(static_cast<unsigned char>(text[i + 1]));
      else
        out.append(text.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += UnicodeEscape(c);
        else
          out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::string InnerAppPathFromBinary(std::string_view chromeBinPath) {
  std::string app = ParentPath(ParentPath(ParentPath(chromeBinPath)));
  while (!app.empty() && app.back() == '/') app.pop_back();
  return app;
}

std::string CleanupScript(const std::string& bundleID, const std::string& myAppPath,
                          pid_t mainPid) {
  return "import AppKit\n\nlet bundleID = " + SwiftStringLiteral(bundleID) +
         "\nlet myAppPath = " + SwiftStringLiteral(myAppPath) +
         "\nlet mainPid: pid_t = " + std::to_string(mainPid) + "\n" + kCleanupRoutineAndSteps;
}

}  // namespace velmorant
