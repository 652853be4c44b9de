/*
 * Works out which X display a process uses and which authority file goes with it. The display
 * comes from the process's socket connections, matched to X server socket names, or from
 * environment entries, its own before this process's. DisplayTargetOfProcess tries these in order,
 * then settles the authority file separately, so the two may come from different sources. The
 * string views passed between the helpers point into the caller's bytes, which must outlive them.
 */
#include "dockface/launch_services/display_target.h"

#include <algorithm>
#include <map>

#include "platform/home_dir.h"
#include "platform/process_state.h"
#include "platform/unix_sockets.h"

extern char** environ;

namespace velmorant::launch_services {
namespace {

// The '=' right after the name keeps DISPLAYX=:9 from matching DISPLAY. An entry with no value
// gives an empty view, not nothing, so callers test for both.
std::optional<std::string_view> Lookup(const std::vector<std::string_view>& entries,
                                       std::string_view name) {
  // getenv takes the first of duplicate entries; so does this.
  for (std::string_view e : entries)
    if (e.size() > name.size() && e.substr(0, name.size()) == name && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return std::nullopt;
}

std::optional<std::string> AuthorityFile(const std::vector<std::string_view>& entries) {
  // An empty XAUTHORITY counts as unset, so HOME is tried next.
  if (auto xauthority = Lookup(entries, "XAUTHORITY"); xauthority && !xauthority->empty())
    return std::string(*xauthority);
  if (auto home = Lookup(entries, "HOME"); home && !home->empty())
    return std::string(*home) + "/.Xauthority";
  return std::nullopt;
}

}  // namespace

std::optional<DisplayTarget> DisplayTargetFromEnvironment(
    const std::vector<std::string_view>& entries) {
  std::optional<std::string_view> display = Lookup(entries, "DISPLAY");
  if (!display || display->empty()) return std::nullopt;
  return DisplayTarget{std::string(*display), AuthorityFile(entries)};
}

std::vector<std::string_view> SplitEnvironRecord(std::string_view record) {
  std::vector<std::string_view> out;
  while (!record.empty()) {
    size_t end = record.find('\0');
    if (end == std::string_view::npos) end = record.size();
    if (end > 0) out.push_back(record.substr(0, end));
    // The last entry may lack its NUL: end is then the size, and dropping just that much keeps
    // remove_prefix within the view.
    record.remove_prefix(end < record.size() ? end + 1 : end);
  }
  return out;
}

std::optional<std::string> DisplayOfServerSocket(std::string_view socketName) {
  if (!socketName.empty() && socketName.front() == '\0') socketName.remove_prefix(1);
  const std::string_view prefix = "/tmp/.X11-unix/X";
  if (socketName.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view number = socketName.substr(prefix.size());
  // The whole remainder must be one to nine digits: X12 gives :12, while X1a and X1/x are refused.
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != number.npos)
    return std::nullopt;
  return ":" + std::string(number);
}

std::vector<std::string> ConnectedDisplays(pid_t pid) {
  const std::vector<uint64_t> inodes = platform::ProcessSocketInodes(pid);
  if (inodes.empty()) return {};
  const std::map<uint32_t, platform::UnixSocket> sockets = platform::ConnectedUnixSockets();
  std::vector<std::string> displays;
  for (uint64_t inode : inodes) {
    // The kernel's socket diagnostics report inodes in 32 bits.
    const auto own = sockets.find(static_cast<uint32_t>(inode));
    if (own == sockets.end()) continue;
    // A client's own end normally has no name; the server's path is on the other end, so the name
    // is read from the peer.
    const auto peer = sockets.find(own->second.peer);
    if (peer == sockets.end()) continue;
    std::optional<std::string> display = DisplayOfServerSocket(peer->second.name);
    if (display && std::find(displays.begin(), displays.end(), *display) == displays.end())
      displays.push_back(*display);
  }
  return displays;
}

std::optional<DisplayTarget> DisplayTargetOfProcess(pid_t pid) {
  const std::optional<std::string> record = platform::ProcessEnvironmentBytes(pid);
  const std::vector<std::string_view> theirs =
      record ? SplitEnvironRecord(*record) : std::vector<std::string_view>{};
  std::vector<std::string_view> own;
  for (char** e = environ; e && *e; ++e) own.push_back(*e);

  DisplayTarget target;
  if (std::vector<std::string> connected = ConnectedDisplays(pid); !connected.empty())
    target.display = connected.front();
  else if (auto named = DisplayTargetFromEnvironment(theirs))
    target.display = named->display;
  else if (auto ours = DisplayTargetFromEnvironment(own))
    target.display = ours->display;
  else
    return std::nullopt;

  // Looked up even when the display came from a connection: a target whose environment holds only
  // HOME=/h still gets /h/.Xauthority.
  target.xauthority = AuthorityFile(theirs);
  if (!target.xauthority) target.xauthority = AuthorityFile(own);
  if (!target.xauthority) {
    const std::string home = platform::HomeDirectory();
    if (!home.empty()) target.xauthority = home + "/.Xauthority";
  }
  return target;
}

}  // namespace velmorant::launch_services
