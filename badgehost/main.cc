// badgehost: the native messaging host of an app's unread-count extension.
// The browser starts it from the host manifest in the app's profile; it reads
// the page titles the extension sends (4-byte native-order length, then JSON)
// and publishes each change of the "(N) ..." count as countwire does. A title
// without a count clears the badge. The app is the bundle this program lies
// in: argv[0] is Contents/Resources/badgehost, beside launcher.json.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "badgehost/unread_title.h"
#include "common/atomic_file.h"
#include "countwire/publish.h"
#include "launcher/config_json.h"

namespace {

using namespace velmorant;

bool ReadExactly(int fd, char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One message body, or nothing at the end of input or on a length the host
// does not take.
std::optional<std::string> ReadMessage() {
  uint32_t length = 0;
  if (!ReadExactly(STDIN_FILENO, reinterpret_cast<char*>(&length), sizeof length))
    return std::nullopt;
  if (length == 0 || length > badgehost::kMaxMessageBytes) return std::nullopt;
  std::string body(length, '\0');
  if (!ReadExactly(STDIN_FILENO, body.data(), length)) return std::nullopt;
  return body;
}

// One short answer per message, which sendNativeMessage callers wait for.
bool Answer(const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  return WriteAll(STDOUT_FILENO, reinterpret_cast<const char*>(&length), sizeof length) &&
         WriteAll(STDOUT_FILENO, body.data(), body.size());
}

// The bundle identifier of an app that asked for badges, else nothing.
std::optional<std::string> BadgeBundleId(const std::string& self) {
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto text = ReadWholeFile(self.substr(0, slash) + "/launcher.json", 1u << 20);
  if (!text) return std::nullopt;
  const nlohmann::json config = nlohmann::json::parse(*text, nullptr, false);
  if (!config.is_object() || !cfgBool(config, "ENABLE_BADGE")) return std::nullopt;
  std::string bundleId = cfgString(config, "BUNDLE_ID");
  if (bundleId.empty()) return std::nullopt;
  return bundleId;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return 1;
  const std::optional<std::string> bundleId = BadgeBundleId(argv[0]);
  if (!bundleId) return 1;

  std::optional<int64_t> published;
  while (const std::optional<std::string> body = ReadMessage()) {
    const std::optional<std::string> title = badgehost::TitleOfMessage(*body);
    if (!title) return 1;
    // A count of 0 is what countwire publishes to clear the badge.
    const int64_t count = badgehost::UnreadCount(*title).value_or(0);
    if (count != published) {
      badge::PublishCount(*bundleId, count);
      published = count;
    }
    if (!Answer("{}")) return 1;
  }
  return 0;
}
