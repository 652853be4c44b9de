// Launch Services keeps an application's icon and name for as long as the
// process runs, whatever windows it opens later. Here that is a small process
// of its own: started by the first item set for an application, it takes the
// items from then on through a socket, and gives every window the process
// opens (or whose icon or icon name the process overwrites) the items at once,
// woken only by X events, until the process ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/scoped_fd.h"
#include "dockface/launch_services/display_target.h"

namespace velmorant::launch_services {

class IdentityKeeper {
 public:
  // Nothing when no keeper can be started; the items set so far still hold.
  static std::unique_ptr<IdentityKeeper> Start(pid_t pid, const DisplayTarget& target);
  // The keeper goes on with the items it has.
  ~IdentityKeeper();
  IdentityKeeper(const IdentityKeeper&) = delete;
  IdentityKeeper& operator=(const IdentityKeeper&) = delete;

  void SetIcon(const std::vector<uint32_t>& netWmIcon);
  void SetIconName(std::string_view utf8);

 private:
  explicit IdentityKeeper(ScopedFD socket) : socket_(std::move(socket)) {}
  ScopedFD socket_;
};

}  // namespace velmorant::launch_services
