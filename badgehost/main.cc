// badgehost: the native messaging host of an app's extension. The browser
// starts it from the host manifest in the app's profile; it reads what the
// extension sends (4-byte native-order length, then JSON): page titles, whose
// "(N) ..." count it publishes as countwire does, paced by CountPacer (a
// title without a count clears the badge), when the app shows a badge; and
// addresses of other sites, which it hands to the default browser when the
// app sends links there. The app is the bundle this program lies in: argv[0]
// is Contents/Resources/badgehost, beside launcher.json.
//
// The browser passes the caller's origin as the one argument. Tests shorten
// or lengthen the wait between publications with "--publish-interval-ms=N",
// which the browser never passes: a switch rather than an environment
// variable, so that nothing in the session's environment can change it.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "badge/publish.h"
#include "badgehost/count_pacer.h"
#include "badgehost/host_message.h"
#include "badgehost/link_opener.h"
#include "bundle_config/config.h"
#include "common/fd_io.h"
#include "common/int_parse.h"

namespace {

using namespace velmorant;

// Whether standard input has something to read (or has ended) within `wait`;
// no `wait` waits as long as it takes.
bool InputWithin(std::optional<std::chrono::steady_clock::duration> wait) {
  int timeout = -1;
  if (wait) {
    // Rounded up: a held count is never published before it is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    timeout = static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
  }
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&in, 1, timeout);
  // Any other failure is left to the read, which ends the host.
  return ready > 0 || (ready < 0 && errno != EINTR);
}

// One message body, or nothing at the end of input or on a length the host
// does not take.
std::optional<std::string> ReadMessage() {
  uint32_t length = 0;
  if (!ReadFully(STDIN_FILENO, &length, sizeof length)) return std::nullopt;
  if (length == 0 || length > badgehost::kMaxMessageBytes) return std::nullopt;
  std::string body(length, '\0');
  if (!ReadFully(STDIN_FILENO, body.data(), length)) return std::nullopt;
  return body;
}

// One short answer per message, which sendNativeMessage callers wait for.
bool Answer(const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  return WriteFully(STDOUT_FILENO, &length, sizeof length) && WriteFully(STDOUT_FILENO, body);
}

// What the app asked of its host.
struct HostedApp {
  std::optional<std::string> badgeBundleId;  // the app's, when it shows a badge
  bool opensLinks = false;
};

// Nothing when the app asked for neither.
std::optional<HostedApp> HostedAppOf(const std::string& self) {
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::optional<Config> config = LoadConfig(self.substr(0, slash) + "/launcher.json");
  if (!config) return std::nullopt;
  HostedApp app;
  if (config->ENABLE_BADGE && !config->BUNDLE_ID.empty()) app.badgeBundleId = config->BUNDLE_ID;
  app.opensLinks = config->LINKS == "browser";
  if (!app.badgeBundleId && !app.opensLinks) return std::nullopt;
  return app;
}

void Open(const std::string& url) {
  if (!badgehost::IsOpenableUrl(url)) return;
  if (const int error = badgehost::OpenInDefaultBrowser(url))
    std::fprintf(stderr, "badgehost: cannot start %s: %s\n", badgehost::kOpener, std::strerror(error));
}

constexpr std::string_view kIntervalSwitch = "--publish-interval-ms=";

// The interval the command line sets, the usual one without the switch, or
// nothing when the switch's value is not a count of milliseconds.
std::optional<std::chrono::milliseconds> PublishInterval(int argc, char** argv) {
  std::chrono::milliseconds interval = badgehost::kPublishInterval;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kIntervalSwitch)) continue;
    const std::optional<int64_t> ms = ParseInt64(arg.substr(kIntervalSwitch.size()));
    if (!ms || *ms < 0) return std::nullopt;
    // A day is as good as forever here, and keeps clock sums from overflowing.
    interval = std::chrono::milliseconds(std::min<int64_t>(*ms, 24 * 3600 * 1000));
  }
  return interval;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return 1;
  const std::optional<std::chrono::milliseconds> interval = PublishInterval(argc, argv);
  if (!interval) {
    std::fprintf(stderr, "badgehost: %.*s takes a number of milliseconds\n",
                 static_cast<int>(kIntervalSwitch.size() - 1), kIntervalSwitch.data());
    return 1;
  }
  const std::optional<HostedApp> app = HostedAppOf(argv[0]);
  if (!app) return 1;

  badgehost::CountPacer pacer(*interval);
  const auto publishDue = [&] {
    if (!app->badgeBundleId) return;
    if (const std::optional<int64_t> count = pacer.Due(std::chrono::steady_clock::now()))
      badge::PublishCount(*app->badgeBundleId, *count);
  };
  int status = 0;
  for (;;) {
    if (!InputWithin(pacer.Wait(std::chrono::steady_clock::now()))) {
      publishDue();
      continue;
    }
    const std::optional<std::string> body = ReadMessage();
    if (!body) break;
    const std::optional<badgehost::HostMessage> message = badgehost::ParseMessage(*body);
    if (!message) {
      status = 1;
      break;
    }
    if (message->kind == badgehost::HostMessage::Kind::kOpen) {
      if (app->opensLinks) Open(message->text);
    } else if (app->badgeBundleId) {
      // A count of 0 is what countwire publishes to clear the badge.
      pacer.Offer(badgehost::UnreadCount(message->text).value_or(0));
      publishDue();
    }
    if (!Answer("{}")) {
      status = 1;
      break;
    }
  }
  // The page's last count outlives the host, whatever ended it.
  if (app->badgeBundleId)
    if (const std::optional<int64_t> count = pacer.Flush())
      badge::PublishCount(*app->badgeBundleId, *count);
  return status;
}
