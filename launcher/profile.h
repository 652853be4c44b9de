// Preparing the browser user-data directory before the browser starts.
#pragma once

#include <string>
#include <string_view>

#include "launcher/config.h"
#include "launcher/prefs_patch.h"

namespace velmorant {

// Microseconds since 1601-01-01 UTC for `unixSeconds`, as decimal digits.
std::string ChromeTimestamp(double unixSeconds);

void prepareProfile(const Config& config, LazyScreens& screens);

}  // namespace velmorant
