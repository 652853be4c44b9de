// Another process's argument vector, as the kernel keeps it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace velmorant::platform {

// The raw argument record of `pid`: each argument followed by a NUL byte,
// argv[0] first. Empty for a process that has none left (a zombie); nothing
// when the record cannot be read.
std::optional<std::string> ProcessArgumentBytes(pid_t pid);

// The effective user id `pid` runs as; nothing when it cannot be read.
std::optional<uid_t> ProcessOwner(pid_t pid);

// A path that names this process's own executable file for an exec,
// whatever has become of the path it was started by.
const char* OwnExecutableFile();

// The absolute path of this process's own executable, as the kernel names it.
std::optional<std::string> OwnExecutablePath();

}  // namespace velmorant::platform
