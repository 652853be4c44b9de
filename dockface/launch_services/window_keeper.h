// What the identity keeper's process does: it takes the items from a socket
// and gives them to every window of the process, woken only by X events and,
// after a burst of them, by the end of the wait between two rescans.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dockface/launch_services/window_identity.h"

namespace velmorant::launch_services {

// The items travel as messages: a kind byte, a native-endian 32-bit length,
// that many bytes.
enum class KeeperItem : uint8_t { kIcon = 1, kIconName = 2 };

// An icon of 1024 x 1024 pixels and a long name fit; nothing larger is sent.
inline constexpr uint32_t kMaxKeeperMessage = 4 * (2 + 1024 * 1024);

// False when the message is too large or the keeper has gone.
bool SendKeeperItem(int socket, KeeperItem kind, const void* bytes, size_t length);

struct KeeperOptions {
  // Any client of the display can change the client lists as often as it
  // likes: rescans for windows come at most this often, changes in between
  // wait for the next one.
  std::chrono::milliseconds rescanInterval{200};
  // After each rescan, with the number of windows whose process it asked.
  std::function<void(size_t asked)> onRescan;
};

class WindowKeeper {
 public:
  WindowKeeper(uint32_t pid, std::unique_ptr<X11Display> display, KeeperOptions options = {});

  // Until `end` (the process's pidfd) becomes readable or the display goes;
  // items come from `setter` until it closes.
  void Run(int end, int setter);

 private:
  struct Items {
    std::optional<std::vector<uint32_t>> icon;
    std::optional<std::string> name;
  };

  bool Receive(int fd);
  void Watch(const std::vector<xcb_window_t>& windows);
  void Apply(const std::vector<xcb_window_t>& windows);
  void Rescan();
  void Reassert(xcb_window_t w);
  void Note(const xcb_generic_event_t* e, std::set<xcb_window_t>& changed);
  void HandleEvents();
  bool RescanDue() const;
  int PollTimeout() const;

  uint32_t pid_;
  std::unique_ptr<X11Display> d_;
  xcb_connection_t* c_;
  KeeperOptions options_;
  xcb_atom_t netWmPid_, clientList_, clientListStacking_;
  std::vector<xcb_window_t> roots_;
  Items items_;
  // The process's windows, which have the items.
  std::set<xcb_window_t> known_;
  // Windows followed since they were created at a root: a pid they take later
  // shows as a property change.
  std::set<xcb_window_t> followed_;
  // Followed windows of other processes, and ids that name no window: not
  // asked again until they change, are made or go.
  std::set<xcb_window_t> settled_;
  bool rescanPending_ = false;
  std::chrono::steady_clock::time_point lastRescan_;
};

}  // namespace velmorant::launch_services
