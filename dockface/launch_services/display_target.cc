#include "dockface/launch_services/display_target.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/home_dir.h"

extern char** environ;

namespace velmorant::launch_services {
namespace {

std::optional<std::string_view> Lookup(const std::vector<std::string_view>& entries,
                                       std::string_view name) {
  // getenv takes the first of duplicate entries; so does this.
  for (std::string_view e : entries)
    if (e.size() > name.size() && e.substr(0, name.size()) == name && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return std::nullopt;
}

std::optional<std::string> AuthorityFile(const std::vector<std::string_view>& entries) {
  if (auto xauthority = Lookup(entries, "XAUTHORITY"); xauthority && !xauthority->empty())
    return std::string(*xauthority);
  if (auto home = Lookup(entries, "HOME"); home && !home->empty())
    return std::string(*home) + "/.Xauthority";
  return std::nullopt;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct UnixSocket {
  std::string name;
  uint32_t peer = 0;
};

// Every connected Unix socket of this network namespace by inode, with its
// bound name and its peer's inode, as the kernel's socket diagnostics report.
std::map<uint32_t, UnixSocket> ConnectedUnixSockets() {
  std::map<uint32_t, UnixSocket> sockets;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return sockets;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = 1u << TCP_ESTABLISHED;
  message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  if (::send(fd, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) {
    ::close(fd);
    return sockets;
  }
  alignas(nlmsghdr) char buffer[32768];
  for (bool done = false; !done;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* m = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
      UnixSocket& s = sockets[m->udiag_ino];
      int attributesLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
      for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(m) + 1);
           RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
        if (a->rta_type == UNIX_DIAG_NAME)
          s.name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        else if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(uint32_t))
          std::memcpy(&s.peer, RTA_DATA(a), sizeof s.peer);
      }
    }
  }
  ::close(fd);
  return sockets;
}

// Inodes of the sockets among the open files of `pid`, in descriptor order.
std::vector<uint32_t> SocketInodes(pid_t pid) {
  std::map<int, uint32_t> byDescriptor;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    const std::string prefix = "socket:[";
    if (linkError || target.compare(0, prefix.size(), prefix) != 0 || target.back() != ']')
      continue;
    try {
      byDescriptor[std::stoi(it->path().filename().string())] =
          static_cast<uint32_t>(std::stoul(target.substr(prefix.size())));
    } catch (...) {
    }
  }
  std::vector<uint32_t> inodes;
  for (const auto& [descriptor, inode] : byDescriptor) inodes.push_back(inode);
  return inodes;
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
    record.remove_prefix(end < record.size() ? end + 1 : end);
  }
  return out;
}

std::optional<std::string> DisplayOfServerSocket(std::string_view socketName) {
  if (!socketName.empty() && socketName.front() == '\0') socketName.remove_prefix(1);
  const std::string_view prefix = "/tmp/.X11-unix/X";
  if (socketName.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view number = socketName.substr(prefix.size());
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != number.npos)
    return std::nullopt;
  return ":" + std::string(number);
}

std::vector<std::string> ConnectedDisplays(pid_t pid) {
  const std::vector<uint32_t> inodes = SocketInodes(pid);
  if (inodes.empty()) return {};
  const std::map<uint32_t, UnixSocket> sockets = ConnectedUnixSockets();
  std::vector<std::string> displays;
  for (uint32_t inode : inodes) {
    const auto own = sockets.find(inode);
    if (own == sockets.end()) continue;
    const auto peer = sockets.find(own->second.peer);
    if (peer == sockets.end()) continue;
    std::optional<std::string> display = DisplayOfServerSocket(peer->second.name);
    if (display && std::find(displays.begin(), displays.end(), *display) == displays.end())
      displays.push_back(*display);
  }
  return displays;
}

std::optional<DisplayTarget> DisplayTargetOfProcess(pid_t pid) {
  const std::optional<std::string> record =
      ReadFile("/proc/" + std::to_string(pid) + "/environ");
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

  target.xauthority = AuthorityFile(theirs);
  if (!target.xauthority) target.xauthority = AuthorityFile(own);
  if (!target.xauthority) {
    const std::string home = platform::HomeDirectory();
    if (!home.empty()) target.xauthority = home + "/.Xauthority";
  }
  return target;
}

}  // namespace velmorant::launch_services
