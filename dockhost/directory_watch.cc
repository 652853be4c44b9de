/*
 * Wraps a GFileMonitor so that its signal reaches a C++ handler until the object is destroyed.
 */
#include "dockhost/directory_watch.h"

namespace velmorant::dockhost {

std::unique_ptr<DirectoryWatch> DirectoryWatch::Start(const std::string& path, Handler handler) {
  GFile* dir = g_file_new_for_path(path.c_str());
  GFileMonitor* monitor =
      g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(dir);
  if (!monitor) return nullptr;
  std::unique_ptr<DirectoryWatch> watch(new DirectoryWatch(monitor, std::move(handler)));
  // The raw pointer stays valid when the unique_ptr is moved, as the object itself stays in place,
  // and the destructor disconnects it.
  g_signal_connect(monitor, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other,
                                  GFileMonitorEvent event, gpointer self) {
                     // A copy: the handler may end the watch that calls it.
                     const Handler copy = static_cast<DirectoryWatch*>(self)->handler_;
                     copy(event, file, other);
                   }),
                   watch.get());
  return watch;
}

DirectoryWatch::~DirectoryWatch() {
  // Disconnected first, since the monitor outlives this object if something else holds a
  // reference.
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_file_monitor_cancel(monitor_);
  g_object_unref(monitor_);
}

}  // namespace velmorant::dockhost
