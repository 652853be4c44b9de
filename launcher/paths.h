// Paths derived from the launcher's own executable path. Plain string work:
// nothing is normalised or resolved, and nothing needs to exist.
#pragma once

#include <string>
#include <string_view>

#include "launcher/config.h"

namespace velmorant {

struct Paths {
  std::string argv0;         // as the process received it
  std::string execDir;       // bundle's Contents/MacOS
  std::string resourcesDir;  // bundle's Contents/Resources
  std::string chromeBinSymlink;
  std::string chromeBinPath;
  std::string dockfacePath;
  std::string iconPath;
};

// `path` without its last component ("/" for a path directly under the root).
std::string ParentPath(std::string_view path);
// `dir` + "/" + `name`, without doubling a trailing "/".
std::string JoinPath(std::string_view dir, std::string_view name);

// The last component of `path` (all of it without a "/").
std::string BaseName(std::string_view path);

// The process's working directory ("/" when it cannot be found).
std::string CurrentDirectory();

// argv[0] made absolute against `cwd` when it is relative.
std::string AbsoluteArgv0(std::string_view argv0, std::string_view cwd);

// parent of parent of argv[0], then "Resources/launcher.json".
std::string LauncherConfigPath(std::string_view absoluteArgv0);

Paths DerivePaths(std::string_view rawArgv0, std::string_view absoluteArgv0, const Config& config);

// The inner browser app: resourcesDir + "/" + APP_NAME + ".app".
std::string InnerAppPath(const Paths& paths, const Config& config);

}  // namespace velmorant
