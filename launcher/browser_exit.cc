#include "launcher/browser_exit.h"

#include <array>
#include <vector>

#include "common/utf8.h"
#include "launcher/browser_log.h"
#include "launcher/single_instance.h"
#include "platform/process_handle.h"
#include "platform/system_log.h"

namespace velmorant {
namespace {

// What Chromium, GTK and Xlib say when the display cannot be reached:
// nothing there, or no right to use it (a stale XAUTHORITY).
constexpr std::array<std::string_view, 6> kDisplayFailures = {
    "Missing X server",   "Authorization required", "Invalid MIT-MAGIC-COOKIE",
    "cannot open display", "Can't open display",    "Failed to connect to Wayland display"};

// Room for a line in one launch-log line.
constexpr size_t kWordsLimit = 300;

// One output line as log text: Chromium's "[pid:tid:time:LEVEL:file:line] "
// dropped, control characters blanked, ill-formed UTF-8 replaced, cut short.
std::string AsLogText(std::string_view line) {
  if (line.starts_with('[')) {
    const size_t end = line.find("] ");
    if (end != std::string_view::npos) line.remove_prefix(end + 2);
  }
  std::string text = ReplaceInvalidUtf8(line);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (text.size() > kWordsLimit) {
    size_t cut = kWordsLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "…";
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool IsDisplayFailure(std::string_view line) {
  for (std::string_view failure : kDisplayFailures)
    if (line.find(failure) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<std::string> EarlyExitMessage(pid_t browser, std::string_view output,
                                            std::string_view logPath) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < output.size();) {
    size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(pos, end - pos);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) lines.push_back(line);
    pos = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  const std::string pid = std::to_string(browser);
  const std::string where = "（ブラウザの出力: " + std::string(logPath) + "）";
  for (std::string_view line : lines)
    if (IsDisplayFailure(line))
      return "ブラウザ（" + pid + "）はディスプレイにつなげずに終わりました: " + AsLogText(line) +
             "。デスクトップのセッションから開くか、DISPLAY と XAUTHORITY を確かめてください" +
             where;
  return "ブラウザ（" + pid + "）は起動してすぐに終わりました: " + AsLogText(lines.back()) + where;
}

void ReportEarlyExit(const Launch& launch, pid_t browser, int exited, const std::string& logPath,
                     long long outputStart, std::chrono::milliseconds window) {
  if (!platform::WaitForProcessEnd(exited, window)) return;
  const std::optional<std::string> message =
      EarlyExitMessage(browser, ReadBrowserOutput(logPath, outputStart), logPath);
  if (!message) return;
  // The record names a browser that is gone; the next click starts afresh.
  ForgetRecord(launch.config, browser);
  platform::SystemLog(launch.log.execName(), "Velmorant: " + *message);
  launch.log.logLaunch(*message);
}

}  // namespace velmorant
