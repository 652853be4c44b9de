// Running other programs from the launcher: no shell, no search path.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmorant {

// Runs `tool` with `args` (the tool path is also argument 0) in an empty
// environment and waits for it. A tool that cannot be started is skipped
// silently; the exit status is never read.
void runAndWait(const std::string& tool, const std::vector<std::string>& args);

// Starts `program` with `args` in an empty environment without waiting. The
// result is ignored; the pid is stored when `pid` is given and the start worked.
void startInBackground(const std::string& program, const std::vector<std::string>& args,
                       pid_t* pid = nullptr);

}  // namespace velmorant
