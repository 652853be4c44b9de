// The bundle's main executable: one pass through the launch phases, then exit.
#include "launcher/launch_sequence.h"

int main(int argc, char** argv) { return velmorant::RunLaunch(argc, argv); }
