// Preparing the browser user-data directory before the browser starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bundle_config/config.h"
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
//
// A first-run file holds nothing a crash could lose, so it is not synced
// before the browser starts; the files returned are to be synced once it has.
// Should a crash come first and leave one empty, the next launch writes it
// again: an empty first-run file counts as missing (unless its text is empty).
//
// `created`: PROFILE_DIR was made by this launch a moment ago (under the
// claim, mode 0700), so it holds no lock entries, accounts or sessions to
// look for, and no first-run file.
//
// `problem`, when given, receives the first directory or first-run file that
// could not be made, as "PATH: reason"; it is left alone when all went well.
std::vector<std::string> prepareProfile(const Config& config, LazyScreens& screens,
                                        const std::function<double()>& now = CurrentUnixSeconds,
                                        bool created = false, std::string* problem = nullptr);

}  // namespace velmorant
