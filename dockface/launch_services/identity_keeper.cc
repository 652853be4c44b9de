#include "dockface/launch_services/identity_keeper.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "dockface/launch_services/x11_windows.h"
#include "platform/x11_windows.h"

namespace velmorant::launch_services {
namespace {

enum : uint8_t { kIcon = 1, kIconName = 2 };

// An icon of 1024 x 1024 pixels and a long name fit; nothing larger is sent.
constexpr uint32_t kMaxMessage = 4 * (2 + 1024 * 1024);

bool ReadAll(int fd, void* buffer, size_t length) {
  auto* p = static_cast<char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::read(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

struct Items {
  std::optional<std::vector<uint32_t>> icon;
  std::optional<std::string> name;
};

// One message from the setter into `items`; false at its end.
bool Receive(int fd, Items& items) {
  uint8_t kind = 0;
  uint32_t length = 0;
  if (!ReadAll(fd, &kind, 1) || !ReadAll(fd, &length, sizeof length) || length > kMaxMessage)
    return false;
  std::string bytes(length, '\0');
  if (!ReadAll(fd, bytes.data(), length)) return false;
  if (kind == kIcon && length % 4 == 0) {
    items.icon.emplace(length / 4);
    std::memcpy(items.icon->data(), bytes.data(), length);
  } else if (kind == kIconName) {
    items.name = std::move(bytes);
  }
  return true;
}

class Keeper {
 public:
  Keeper(uint32_t pid, std::unique_ptr<X11Display> display)
      : pid_(pid), d_(std::move(display)), c_(d_->connection().get()) {
    const std::vector<xcb_atom_t> atoms =
        d_->connection().Atoms({"_NET_WM_PID", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"});
    netWmPid_ = atoms[0];
    clientList_ = atoms[1];
    clientListStacking_ = atoms[2];
  }

  // Until the process ends or the display goes.
  void Run(int pidfd, int setter) {
    const uint32_t rootMask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const std::vector<xcb_window_t> roots = d_->connection().Roots();
    for (xcb_window_t root : roots)
      xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &rootMask);
    // A client that sets its pid after it was created shows it here.
    Watch(platform::Children(c_, roots));
    Rescan();
    for (;;) {
      xcb_flush(c_);
      pollfd fds[] = {{pidfd, POLLIN, 0},
                      {xcb_get_file_descriptor(c_), POLLIN, 0},
                      {setter, POLLIN, 0}};
      if (::poll(fds, setter >= 0 ? 3 : 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      if (setter >= 0 && fds[2].revents) {
        if (Receive(setter, items_)) {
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

 private:
  void Watch(const std::vector<xcb_window_t>& windows) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_window_t w : windows) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
  }

  void Apply(const std::vector<xcb_window_t>& windows) {
    if (items_.icon) d_->PutIcon(windows, *items_.icon);
    if (items_.name) d_->PutIconName(windows, *items_.name);
  }

  // New windows of the process get the items.
  void Rescan() {
    std::vector<xcb_window_t> fresh;
    for (xcb_window_t w : d_->WindowsOfPid(pid_))
      if (known_.insert(w).second) fresh.push_back(w);
    Watch(fresh);
    Apply(fresh);
  }

  // A known window whose icon or name the process replaced gets ours back.
  void Reassert(xcb_window_t w) {
    if (items_.icon && !d_->HasIcon(w, *items_.icon)) d_->PutIcon({w}, *items_.icon);
    if (items_.name && !d_->HasIconName(w, *items_.name)) d_->PutIconName({w}, *items_.name);
  }

  void HandleEvents() {
    bool rescan = false;
    std::set<xcb_window_t> changed;
    // Replies read while handling may queue further events: drain until none.
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(c_)); std::free(e)) {
      switch (e->response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
          const auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
          Watch({ev->window});
          rescan = true;
          break;
        }
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY:
          rescan = true;
          break;
        case XCB_DESTROY_NOTIFY:
          known_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
          break;
        case XCB_PROPERTY_NOTIFY: {
          const auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
          const xcb_atom_t a = ev->atom;
          if (a == netWmPid_ || a == clientList_ || a == clientListStacking_)
            rescan = true;
          else if (known_.count(ev->window) &&
                   (a == d_->atoms().netWmIcon || a == d_->atoms().netWmIconName ||
                    a == XCB_ATOM_WM_ICON_NAME))
            changed.insert(ev->window);
          break;
        }
        default:
          break;
      }
    }
    if (rescan) Rescan();
    for (xcb_window_t w : changed) Reassert(w);
  }

  uint32_t pid_;
  std::unique_ptr<X11Display> d_;
  xcb_connection_t* c_;
  xcb_atom_t netWmPid_, clientList_, clientListStacking_;
  Items items_;
  std::set<xcb_window_t> known_;
};

// In the keeper process: nothing of the setter's but the socket stays open.
[[noreturn]] void RunKeeper(pid_t pid, const DisplayTarget& target, int setter) {
  ::setsid();
  for (int fd = 3; fd < setter; ++fd) ::close(fd);
  ::syscall(SYS_close_range, setter + 1, ~0U, 0);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::unique_ptr<X11Display> display = pidfd >= 0 ? X11Display::Open(target) : nullptr;
  if (display) Keeper(static_cast<uint32_t>(pid), std::move(display)).Run(pidfd, setter);
  ::_exit(0);
}

}  // namespace

std::unique_ptr<IdentityKeeper> IdentityKeeper::Start(pid_t pid, const DisplayTarget& target) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  // Twice, so that the keeper is nobody's child here and leaves no zombie.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pair[0]);
    if (::fork() == 0) RunKeeper(pid, target, pair[1]);
    ::_exit(0);
  }
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    return nullptr;
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unique_ptr<IdentityKeeper>(new IdentityKeeper(pair[0]));
}

IdentityKeeper::~IdentityKeeper() { ::close(socket_); }

void IdentityKeeper::Send(uint8_t kind, const void* bytes, size_t length) {
  if (length > kMaxMessage) return;
  const uint32_t n = static_cast<uint32_t>(length);
  std::string message(1 + sizeof n + length, '\0');
  message[0] = static_cast<char>(kind);
  std::memcpy(&message[1], &n, sizeof n);
  std::memcpy(&message[1 + sizeof n], bytes, length);
  for (size_t sent = 0; sent < message.size();) {
    const ssize_t k =
        ::send(socket_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // the keeper has gone: the process has ended
    sent += static_cast<size_t>(k);
  }
}

void IdentityKeeper::SetIcon(const std::vector<uint32_t>& netWmIcon) {
  Send(kIcon, netWmIcon.data(), netWmIcon.size() * 4);
}

void IdentityKeeper::SetIconName(std::string_view utf8) {
  Send(kIconName, utf8.data(), utf8.size());
}

}  // namespace velmorant::launch_services
