// dockface PID icon-path [display-name]: gives the running process the app's
// icon and name through Launch Services, at once and again after each wait of
// the schedule while the process lives. Prints nothing; 1 when anything fails
// before the first pass.
#include "dockface/dockface.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/int_parse.h"
#include "dockface/icon_data.h"
#include "dockface/launch_services/launch_services.h"

namespace {

// Everything one pass needs; fixed before the first pass.
struct Settings {
  LsSetApplicationInformationItemFunction setInfo;
  LsASNRef asn;
  VmStringRef iconKey;
  VmDataRef iconData;
  VmStringRef nameKey;
  VmStringRef appName;  // null: no name argument
};

void DiscardOutput() {
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    if (devnull > STDERR_FILENO) ::close(devnull);
  }
  // Image loaders may warn through GLib; nothing of it is wanted.
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  g_log_set_writer_func(
      [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
      nullptr, nullptr);
}

// One item call with an empty result slot, whatever it receives released.
void SetItem(const Settings& s, VmStringRef key, VmObjectRef value) {
  VmDictionaryRef result = nullptr;
  s.setInfo(kLsDefaultSessionID, s.asn, key, value, &result);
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

  void* ls = ::dlopen(nullptr, RTLD_LAZY);
  if (!ls) return 1;
  const auto setInfo = reinterpret_cast<LsSetApplicationInformationItemFunction>(
      ::dlsym(ls, "_LSSetApplicationInformationItem"));
  if (!setInfo) return 1;
  const auto createASN =
      reinterpret_cast<LsASNCreateWithPidFunction>(::dlsym(ls, "_LSASNCreateWithPid"));
  if (!createASN) return 1;
  const LsASNRef asn = createASN(nullptr, *pid);
  if (!asn) return 1;

  const Owned iconKey = MakeString("ApplicationIcon");
  const Owned iconData(VmDataCreate(tiff->data(), tiff->size()));
  const Owned nameKey = MakeString("LSDisplayName");
  const Owned name = appName ? MakeString(*appName) : nullptr;
  if (!iconKey || !iconData || !nameKey || (appName && !name)) return 1;
  const Settings settings{setInfo,       asn,           iconKey.get(),
                          iconData.get(), nameKey.get(), name.get()};

  applySettings(settings);
  for (double delay : reapplyDelays) {
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    if (::kill(*pid, 0) != 0) return 0;
    applySettings(settings);
  }
  return 0;
}

}  // namespace velmorant
