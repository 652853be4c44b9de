/*
 * Starts a detached process that keeps an application's icon and icon name on its windows, and
 * passes it new values. Start forks twice around a socket pair: the grandchild runs a WindowKeeper
 * on one end, and the returned object sends items into the other. Items travel one way only, and
 * destroying the object closes its end of the socket.
 */
#include "dockface/launch_services/identity_keeper.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/eintr.h"
#include "dockface/launch_services/window_keeper.h"
#include "platform/process_handle.h"

namespace velmorant::launch_services {
namespace {

// In the keeper process: nothing of the setter's but the socket stays open.
[[noreturn]] void RunKeeper(pid_t pid, const DisplayTarget& target, int setter) {
  ::setsid();
  // Closes around the socket: with setter 5, descriptors 3 and 4 go, then those from 6 up. The
  // process handle and display are opened afterwards and so stay open.
  for (int fd = 3; fd < setter; ++fd) ::close(fd);
  platform::CloseDescriptorsFrom(setter + 1);
  const int pidfd = platform::OpenProcessHandle(pid);
  std::unique_ptr<X11Display> display = pidfd >= 0 ? X11Display::Open(target) : nullptr;
  if (display) WindowKeeper(static_cast<uint32_t>(pid), std::move(display)).Run(pidfd, setter);
  ::_exit(0);
}

}  // namespace

std::unique_ptr<IdentityKeeper> IdentityKeeper::Start(pid_t pid, const DisplayTarget& target) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  ScopedFD setter(pair[0]), keeper(pair[1]);
  // Twice, so that the keeper is nobody's child here and leaves no zombie.
  const pid_t child = ::fork();
  if (child == 0) {
    setter.reset();
    if (::fork() == 0) RunKeeper(pid, target, keeper.get());
    ::_exit(0);
  }
  // If this process held on to the keeper's end, sends after the keeper's exit would not fail.
  keeper.reset();
  if (child < 0) return nullptr;
  HANDLE_EINTR(::waitpid(child, nullptr, 0));
  return std::unique_ptr<IdentityKeeper>(new IdentityKeeper(std::move(setter)));
}

IdentityKeeper::~IdentityKeeper() = default;

void IdentityKeeper::SetIcon(const std::vector<uint32_t>& netWmIcon) {
  SendKeeperItem(socket_.get(), KeeperItem::kIcon, netWmIcon.data(), netWmIcon.size() * 4);
}

void IdentityKeeper::SetIconName(std::string_view utf8) {
  SendKeeperItem(socket_.get(), KeeperItem::kIconName, utf8.data(), utf8.size());
}

}  // namespace velmorant::launch_services
