// What a bundle made on macOS asks of macOS, inert in bundles made on Linux.
// launcher.json keeps the keys behind it (BROWSER_APP_PATH, APP_ID,
// IS_CHROME_ENGINE, BROWSER_BUNDLE_ID) as part of the bundle format, so the
// launcher still honours them: the generator application that would resync
// the inner browser app does not exist here, and the platform offers no
// application services (platform::ApplicationServices() is nothing), so the
// clean-up script for other browser engines is never started.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "bundle_config/config.h"
#include "launcher/paths.h"
#include "platform/app_services.h"

namespace velmorant {

inline constexpr char kGeneratorPath[] = "/Applications/Velmorant.app/Contents/MacOS/Velmorant";

// The greatest version name of the bundle's first framework; nothing when absent.
std::optional<std::string> frameworkVersion(const std::string& bundlePath);

// Asks the generator application to resync the inner browser app when the
// installed browser's framework version differs from the inner app's.
void requestResyncIfBrowserChanged(const std::string& innerApp, const Config& config,
                                   const std::string& generatorPath = kGeneratorPath);

// `text` as a Swift string literal, quotes included: backslash, double quote
// and control characters escaped; a byte that is not valid UTF-8 becomes
// U+FFFD, since a Swift source file must be valid UTF-8.
std::string SwiftStringLiteral(std::string_view text);

// The inner browser app of an executable path: its last three components (the
// executable, "MacOS", "Contents") removed, no trailing slash.
std::string InnerAppPathFromBinary(std::string_view chromeBinPath);

// The Swift script that asks other copies of the browser application (same
// bundle identifier, outside `myAppPath`) to quit while `mainPid` runs and for
// 5 seconds after it ends.
std::string CleanupScript(const std::string& bundleID, const std::string& myAppPath,
                          pid_t mainPid);

// With a browser of another engine and the application services, writes the
// clean-up script for `myPid` and starts it with `start`.
void StartCleanupWatcher(const Config& config, const Paths& paths, pid_t myPid,
                         const platform::AppServices& services,
                         void (*start)(const std::string& program, std::vector<std::string> args));

}  // namespace velmorant
