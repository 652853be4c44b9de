// The small processes that outlive the launcher and watch the browser.
#pragma once

#include <sys/types.h>

#include "launcher/launch_context.h"

namespace velmorant {

void startWatchers(const Launch& launch, pid_t myPid);

}  // namespace velmorant
