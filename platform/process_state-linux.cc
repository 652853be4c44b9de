/*
 * Reads another process's environment record and finds its sockets, both through procfs. The
 * sockets come from the link targets in the process's fd directory.
 */
#include "platform/process_state.h"

#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include "common/atomic_file.h"
#include "common/int_parse.h"

namespace velmorant::platform {

std::optional<std::string> ProcessEnvironmentBytes(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return ReadWholeFile("/proc/" + std::to_string(pid) + "/environ");
}

std::vector<uint64_t> ProcessSocketInodes(pid_t pid) {
  if (pid <= 0) return {};
  // Sorts by descriptor number, since a directory listing promises no order. A socket open under
  // two descriptors is listed twice.
  std::map<int32_t, uint64_t> byDescriptor;
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so a descriptor closed since it was listed skips one entry, while an
    // error in ec ends the loop with what was found so far.
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    // A socket's link reads "socket:[INODE]".
    const std::string_view prefix = "socket:[";
    if (linkError || !target.starts_with(prefix) || !target.ends_with(']')) continue;
    const std::optional<int32_t> descriptor = ParseInt32(it->path().filename().string());
    // "socket:[123]" has 12 characters; less the prefix's 8 and the bracket, 3 remain: "123".
    const std::optional<int64_t> inode =
        ParseInt64(std::string_view(target).substr(prefix.size(), target.size() - prefix.size() - 1));
    if (descriptor && inode && *inode >= 0) byDescriptor[*descriptor] = static_cast<uint64_t>(*inode);
  }
  std::vector<uint64_t> inodes;
  for (const auto& [descriptor, inode] : byDescriptor) inodes.push_back(inode);
  return inodes;
}

}  // namespace velmorant::platform
