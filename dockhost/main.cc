// dockhost: the Dock of this system on Linux, one per desktop session. Hosts
// the Dock tile plug-in of every app installed with a desktop entry and runs
// the GLib main loop that drives their timers and notifications until SIGINT
// or SIGTERM; the badges go to the docks through the Unity LauncherEntry API
// and are cleared when it ends.
//
// dockhost <plugin bundle dir> [desktop id]: one plug-in bundle alone; its
// badge also goes to standard output, for the desktop id given or else the
// app's bundle identifier + ".desktop" (the name bundle assembly gives the
// app's desktop entry).
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/badge_protocol.h"
#include "platform/bus_daemon.h"
#include "platform/plugin_bundle.h"
#include "dockhost/app_entries.h"
#include "dockhost/app_updates.h"
#include "dockhost/host_tile.h"
#include "dockhost/plugin_loader.h"
#include "dockhost/session_dock.h"

namespace {

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// The session's one Dock host holds the bus name on the shared connection,
// returned so that the name lasts as long as the caller keeps it; null when
// another host holds the name.
GDBusConnection* ClaimSession() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, velmorant::platform::kBusDaemonName, velmorant::platform::kBusDaemonPath,
      velmorant::platform::kBusDaemonInterface, "RequestName",
      g_variant_new("(su)", velmorant::badge::kDockHostBusName, 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 result = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result == 1 /* PRIMARY_OWNER */) return bus;
  g_object_unref(bus);
  return nullptr;
}

int RunSession(GMainLoop* loop) {
  GDBusConnection* bus = ClaimSession();
  if (!bus) {
    std::fputs("dockhost: no session bus, or a Dock host already runs in this session\n",
               stderr);
    return 0;
  }
  {
    velmorant::dockhost::SessionDock dock(velmorant::dockhost::ApplicationsDir(), stderr);
    // Each app entry's account actions follow the accounts its profile holds.
    velmorant::dockhost::AccountActions accounts(velmorant::dockhost::ApplicationsDir());
    // The apps' bundles follow the runtime: now, and when an app quits (a
    // running one is left as it is). A build tree has no tool beside it.
    const std::string tool =
        velmorant::dockhost::OwnDirectory() + "/" + velmorant::dockhost::kBundleTool;
    const bool installed = ::access(tool.c_str(), X_OK) == 0;
    velmorant::dockhost::AppUpdates updates({tool, velmorant::dockhost::kUpdateOption}, stderr);
    velmorant::dockhost::AppStops stops(velmorant::dockhost::ApplicationsDir(), [&] {
      if (installed) updates.Request();
    });
    if (installed) updates.Request();
    g_main_loop_run(loop);
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_object_unref(bus);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmorant;
  if (argc > 3 || (argc > 1 && argv[1][0] == '\0')) {
    std::fputs("Usage: dockhost [<plugin bundle dir> [desktop id]]\n", stderr);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, Quit, loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  if (argc == 1) {
    const int status = RunSession(loop);
    g_main_loop_unref(loop);
    return status;
  }

  std::error_code ec;
  std::string bundleDir = std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  if (ec) bundleDir = argv[1];
  if (bundleDir.size() > 1 && bundleDir.back() == '/') bundleDir.pop_back();
  std::string appId = platform::AppBundleIdOfPluginBundle(bundleDir);
  std::string desktopId = argc > 2 ? argv[2] : appId.empty() ? "" : appId + ".desktop";

  std::string error;
  VelmorantDockTilePlugIn* plugIn = dockhost::LoadPlugIn(bundleDir, &error);
  if (!plugIn) {
    std::fprintf(stderr, "dockhost: %s\n", error.c_str());
    return 1;
  }
  {
    dockhost::HostTile tile(desktopId, stdout);
    plugIn->functions->setDockTile(plugIn, tile.tile());
    std::fprintf(stderr, "dockhost: showing the badge of \"%s\" for desktop id \"%s\"\n",
                 appId.c_str(), desktopId.c_str());
    g_main_loop_run(loop);
    plugIn->functions->destroy(plugIn);
  }  // the tile clears its badge in the docks
  // Let the plug-in's released registrations finish their clean-up.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop);
  return 0;
}
