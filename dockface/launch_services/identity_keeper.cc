#include "dockface/launch_services/identity_keeper.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dockface/launch_services/window_keeper.h"

namespace velmorant::launch_services {
namespace {

// In the keeper process: nothing of the setter's but the socket stays open.
[[noreturn]] void RunKeeper(pid_t pid, const DisplayTarget& target, int setter) {
  ::setsid();
  for (int fd = 3; fd < setter; ++fd) ::close(fd);
  ::syscall(SYS_close_range, setter + 1, ~0U, 0);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::unique_ptr<X11Display> display = pidfd >= 0 ? X11Display::Open(target) : nullptr;
  if (display) WindowKeeper(static_cast<uint32_t>(pid), std::move(display)).Run(pidfd, setter);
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

void IdentityKeeper::SetIcon(const std::vector<uint32_t>& netWmIcon) {
  SendKeeperItem(socket_, KeeperItem::kIcon, netWmIcon.data(), netWmIcon.size() * 4);
}

void IdentityKeeper::SetIconName(std::string_view utf8) {
  SendKeeperItem(socket_, KeeperItem::kIconName, utf8.data(), utf8.size());
}

}  // namespace velmorant::launch_services
