// Publishing a badge count: the preference the Dock tile plug-in reads, then
// the notification that wakes it. countwire and the badge host share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/badge_protocol.h"

namespace velmorant::badge {

// The count is stored, announced, and the Dock host started if none runs: it
// reads every stored count as it starts, so it shows a count announced before
// it was there. A count that cannot be stored or posted is picked up, or not,
// by the plug-in's next poll. A domain file that cannot be read whole is the
// exception: it is left alone rather than replaced by the count alone, nothing
// is posted, and its path is returned, as no badge can follow until someone
// mends it.
std::optional<std::string> PublishCount(const std::string& bundleId, int64_t count);

}  // namespace velmorant::badge
