/*
 * Answers questions about processes from procfs: another process's argument bytes and effective
 * user from files under /proc/PID, and this process's executable through its /proc/self/exe link.
 * A failed lookup yields nullopt.
 */
#include "platform/process_args.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/int_parse.h"

namespace velmorant::platform {

std::optional<std::string> ProcessArgumentBytes(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
}

std::optional<uid_t> ProcessOwner(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // "Uid:\treal\teffective\tsaved\tfs". The owner of /proc/PID itself is root
  // for a process that has made itself non-dumpable, so it is not used.
  const std::optional<std::string> status =
      ReadWholeFile("/proc/" + std::to_string(pid) + "/status", 1u << 16);
  if (!status) return std::nullopt;
  // The newline in the pattern ties the match to the start of a line; the 5 below is the pattern's
  // length.
  const size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*status).substr(at + 5);
  rest = rest.substr(0, rest.find('\n'));
  std::vector<std::string_view> fields;
  for (size_t pos = 0; pos < rest.size();) {
    size_t end = rest.find('\t', pos);
    if (end == std::string_view::npos) end = rest.size();
    if (end > pos) fields.push_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  // Empty pieces were dropped, so "\t1000\t0\t0\t0" gives 1000, 0, 0, 0 and fields[1] is the
  // effective id, 0.
  if (fields.size() < 2) return std::nullopt;
  std::optional<int64_t> uid = ParseInt64(fields[1]);
  if (!uid || *uid < 0) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

const char* OwnExecutableFile() { return "/proc/self/exe"; }

std::optional<std::string> OwnExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink(OwnExecutableFile(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink truncates silently, so a result that fills the buffer may be cut short and is read
    // again with twice the room.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace velmorant::platform
