#include "launcher/paths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velmorant {

std::string ParentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string AbsoluteArgv0(std::string_view argv0, std::string_view cwd) {
  if (!argv0.empty() && argv0.front() == '/') return std::string(argv0);
  return JoinPath(cwd, argv0);
}

std::string LauncherConfigPath(std::string_view absoluteArgv0) {
  return JoinPath(ParentPath(ParentPath(absoluteArgv0)), "Resources/launcher.json");
}

Paths DerivePaths(std::string_view rawArgv0, std::string_view absoluteArgv0, const Config& config) {
  Paths p;
  p.argv0 = std::string(rawArgv0);
  p.execDir = ParentPath(absoluteArgv0);
  p.resourcesDir = JoinPath(ParentPath(p.execDir), "Resources");
  p.chromeBinSymlink = JoinPath(JoinPath(p.resourcesDir, config.APP_NAME + ".app"),
                                "Contents/MacOS/" + config.CHROME_BINARY_NAME);
  p.chromeBinPath = p.chromeBinSymlink;
  p.dockfacePath = JoinPath(p.resourcesDir, "dockface");
  p.iconPath = JoinPath(p.resourcesDir, "icon.icns");
  return p;
}

std::string InnerAppPath(const Paths& paths, const Config& config) {
  return JoinPath(paths.resourcesDir, config.APP_NAME + ".app");
}

}  // namespace velmorant
