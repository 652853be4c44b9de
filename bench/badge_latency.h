// Badge latency: from the page's title change to the LauncherEntry update on
// the session bus that carries its count.
#pragma once

#include "bench/harness.h"

namespace velmorant::bench {

void BadgeLatency(const Settings& s, Report& report);

}  // namespace velmorant::bench
