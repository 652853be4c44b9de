/*
 * Registers a small shell script as the default handler for web addresses and reads back what it
 * wrote. The constructor creates the script, its desktop entry and the default list; a process
 * started with Environment() then finds them through the XDG directories. Each start appends its
 * address to one file but replaces the saved environment in another, so Opened() gives the history
 * and LastEnvironment() only the latest start.
 */
#include "tests/support/default_browser.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_support.h"

namespace velmorant::testing {

RecordingDefaultBrowser::RecordingDefaultBrowser(const std::string& dir)
    : RecordingDefaultBrowser(dir, dir + "/config", dir + "/data") {}

RecordingDefaultBrowser::RecordingDefaultBrowser(const std::string& dir, const std::string& configHome,
                                                 const std::string& dataHome)
    : dir_(dir), configHome_(configHome), dataHome_(dataHome) {
  std::filesystem::create_directories(dataHome + "/applications");
  std::filesystem::create_directories(configHome);
  // This path is placed in single quotes in the script and unquoted in the Exec line, so dir must
  // contain neither single quotes nor spaces.
  const std::string program = dir + "/record-browser";
  // The environment first: once the address is down, a test may read both.
  WriteFile(program,
            "#!/bin/sh\n"
            "env > '" + dir + "/environment'\n"
            "printf '%s\\n' \"$1\" >> '" + dir + "/opened'\n");
  ::chmod(program.c_str(), 0755);
  // The opener replaces %u with the address, which the script receives as $1.
  WriteFile(dataHome + "/applications/record-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + program +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  WriteFile(configHome + "/mimeapps.list",
            "[Default Applications]\n"
            "x-scheme-handler/http=record-browser.desktop\n"
            "x-scheme-handler/https=record-browser.desktop\n");
}

std::map<std::string, std::string> RecordingDefaultBrowser::Environment() const {
  return {{"XDG_CONFIG_HOME", configHome_},
          {"XDG_DATA_HOME", dataHome_},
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
