// The badge a stored count gives.
#pragma once

#include <optional>
#include <string>

#include "platform/pref_store.h"

namespace velmorant::dockplugin {

// The decimal digits of the stored number's integer value (a fraction dropped)
// when that is 1 or more; no badge for no value, a value that is not a number,
// or an integer value of 0 or less.
std::optional<std::string> BadgeLabel(const std::optional<platform::PrefValue>& stored);

}  // namespace velmorant::dockplugin
