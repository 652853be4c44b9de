// Whole-file reads and crash-safe replacement of files that other processes read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

// Replaces `path` with `data` so that a reader sees either the previous file or
// the complete new one, even across a crash: the bytes go to a temporary file in
// the same directory, are fsync'ed, then renamed over the target. An existing
// target keeps its permission bits; a new one gets 0666 minus the umask.
// Returns false, leaving the target untouched, when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view data);

// The whole content of a regular file (or what a link to one names), or nothing
// when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace velmorant
