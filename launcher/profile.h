// Preparing the browser user-data directory before the browser starts.
#pragma once

#include <functional>
#include <string>

#include "launcher/config.h"
#include "launcher/prefs_patch.h"

namespace velmorant {

// Microseconds since 1601-01-01 UTC for `unixSeconds`, as decimal digits.
std::string ChromeTimestamp(double unixSeconds);

// Seconds since 1970-01-01 UTC, with fraction.
double CurrentUnixSeconds();

// Clears stale browser lock entries, creates the profile and extension
// directories, drops saved sessions unless they are restored, writes the
// missing first-run files and patches every account's Preferences. Silent and
// best-effort. `now` is read at most once, for the Bookmarks time stamp.
void prepareProfile(const Config& config, LazyScreens& screens,
                    const std::function<double()>& now = CurrentUnixSeconds);

}  // namespace velmorant
