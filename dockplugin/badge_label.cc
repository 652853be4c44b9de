#include "dockplugin/badge_label.h"

#include <cmath>
#include <cstdio>

namespace velmorant::dockplugin {

std::optional<std::string> BadgeLabel(const std::optional<platform::PrefValue>& stored) {
  if (!stored) return std::nullopt;
  if (auto* n = std::get_if<int64_t>(&*stored)) {
    if (*n >= 1) return std::to_string(*n);
  } else if (auto* u = std::get_if<uint64_t>(&*stored)) {
    if (*u >= 1) return std::to_string(*u);
  } else if (auto* d = std::get_if<double>(&*stored)) {
    // Every double is an integer beyond 2^53, so "%.0f" prints its exact
    // digits; there is no upper limit to honour beyond infinity.
    double whole = std::trunc(*d);
    if (std::isfinite(whole) && whole >= 1) {
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.0f", whole);
      return std::string(digits);
    }
  }
  // Booleans and strings are not numbers, even when they read like one.
  return std::nullopt;
}

}  // namespace velmorant::dockplugin
