#include "badgehost/link_opener.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/spawn.h"

namespace velmorant::badgehost {
namespace {

constexpr std::array<std::string_view, 8> kAppIdentity = {
    "CHROME_DESKTOP",          "CHROME_WRAPPER",      "CHROME_VERSION_EXTRA",
    "BAMF_DESKTOP_FILE_HINT",  "GIO_LAUNCHED_DESKTOP_FILE",
    "GIO_LAUNCHED_DESKTOP_FILE_PID", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

bool NamesTheApp(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view v : kAppIdentity)
    if (name == v) return true;
  return false;
}

}  // namespace

std::vector<std::string> OpenerEnvironment(char* const* environment) {
  std::vector<std::string> out;
  for (char* const* e = environment; e && *e; ++e)
    if (!NamesTheApp(*e)) out.emplace_back(*e);
  return out;
}

int OpenInDefaultBrowser(const std::string& url) {
  return platform::StartDetached({kOpener, url}, OpenerEnvironment(environ));
}

}  // namespace velmorant::badgehost
