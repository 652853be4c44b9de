// The exported calls. They run in a short single-threaded program (dockface),
// and throw nothing across the C boundary.
#include "dockface/launch_services/launch_services.h"

#include <signal.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dockface/launch_services/display_target.h"
#include "dockface/launch_services/identity_keeper.h"
#include "dockface/launch_services/property_values.h"
#include "dockface/launch_services/window_identity.h"

using velmorant::launch_services::DisplayTarget;
using velmorant::launch_services::IdentityKeeper;
using velmorant::launch_services::X11Display;

struct LsASN {
  int32_t pid;
  DisplayTarget target;
  std::unique_ptr<X11Display> display;
  std::unique_ptr<IdentityKeeper> keeper;  // started by the first item set
};

namespace {

// Applications stay known for the life of the process; callers never release them.
std::vector<std::unique_ptr<LsASN>>& KnownApplications() {
  static std::vector<std::unique_ptr<LsASN>> known;
  return known;
}

std::string_view Text(VmObjectRef object) {
  return {static_cast<const char*>(VmBytes(object)), VmLength(object)};
}

// The windows the application opens later keep the items too.
bool Keeper(LsASN& asn) {
  if (!asn.keeper) asn.keeper = IdentityKeeper::Start(asn.pid, asn.target);
  return asn.keeper != nullptr;
}

int32_t SetItem(LsASN& asn, std::string_view key, VmObjectRef value) {
  // The X server may have restarted since the last call; a new connection
  // finds the windows again.
  if (!asn.display || asn.display->broken()) asn.display = X11Display::Open(asn.target);
  if (!asn.display) return kLsStatusNoDisplay;
  const uint32_t pid = static_cast<uint32_t>(asn.pid);
  if (key == "ApplicationIcon") {
    if (VmGetType(value) != kVmTypeData) return kLsStatusInvalidArgument;
    const auto icon = velmorant::launch_services::NetWmIconFromImageData(VmBytes(value),
                                                                         VmLength(value));
    if (!icon) return kLsStatusBadImage;
    const int32_t status = asn.display->SetIcon(pid, *icon);
    if (status != kLsStatusTooLarge && Keeper(asn)) asn.keeper->SetIcon(*icon);
    return status;
  }
  if (key == "LSDisplayName") {
    if (VmGetType(value) != kVmTypeString) return kLsStatusInvalidArgument;
    const int32_t status = asn.display->SetIconName(pid, Text(value));
    if (Keeper(asn)) asn.keeper->SetIconName(Text(value));
    return status;
  }
  return kLsStatusInvalidArgument;
}

}  // namespace

extern "C" {

// The allocator argument is accepted for the call's shape; objects here always
// come from the default heap.
LsASNRef _LSASNCreateWithPid(const void* /*allocator*/, int32_t pid) {
  try {
    if (pid <= 0 || ::kill(pid, 0) != 0) return nullptr;
    std::optional<DisplayTarget> target = velmorant::launch_services::DisplayTargetOfProcess(pid);
    if (!target) return nullptr;
    std::unique_ptr<X11Display> display = X11Display::Open(*target);
    if (!display) return nullptr;
    KnownApplications().push_back(
        std::make_unique<LsASN>(LsASN{pid, std::move(*target), std::move(display)}));
    return KnownApplications().back().get();
  } catch (...) {
    return nullptr;
  }
}

// One X session per display: the session identifier selects nothing here, and
// no result dictionary is produced.
int32_t _LSSetApplicationInformationItem(int32_t /*session*/, LsASNRef asn, VmStringRef key,
                                         VmObjectRef value, VmDictionaryRef* /*result*/) {
  if (!asn || VmGetType(key) != kVmTypeString || !value) return kLsStatusInvalidArgument;
  try {
    return SetItem(*asn, Text(key), value);
  } catch (...) {
    return kLsStatusInvalidArgument;
  }
}

}  // extern "C"
