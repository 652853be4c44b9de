// Publishing a badge count: the preference the Dock tile plug-in reads, then
// the notification that wakes it. countwire and the badge host share it.
#pragma once

#include <cstdint>
#include <string>

namespace velmorant::badge {

// Outcomes are not examined: a count that cannot be stored or posted is
// picked up, or not, by the plug-in's next poll.
void PublishCount(const std::string& bundleId, int64_t count);

}  // namespace velmorant::badge
