/*
 * Two independent jobs meet here. The first compares the framework version in the inner browser
 * app with the one in the installed browser and, when they differ, starts the generator as a
 * separate process. The second builds a Swift script around three constants, writes it to a
 * temporary file and hands that file to a script interpreter. Both are best effort: nothing is
 * returned to the caller, and a missing precondition ends the job quietly. Text from the
 * configuration enters the script only as escaped string literals.
 */
#include "launcher/macos_inert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/atomic_file.h"
#include "common/directory.h"
#include "common/file_status.h"
#include "common/utf8.h"
#include "platform/spawn.h"

namespace velmorant {
namespace {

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

std::string UnicodeEscape(unsigned codePoint) {
  // The longest result, eight hex digits plus the four characters around them and the terminator,
  // takes 13 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%X}", codePoint);
  return buf;
}

}  // namespace

std::optional<std::string> frameworkVersion(const std::string& bundlePath) {
  const std::string frameworks = JoinPath(bundlePath, "Contents/Frameworks");
  // A directory that cannot be listed counts as empty, so it ends in the same "no version" answer
  // as a bundle without frameworks.
  const std::vector<std::string> names = ListDirectory(frameworks).value_or(std::vector<std::string>{});
  auto framework = std::find_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.ends_with(".framework"); });
  if (framework == names.end()) return std::nullopt;

  const std::string versionsDir = JoinPath(JoinPath(frameworks, *framework), "Versions");
  std::optional<std::string> greatest;
  for (const std::string& name : ListDirectory(versionsDir).value_or(std::vector<std::string>{})) {
    // "Current" is an alias, not a version; as 'C' sorts after the digits, it would beat every
    // numeric name and make two different bundles look equal.
    if (name == "Current") continue;
    // Plain byte order, which for UTF-8 is code-point order: "99.0.1" > "120.0.2".
    if (!greatest || name > *greatest) greatest = name;
  }
  return greatest;
}

void requestResyncIfBrowserChanged(const std::string& innerApp, const Config& config,
                                   const std::string& generatorPath) {
  if (config.BROWSER_APP_PATH.empty()) return;
  const std::optional<std::string> inner = frameworkVersion(innerApp);
  // An unknown version on either side is not a difference, so no resync is requested. Otherwise
  // any inequality counts, even an installed browser older than the inner app.
  if (!inner) return;
  const std::optional<std::string> installed = frameworkVersion(config.BROWSER_APP_PATH);
  if (!installed || *inner == *installed) return;
  if (!IsExecutableFile(generatorPath)) return;
  // Not waited for and not reaped: the launcher exits right after starting the browser.
  pid_t pid = 0;
  platform::Spawn({generatorPath, {generatorPath, "--cli", "resync", "--id", config.APP_ID},
         platform::ChildEnvironment::kInherit, false},
        &pid);
}

std::string SwiftStringLiteral(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t cp;
      const size_t n = NextCodePoint(text, i, &cp);
      // Only one byte is skipped, so decoding resumes at the very next byte and valid text after a
      // broken sequence survives.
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
      // Doubling the backslash also keeps "\(" in the text from starting a Swift interpolation.
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Swift has no octal escapes, so a digit following \0 remains a separate character.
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
  // "/A/B.app/Contents/MacOS/x" gives "/A/B.app". The script uses this as a path prefix, and a
  // trailing slash would keep it from matching the bundle's own path.
  std::string app = ParentPath(ParentPath(ParentPath(chromeBinPath)));
  while (!app.empty() && app.back() == '/') app.pop_back();
  return app;
}

std::string CleanupScript(const std::string& bundleID, const std::string& myAppPath,
                          pid_t mainPid) {
  // The constants must precede the fixed part, which uses them at top level. Declaring mainPid as
  // pid_t lets kill() take it without a conversion.
  return "import AppKit\n\nlet bundleID = " + SwiftStringLiteral(bundleID) +
         "\nlet myAppPath = " + SwiftStringLiteral(myAppPath) +
         "\nlet mainPid: pid_t = " + std::to_string(mainPid) + "\n" + kCleanupRoutineAndSteps;
}

void StartCleanupWatcher(const Config& config, const Paths& paths, pid_t myPid,
                         const platform::AppServices& services,
                         void (*start)(const std::string& program, std::vector<std::string> args)) {
  if (config.IS_CHROME_ENGINE) return;
  // The directory is joined without a separator, so it must already end in one. The pid keeps the
  // scripts of launchers running side by side apart.
  const std::string scriptPath =
      services.temporaryDirectory + "velmorant_cleanup_" + std::to_string(myPid) + ".swift";
  // The script is written before the interpreter starts, since that process reads it by path.
  WriteFileAtomically(
      scriptPath,
      CleanupScript(config.BROWSER_BUNDLE_ID, InnerAppPathFromBinary(paths.chromeBinPath), myPid));
  start(services.scriptInterpreter, {scriptPath});
}

}  // namespace velmorant
