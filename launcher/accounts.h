// Browser accounts: the profile directories inside the user-data directory.
#pragma once

#include <string>
#include <vector>

#include "bundle_config/config.h"

namespace velmorant {

// "Default", then every entry of `profileDir` named "Profile " + an integer
// (any value, any kind of entry), in code-point order. Lists afresh each call.
std::vector<std::string> accountDirs(const std::string& profileDir);

// The requested account, else "Default".
std::string LaunchAccount(const std::optional<std::string>& requestedAccount);

// Whether the "Default" account has a saved session that will be restored.
bool hasExistingSession(const Config& config, const std::string& launchAccount);

}  // namespace velmorant
