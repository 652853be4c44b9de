// Paths derived from the launcher's own executable path. Plain string work:
// nothing is normalised or resolved, and nothing needs to exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bundle_config/config.h"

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

// argv[0] made absolute against `cwd` when it is relative, without its "."
// components (otherwise "./X" run inside Contents/MacOS would take
// "Contents/MacOS/." for the bundle's Contents directory).
std::string AbsoluteArgv0(std::string_view argv0, std::string_view cwd);

// The launcher's own executable path. An argv[0] without "/" came through a
// PATH search and says nothing about the current directory, so the kernel's
// `selfExe` is taken instead; nothing when that is unknown too.
std::optional<std::string> LauncherExecutable(std::string_view argv0, std::string_view cwd,
                                              const std::optional<std::string>& selfExe);

// parent of parent of argv[0], then "Resources/launcher.json".
std::string LauncherConfigPath(std::string_view absoluteArgv0);

Paths DerivePaths(std::string_view rawArgv0, std::string_view absoluteArgv0, const Config& config);

// The inner browser app: resourcesDir + "/" + APP_NAME + ".app".
std::string InnerAppPath(const Paths& paths, const Config& config);

}  // namespace velmorant
