/*
 * Builds one spawn request for both entry points, which differ only in what follows a successful
 * start: waiting for the child, or handing back its pid.
 */
#include "launcher/process.h"

#include "common/spawn.h"

namespace velmorant {
namespace {

SpawnRequest Request(const std::string& program, const std::vector<std::string>& args) {
  SpawnRequest r;
  r.path = program;
  r.argv.reserve(args.size() + 1);
  r.argv.push_back(program);
  r.argv.insert(r.argv.end(), args.begin(), args.end());
  r.environment = ChildEnvironment::kEmpty;
  return r;
}

}  // namespace

void runAndWait(const std::string& tool, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (Spawn(Request(tool, args), &pid) == 0) WaitForExit(pid);
}

void startInBackground(const std::string& program, const std::vector<std::string>& args,
                       pid_t* pid) {
  pid_t child = 0;
  // On a failed start *pid keeps the caller's old value.
  if (Spawn(Request(program, args), &child) == 0 && pid) *pid = child;
}

}  // namespace velmorant
