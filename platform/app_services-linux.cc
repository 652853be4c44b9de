#include "platform/app_services.h"

namespace velmorant::platform {

// Linux has no system-wide registry of running applications by bundle
// identifier and no Swift interpreter with AppKit, so the clean-up script has
// nothing to run on: callers write no script file and start nothing.
std::optional<AppServices> ApplicationServices() { return std::nullopt; }

}  // namespace velmorant::platform
