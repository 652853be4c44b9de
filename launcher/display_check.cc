#include "launcher/display_check.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velmorant {
namespace {

// The display number of a local DISPLAY value; nothing for any other form.
std::optional<std::string_view> LocalDisplayNumber(std::string_view display) {
  if (display.starts_with("unix:")) display.remove_prefix(4);
  if (!display.starts_with(':')) return std::nullopt;
  display.remove_prefix(1);
  const std::string_view number = display.substr(0, display.find('.'));
  if (number.empty() || number.size() > 9) return std::nullopt;
  for (char c : number)
    if (c < '0' || c > '9') return std::nullopt;
  return number;
}

// X servers on Linux listen in the abstract namespace too, which a private
// /tmp (a sandbox, PrivateTmp) does not hide: asked only once the file is missing.
bool AbstractSocketAnswers(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: left to the browser
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

std::optional<std::string> MissingLocalDisplay(const char* display, std::string_view socketDir) {
  if (display == nullptr) return std::nullopt;
  const std::optional<std::string_view> number = LocalDisplayNumber(display);
  if (!number) return std::nullopt;
  const std::string socket = std::string(socketDir) + "/X" + std::string(*number);
  struct stat st;
  if (::stat(socket.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return std::nullopt;
  if (AbstractSocketAnswers(socket)) return std::nullopt;
  return "ディスプレイ " + std::string(display) + " の X サーバが見つからない（" + socket +
         " がありません）ので、ブラウザを起動しません。デスクトップのセッションから開くか、"
         "DISPLAY を確かめてください";
}

}  // namespace velmorant
