// Edits of the browser's Preferences and Local State files before it starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_config/config.h"
#include "platform/screens.h"

namespace velmorant {

// Asks for the screen list at most once, and only when a placement needs it,
// so that a launch without a saved window never connects to the display.
class LazyScreens {
 public:
  explicit LazyScreens(std::function<std::vector<platform::Screen>()> query)
      : query_(std::move(query)) {}
  const std::vector<platform::Screen>& get() {
    if (!screens_) screens_ = query_();
    return *screens_;
  }

 private:
  std::function<std::vector<platform::Screen>()> query_;
  std::optional<std::vector<platform::Screen>> screens_;
};

// The patched text of a Preferences document, or nothing when it must stay as
// it is (not JSON, not an object).
std::optional<std::string> PatchPreferencesText(std::string_view text, const Config& config,
                                                LazyScreens& screens);
std::optional<std::string> PatchLocalStateText(std::string_view text, const Config& config);

void patchPreferences(const std::string& path, const Config& config, LazyScreens& screens);
void patchLocalState(const std::string& localState, const Config& config);

}  // namespace velmorant
