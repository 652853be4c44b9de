// Descriptors 0 to 2 as every program expects to find them.
#pragma once

namespace velmorant {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, as
// daemons do. A program started with one of them closed would otherwise get
// it back from its next open: a lock or a file taken for standard input,
// handed to every child, or replaced when output is silenced.
void OpenMissingStandardStreams();

// Points standard output and error at `fd`, or at /dev/null when `fd` is -1.
// False when /dev/null cannot be opened or a dup2 fails; the streams are then
// left as they were or partly moved.
bool RedirectStandardOutput(int fd = -1);

}  // namespace velmorant
