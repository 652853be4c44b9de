// Hands an address to the desktop's opener, which shows it in the user's
// default browser.
#pragma once

#include <string>
#include <vector>

namespace velmorant::badgehost {

inline constexpr char kOpener[] = "/usr/bin/xdg-open";

// `environment` less what names the app: the app's browser wrapper sets
// these for the app's own windows and notifications, and the user's browser
// would take them for its own (grouped under the app, notifying in its name).
std::vector<std::string> OpenerEnvironment(char* const* environment);

// Starts the opener on `url` (an IsOpenableUrl address), detached; 0 or the
// error number of the failed start.
int OpenInDefaultBrowser(const std::string& url);

}  // namespace velmorant::badgehost
