// The user-data directory must be this user's alone before anything in it is
// read, locked or deleted: another account that made it first could otherwise
// plant links that the session clean-up follows, or entries the browser trusts.
#pragma once

#include <optional>
#include <string>

namespace velmorant {

// Creates `profileDir` (and missing parents) with mode 0700 when it is
// missing. Returns why it cannot be used, as a launch-log message: not an
// absolute path, not a directory, owned by another user, or writable by group
// or others. Nothing when it is fine. `created`, when given, tells whether
// this call made the directory (it is empty then; a directory someone else
// made meanwhile is checked like any other).
std::optional<std::string> RefuseProfileDir(const std::string& profileDir,
                                            bool* created = nullptr);

}  // namespace velmorant
