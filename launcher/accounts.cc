#include "launcher/accounts.h"

#include <algorithm>
#include <string_view>

#include "common/directory.h"
#include "common/int_parse.h"

namespace velmorant {

std::vector<std::string> accountDirs(const std::string& profileDir) {
  constexpr std::string_view kPrefix = "Profile ";
  std::vector<std::string> kept;
  for (std::string& name : ListDirectory(profileDir).value_or(std::vector<std::string>{})) {
    std::string_view n = name;
    if (n.starts_with(kPrefix) && ParseInt64(n.substr(kPrefix.size())))
      kept.push_back(std::move(name));
  }
  // std::string compares bytes; for UTF-8 that is code-point order.
  std::stable_sort(kept.begin(), kept.end());
  kept.insert(kept.begin(), "Default");
  return kept;
}

std::string LaunchAccount(const std::optional<std::string>& requestedAccount) {
  return requestedAccount.value_or("Default");
}

bool hasExistingSession(const Config& config, const std::string& launchAccount) {
  if (!config.RESTORE_SESSION || launchAccount != "Default") return false;
  auto names = ListDirectory(config.PROFILE_DIR + "/Default/Sessions");
  return names && !names->empty();
}

}  // namespace velmorant
