#include "dockface/launch_services/window_keeper.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/eintr.h"
#include "common/fd_io.h"
#include "platform/x11_connection.h"
#include "platform/x11_windows.h"

namespace velmorant::launch_services {
namespace {

using Clock = std::chrono::steady_clock;

// A rescan that asked about more windows than this gives its memory back.
constexpr size_t kLargeRescan = 1024;

}  // namespace

bool SendKeeperItem(int socket, KeeperItem kind, const void* bytes, size_t length) {
  if (length > kMaxKeeperMessage) return false;
  const uint32_t n = static_cast<uint32_t>(length);
  std::string message(1 + sizeof n + length, '\0');
  message[0] = static_cast<char>(kind);
  std::memcpy(&message[1], &n, sizeof n);
  std::memcpy(&message[1 + sizeof n], bytes, length);
  for (size_t sent = 0; sent < message.size();) {
    // A send, not a write: a keeper that has gone must not end the caller by
    // SIGPIPE.
    const ssize_t k =
        HANDLE_EINTR(::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL));
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

WindowKeeper::WindowKeeper(uint32_t pid, std::unique_ptr<X11Display> display,
                           KeeperOptions options)
    : pid_(pid), d_(std::move(display)), c_(d_->connection().get()), options_(std::move(options)) {
  const std::vector<xcb_atom_t> atoms =
      d_->connection().Atoms({"_NET_WM_PID", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"});
  netWmPid_ = atoms[0];
  clientList_ = atoms[1];
  clientListStacking_ = atoms[2];
  roots_ = d_->connection().Roots();
}

void WindowKeeper::Run(int end, int setter) {
  const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  for (xcb_window_t root : roots_)
    xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &rootMask);
  // A client that sets its pid after it was created shows it here.
  const std::vector<xcb_window_t> children = platform::Children(c_, roots_);
  Watch(children);
  followed_.insert(children.begin(), children.end());
  Rescan();
  for (;;) {
    xcb_flush(c_);
    pollfd fds[] = {{end, POLLIN, 0}, {xcb_get_file_descriptor(c_), POLLIN, 0}, {setter, POLLIN, 0}};
    if (::poll(fds, setter >= 0 ? 3 : 2, PollTimeout()) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (setter >= 0 && fds[2].revents) {
      if (Receive(setter)) {
        // Windows found before the items had been read get them now.
        for (xcb_window_t w : known_) Reassert(w);
      } else {
        ::close(setter);
        setter = -1;
      }
    }
    HandleEvents();
    if (d_->broken()) return;
  }
}

// One message from the setter into the items; false at its end.
bool WindowKeeper::Receive(int fd) {
  uint8_t kind = 0;
  uint32_t length = 0;
  if (!ReadFully(fd, &kind, 1) || !ReadFully(fd, &length, sizeof length) ||
      length > kMaxKeeperMessage)
    return false;
  std::string bytes(length, '\0');
  if (!ReadFully(fd, bytes.data(), length)) return false;
  if (kind == static_cast<uint8_t>(KeeperItem::kIcon) && length % 4 == 0) {
    items_.icon.emplace(length / 4);
    std::memcpy(items_.icon->data(), bytes.data(), length);
  } else if (kind == static_cast<uint8_t>(KeeperItem::kIconName)) {
    items_.name = std::move(bytes);
  }
  return true;
}

void WindowKeeper::Watch(const std::vector<xcb_window_t>& windows) {
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  for (xcb_window_t w : windows) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
}

void WindowKeeper::Apply(const std::vector<xcb_window_t>& windows) {
  if (items_.icon) d_->PutIcon(windows, *items_.icon);
  if (items_.name) d_->PutIconName(windows, *items_.name);
}

// New windows of the process get the items. Only windows still there are
// remembered, so what another client lists costs memory only while listed.
void WindowKeeper::Rescan() {
  rescanPending_ = false;
  lastRescan_ = Clock::now();
  std::vector<xcb_window_t> windows =
      platform::WindowsInScope(d_->connection(), platform::WindowScope::kEveryTopLevel);
  // A client list may name a root; its events are the keeper's own.
  std::erase_if(windows, [&](xcb_window_t w) {
    return std::find(roots_.begin(), roots_.end(), w) != roots_.end();
  });
  std::set<xcb_window_t> known, followed, settled;
  std::vector<xcb_window_t> ask;
  for (xcb_window_t w : windows) {
    if (followed_.count(w)) followed.insert(w);
    if (known_.count(w))
      known.insert(w);
    else if (settled_.count(w))
      settled.insert(w);
    else
      ask.push_back(w);
  }
  const std::vector<std::optional<uint32_t>> pids = platform::ProcessesOf(d_->connection(), ask);
  std::vector<xcb_window_t> fresh;
  for (size_t i = 0; i < ask.size(); ++i) {
    if (pids[i] == pid_) {
      known.insert(ask[i]);
      fresh.push_back(ask[i]);
    } else if (!pids[i] || followed.count(ask[i])) {
      settled.insert(ask[i]);
    }
  }
  known_ = std::move(known);
  followed_ = std::move(followed);
  settled_ = std::move(settled);
  Watch(fresh);
  Apply(fresh);
  if (ask.size() > kLargeRescan) ::malloc_trim(0);
  if (options_.onRescan) options_.onRescan(ask.size());
}

// A known window whose icon or name the process replaced gets ours back.
void WindowKeeper::Reassert(xcb_window_t w) {
  if (items_.icon && !d_->HasIcon(w, *items_.icon)) d_->PutIcon({w}, *items_.icon);
  if (items_.name && !d_->HasIconName(w, *items_.name)) d_->PutIconName({w}, *items_.name);
}

void WindowKeeper::Note(const xcb_generic_event_t* e, std::set<xcb_window_t>& changed) {
  switch (e->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_create_notify_event_t*>(e)->window;
      Watch({w});
      followed_.insert(w);
      settled_.erase(w);
      rescanPending_ = true;
      break;
    }
    case XCB_REPARENT_NOTIFY:
    case XCB_MAP_NOTIFY:
      rescanPending_ = true;
      break;
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
      known_.erase(w);
      followed_.erase(w);
      settled_.erase(w);
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* ev = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      const xcb_atom_t a = ev->atom;
      if (a == netWmPid_) {
        settled_.erase(ev->window);
        rescanPending_ = true;
      } else if (a == clientList_ || a == clientListStacking_) {
        rescanPending_ = true;
      } else if (known_.count(ev->window) &&
                 (a == d_->atoms().netWmIcon || a == d_->atoms().netWmIconName ||
                  a == XCB_ATOM_WM_ICON_NAME)) {
        changed.insert(ev->window);
      }
      break;
    }
    default:
      break;
  }
}

void WindowKeeper::HandleEvents() {
  // Replies read while acting may queue further events, which would wait in
  // the queue unseen by poll: go on until a round finds none.
  for (bool any = true; any;) {
    any = false;
    std::set<xcb_window_t> changed;
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(c_)); std::free(e)) {
      any = true;
      Note(e, changed);
    }
    if (rescanPending_ && RescanDue()) Rescan();
    for (xcb_window_t w : changed) Reassert(w);
  }
}

bool WindowKeeper::RescanDue() const {
  return Clock::now() >= lastRescan_ + options_.rescanInterval;
}

int WindowKeeper::PollTimeout() const {
  if (!rescanPending_) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      lastRescan_ + options_.rescanInterval - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace velmorant::launch_services
