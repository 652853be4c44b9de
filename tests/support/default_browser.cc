#include "tests/support/default_browser.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_support.h"

namespace velmorant::testing {

RecordingDefaultBrowser::RecordingDefaultBrowser(const std::string& dir) : dir_(dir) {
  std::filesystem::create_directories(dir + "/data/applications");
  std::filesystem::create_directories(dir + "/config");
  const std::string program = dir + "/record-browser";
  // The environment first: once the address is down, a test may read both.
  WriteFile(program,
            "#!/bin/sh\n"
            "env > '" + dir + "/environment'\n"
            "printf '%s\\n' \"$1\" >> '" + dir + "/opened'\n");
  ::chmod(program.c_str(), 0755);
  WriteFile(dir + "/data/applications/record-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + program +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  WriteFile(dir + "/config/mimeapps.list",
            "[Default Applications]\n"
            "x-scheme-handler/http=record-browser.desktop\n"
            "x-scheme-handler/https=record-browser.desktop\n");
}

std::map<std::string, std::string> RecordingDefaultBrowser::Environment() const {
  return {{"XDG_CONFIG_HOME", dir_ + "/config"},
          {"XDG_DATA_HOME", dir_ + "/data"},
          {"XDG_CURRENT_DESKTOP", ""}};
}

std::vector<std::string> RecordingDefaultBrowser::Opened() const {
  std::vector<std::string> out;
  std::istringstream lines(ReadFile(dir_ + "/opened"));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

std::string RecordingDefaultBrowser::LastEnvironment() const {
  return ReadFile(dir_ + "/environment");
}

}  // namespace velmorant::testing
