// dockface PID icon-path [display-name]: passes at once and after 3, 8 and 15
// seconds.
#include "dockface/dockface.h"

namespace {
constexpr double kReapplyDelays[] = {3.0, 8.0, 15.0};
}

int main(int argc, char** argv) { return velmorant::RunDockface(argc, argv, kReapplyDelays); }
