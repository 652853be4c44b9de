// dockhost <plugin bundle dir> [desktop id]: the Dock of this system on Linux.
// Loads a Dock tile plug-in bundle, lends it a tile and runs the GLib main loop
// that drives its timers and notifications until SIGINT or SIGTERM. The tile's
// badge goes to standard output and, through the Unity LauncherEntry API, to
// the docks, for the desktop id given or else the app's bundle identifier +
// ".desktop" (the name bundle assembly gives the app's desktop entry).
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/plugin_bundle.h"
#include "tools/dockhost/host_tile.h"
#include "tools/dockhost/plugin_loader.h"

namespace {

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmorant;
  if (argc < 2 || argc > 3 || argv[1][0] == '\0') {
    std::fputs("Usage: dockhost <plugin bundle dir> [desktop id]\n", stderr);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, Quit, loop);
  g_unix_signal_add(SIGTERM, Quit, loop);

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
  dockhost::HostTile tile(desktopId, stdout);
  plugIn->functions->setDockTile(plugIn, tile.tile());
  std::fprintf(stderr, "dockhost: showing the badge of \"%s\" for desktop id \"%s\"\n",
               appId.c_str(), desktopId.c_str());

  g_main_loop_run(loop);

  plugIn->functions->destroy(plugIn);
  // Let the plug-in's released registrations finish their clean-up.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop);
  return 0;
}
