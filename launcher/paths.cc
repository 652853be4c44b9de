/*
 * Works out where the bundle's files lie from the path the launcher was started by.
 * LauncherExecutable picks that path, using AbsoluteArgv0 when argv[0] has a slash;
 * LauncherConfigPath and DerivePaths then climb from it with ParentPath and descend with JoinPath.
 * The configuration is found before DerivePaths can run, since the names inside the bundle come
 * from it.
 */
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
  // ERANGE means that the buffer is too small, so it doubles from 4096 until the path fits.
  // Another error ends the loop with "/".
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Empty components go as well as ".", so "/abs//Contents/./MacOS/X" becomes
// "/abs/Contents/MacOS/X". A ".." is kept and counts as a component for ParentPath.
std::string AbsoluteArgv0(std::string_view argv0, std::string_view cwd) {
  const std::string joined =
      !argv0.empty() && argv0.front() == '/' ? std::string(argv0) : JoinPath(cwd, argv0);
  std::string out;
  size_t pos = 0;
  while (pos < joined.size()) {
    size_t slash = joined.find('/', pos);
    // The last component has no slash after it; taking the end of the string instead lets it be
    // appended and then ends the loop.
    if (slash == std::string::npos) slash = joined.size();
    const std::string_view part = std::string_view(joined).substr(pos, slash - pos);
    if (!part.empty() && part != ".") {
      out.push_back('/');
      out.append(part);
    }
    pos = slash + 1;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> LauncherExecutable(std::string_view argv0, std::string_view cwd,
                                              const std::optional<std::string>& selfExe) {
  if (argv0.find('/') != std::string_view::npos) return AbsoluteArgv0(argv0, cwd);
  // The path must be absolute, because the functions that follow climb it without looking at a
  // working directory.
  if (!selfExe || selfExe->empty() || selfExe->front() != '/') return std::nullopt;
  return *selfExe;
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
