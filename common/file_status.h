// What a path names right now, following links.
#pragma once

#include <string>

namespace velmorant {

// Whether something is at `path`; a link whose target is gone counts as absent.
bool PathExists(const std::string& path);

// Whether `path` is a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace velmorant
