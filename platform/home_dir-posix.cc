/*
 * Takes $HOME only when it begins with a slash, so an empty or relative value falls through to the
 * password entry of the real user id.
 */
#include "platform/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmorant::platform {

std::string HomeDirectory() {
  const char* env = std::getenv("HOME");
  if (env && env[0] == '/') return env;
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir)
    return result->pw_dir;
  return {};
}

}  // namespace velmorant::platform
