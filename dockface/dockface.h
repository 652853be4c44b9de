// The dockface program, with its waits between passes as a parameter.
#pragma once

#include <span>

namespace velmorant {

// Runs dockface on its command line: one pass at once, then one after each
// of `reapplyDelays` (seconds) while the process lives. Returns the exit status.
int RunDockface(int argc, char** argv, std::span<const double> reapplyDelays);

}  // namespace velmorant
