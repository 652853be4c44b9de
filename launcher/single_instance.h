// One running instance per bundle: the lock file and the hand-off to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_lock.h"
#include "launcher/launch.h"

namespace velmorant {

// PROFILE_DIR + "/.launcher.lock".
std::string LockFilePath(const Config& config);

// A lock record: UTF-8, surrounding white space allowed, a signed 32-bit number.
std::optional<int32_t> ParseLockRecord(std::string_view bytes);

// The NUL-separated argument record of a process, invalid UTF-8 replaced by U+FFFD.
std::vector<std::string> DecodeCmdline(std::string_view bytes);

// The argument list of `pid`, argv[0] first; nothing when it cannot be read.
std::optional<std::vector<std::string>> processArguments(pid_t pid);

bool isThisAppRunning(pid_t pid, const Launch& launch);

// True: no running instance, this launcher is now the record, and `claim`
// holds the bundle until the browser's record replaces ours (LaunchBrowser
// lets go of it then), so a launcher that waited finds a record it can
// trust. False: another instance of this bundle is running; the lock file is
// left untouched.
bool acquireLock(const Launch& launch, std::unique_ptr<PrivateFileLock>& claim);

// Removes the lock record while it still names `pid`, under the claim, so
// that a launcher that has meanwhile recorded a browser of its own keeps it.
void ForgetRecord(const Config& config, pid_t pid);

// Opens the requested account's window and/or brings the instance to the
// front, then ends the process with status 0.
[[noreturn]] void HandOff(const Launch& launch);

}  // namespace velmorant
