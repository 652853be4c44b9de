// A default browser for tests: a desktop entry for http and https in a
// temporary XDG data directory, made the default in its mimeapps.list, whose
// program writes down each address it is given. xdg-open (generic, no
// desktop named) and GIO both find it through Environment().
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmorant::testing {

class RecordingDefaultBrowser {
 public:
  // Everything lives under `dir`, which must exist.
  explicit RecordingDefaultBrowser(const std::string& dir);
  // The entry and the default go into the given XDG directories (a home's
  // ~/.config and ~/.local/share), the program and its records under `dir`.
  RecordingDefaultBrowser(const std::string& dir, const std::string& configHome,
                          const std::string& dataHome);

  // XDG_CONFIG_HOME, XDG_DATA_HOME, and XDG_CURRENT_DESKTOP unset (an empty
  // value, for the process helpers).
  std::map<std::string, std::string> Environment() const;

  // The addresses opened so far, in order.
  std::vector<std::string> Opened() const;

  // The environment of the last start, "NAME=value" lines.
  std::string LastEnvironment() const;

 private:
  std::string dir_;
  std::string configHome_;
  std::string dataHome_;
};

}  // namespace velmorant::testing
