// dockface PID icon-path [display-name]: gives the running process the app's
// icon and name through Launch Services, at once and again after each wait of
// the schedule while the process lives. Prints nothing; 1 when anything fails
// before the first pass.
#include "dockface/dockface.h"

#include <glib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/int_parse.h"
#include "common/standard_streams.h"
#include "dockface/icon_data.h"
#include "dockface/launch_services/launch_services.h"

namespace {

// Everything one pass needs; fixed before the first pass.
struct Settings {
  LsASNRef asn;
  VmStringRef iconKey;
  VmDataRef iconData;
  VmStringRef nameKey;
  VmStringRef appName;  // null: no name argument
};

void DiscardOutput() {
  velmorant::RedirectStandardOutput();
  // Image loaders may warn through GLib; nothing of it is wanted.
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  g_log_set_writer_func(
      [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
      nullptr, nullptr);
}

// One item call with an empty result slot, whatever it receives released.
void SetItem(const Settings& s, VmStringRef key, VmObjectRef value) {
  VmDictionaryRef result = nullptr;
  _LSSetApplicationInformationItem(kLsDefaultSessionID, s.asn, key, value, &result);
  VmRelease(result);
}

void applySettings(const Settings& s) {
  SetItem(s, s.iconKey, s.iconData);
  if (s.appName) SetItem(s, s.nameKey, s.appName);
}

struct Releaser {
  void operator()(VmObject* object) const { VmRelease(object); }
};
using Owned = std::unique_ptr<VmObject, Releaser>;

Owned MakeString(const std::string& text) {
  return Owned(VmStringCreate(text.data(), text.size()));
}

}  // namespace

namespace velmorant {

int RunDockface(int argc, char** argv, std::span<const double> reapplyDelays) {
  DiscardOutput();
  if (argc < 3) return 1;
  const std::optional<int32_t> pid = ParseInt32(argv[1]);
  if (!pid) return 1;
  const std::string iconPath = argv[2];
  const std::optional<std::string> appName =
      argc >= 4 ? std::optional<std::string>(argv[3]) : std::nullopt;

  const std::optional<std::string> tiff = TiffRepresentation(iconPath);
  if (!tiff) return 1;

  // Called directly: the dynamic linker resolves them, so a library put in
  // front with LD_PRELOAD still takes their place.
  const LsASNRef asn = _LSASNCreateWithPid(nullptr, *pid);
  if (!asn) return 1;

  const Owned iconKey = MakeString("ApplicationIcon");
  const Owned iconData(VmDataCreate(tiff->data(), tiff->size()));
  const Owned nameKey = MakeString("LSDisplayName");
  const Owned name = appName ? MakeString(*appName) : nullptr;
  if (!iconKey || !iconData || !nameKey || (appName && !name)) return 1;
  const Settings settings{asn, iconKey.get(), iconData.get(), nameKey.get(), name.get()};

  applySettings(settings);
  for (double delay : reapplyDelays) {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    if (::kill(*pid, 0) != 0) return 0;
    applySettings(settings);
  }
  return 0;
}

}  // namespace velmorant
