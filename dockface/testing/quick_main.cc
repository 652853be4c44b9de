// dockface with a tenth of the shipped waits between passes, for tests that
// follow the whole schedule.
#include "dockface/dockface.h"

namespace {
constexpr double kReapplyDelays[] = {0.3, 0.8, 1.5};
}

int main(int argc, char** argv) { return velmorant::RunDockface(argc, argv, kReapplyDelays); }
