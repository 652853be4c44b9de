#include "launcher/accounts.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "common/directory.h"
#include "common/int_parse.h"
#include "common/profile_layout.h"

namespace velmorant {
namespace {

// Accounts are patched and cleaned inside; a link or a file standing in for
// one would send those writes elsewhere.
bool IsRealDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> accountDirs(const std::string& profileDir) {
  constexpr std::string_view kPrefix = profile::kAccountPrefix;
  std::vector<std::string> kept;
  for (std::string& name : ListDirectory(profileDir).value_or(std::vector<std::string>{})) {
    std::string_view n = name;
    if (n.starts_with(kPrefix) && ParseInt64(n.substr(kPrefix.size())) &&
        IsRealDirectory(profileDir + "/" + name))
      kept.push_back(std::move(name));
  }
  // std::string compares bytes; for UTF-8 that is code-point order.
  std::stable_sort(kept.begin(), kept.end());
  kept.insert(kept.begin(), profile::kDefaultAccount);
  return kept;
}

std::string LaunchAccount(const std::optional<std::string>& requestedAccount) {
  return requestedAccount.value_or(profile::kDefaultAccount);
}

bool hasExistingSession(const Config& config, const std::string& launchAccount) {
  if (!config.RESTORE_SESSION || launchAccount != profile::kDefaultAccount) return false;
  auto names = ListDirectory(config.PROFILE_DIR + "/" + profile::kDefaultAccount + "/" + profile::kSessionsDir);
  return names && !names->empty();
}

}  // namespace velmorant
