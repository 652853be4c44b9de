#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmorant {

// Entry names directly inside `dir`, hidden ones included, "." and ".."
// excluded, in the order the file system returns them; nothing when `dir`
// cannot be listed.
std::optional<std::vector<std::string>> ListDirectory(const std::string& dir);

}  // namespace velmorant
