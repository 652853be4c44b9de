// A fingerprint of the files that inner-app upkeep reads, so that a launch can
// tell in a few stat calls that the last pass left nothing to do.
#pragma once

#include <string>
#include <vector>

namespace velmorant {

// Device, inode, size, modification and change time of each of `files` (or
// that it is absent), then `appName`. Any edit of a file, a replaced file or
// a renamed app gives another text; the change time cannot be set back.
std::string UpkeepStamp(const std::vector<std::string>& files, const std::string& appName);

}  // namespace velmorant
