// A directory followed by file notification, for as long as the watch lives.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace velmorant::dockhost {

class DirectoryWatch {
 public:
  // `file` is the entry an event concerns; `other` is the far side of a move
  // (moves within the directory come as one event), else null.
  using Handler = std::function<void(GFileMonitorEvent event, GFile* file, GFile* other)>;

  // Nothing when the directory cannot be watched. Events arrive through the
  // thread-default main context; a handler may end its own watch.
  static std::unique_ptr<DirectoryWatch> Start(const std::string& path, Handler handler);
  // No event is handled after.
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

 private:
  DirectoryWatch(GFileMonitor* monitor, Handler handler)
      : monitor_(monitor), handler_(std::move(handler)) {}

  GFileMonitor* monitor_;
  Handler handler_;
};

}  // namespace velmorant::dockhost
