/*
 * Runs dbus-monitor as a child process that writes to a log file, and extracts signals from its
 * text with regular expressions. A test should wait for Ready before causing signals, because
 * earlier ones may be missed. The two parsers keep no link to the monitor: they work on whatever
 * text they are given, usually a snapshot from Text().
 */
#include "tests/support/bus_monitor.h"

#include <signal.h>

#include <regex>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

std::string RegexQuote(const std::string& text) {
  // Puts a backslash before each special character, so "a.b" becomes "a\.b" and its dot no longer
  // matches any character.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

}  // namespace

BusMonitor::BusMonitor(const std::string& address, const std::string& interface,
                       const std::string& log)
    : log_(log) {
  RunOptions options;
  options.outFile = log;
  pid_ = Start({"/usr/bin/dbus-monitor", "--address", address,
                "type='signal',interface='" + interface + "'"},
               options);
}

BusMonitor::~BusMonitor() {
  // If the start failed, kill with 0 or -1 would reach a process group or every process the caller
  // may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  WaitForExitWithin(pid_, std::chrono::seconds(10));
}

bool BusMonitor::Ready(std::chrono::milliseconds deadline) const {
  return pid_ > 0 &&
         WaitUntil([&] { return Text().find("member=NameLost") != std::string::npos; }, deadline);
}

std::string BusMonitor::Text() const { return ReadFile(log_); }

std::vector<LauncherUpdate> LauncherUpdates(const std::string& monitorText) {
  // Matches only when "count" comes directly before "count-visible" at the head of the array.
  // Values stay text: int64 3 and boolean true give "3" and "true".
  static const std::regex update(
      "member=Update\n"
      "\\s*string \"([^\"]*)\"\n"
      "\\s*array \\[\n"
      "\\s*dict entry\\(\n\\s*string \"count\"\n\\s*variant\\s+int64 (-?\\d+)\n\\s*\\)\n"
      "\\s*dict entry\\(\n\\s*string \"count-visible\"\n\\s*variant\\s+boolean (\\w+)\n");
  std::vector<LauncherUpdate> out;
  for (std::sregex_iterator it(monitorText.begin(), monitorText.end(), update), end; it != end;
       ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
  return out;
}

std::vector<int64_t> NotifiedCounts(const std::string& monitorText, const std::string& name) {
  // Built per call because the name is part of it. A notification whose first entry is not an
  // int64 "count" is left out.
  const std::regex notification(
      "member=Notification\n"
      "\\s*string \"" + RegexQuote(name) + "\"\n"
      "\\s*array \\[\n"
      "\\s*dict entry\\(\n\\s*string \"count\"\n\\s*variant\\s+int64 (-?\\d+)\n");
  std::vector<int64_t> out;
  for (std::sregex_iterator it(monitorText.begin(), monitorText.end(), notification), end;
       it != end; ++it)
    out.push_back(std::stoll((*it)[1]));
  return out;
}

}  // namespace velmorant::testing
