// Keeping the bundle's copy of the browser application in line with the bundle.
#pragma once

#include <optional>
#include <string>

#include "bundle_config/config.h"
#include "launcher/paths.h"
#include "platform/inner_app_tools.h"

namespace velmorant {

// One full pass: edits Info.plist, copies the bundle icon, re-signs when
// anything changed. Returns whether it changed (or tried to change) anything.
bool maintainInnerApp(const Config& config, const Paths& paths, platform::InnerAppTools& tools);

// The pass of a launch: skipped while the stamp that the last pass with
// nothing to do left in the inner app still matches the files it read.
void maintainInnerApp(const Config& config, const Paths& paths);

// Where that stamp is kept.
std::string UpkeepStampPath(const Paths& paths, const Config& config);

}  // namespace velmorant
