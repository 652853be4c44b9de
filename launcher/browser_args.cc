#include "launcher/browser_args.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/path_trust.h"
#include "common/profile_layout.h"
#include "launcher/open_page.h"

namespace velmorant {
namespace {

constexpr std::array<std::string_view, 4> PASSTHROUGH_PREFIXES = {
    "--remote-debugging-port=", "--remote-debugging-address=", "--window-position=",
    "--window-size="};
constexpr std::array<std::string_view, 2> HEADLESS_SWITCHES = {"--headless=new", "--headless"};
constexpr std::array<std::string_view, 3> PASSTHROUGH_EXACT = {
    HEADLESS_SWITCHES[0], HEADLESS_SWITCHES[1], "--no-startup-window"};

// The "url" of the first service when the space start page is on.
const std::string* SpaceUrl(const Config& c) {
  if (!c.ENABLE_SPACE || c.SPACE_SERVICES.empty()) return nullptr;
  auto it = c.SPACE_SERVICES.front().find("url");
  return it == c.SPACE_SERVICES.front().end() ? nullptr : &it->second;
}

// Appends `page` unless it would be read as a switch.
// An extension runs with the app's pages and cookies: one whose directory
// another account may write or replace is not loaded, and a "," would split
// the switch into directories nobody configured.
bool UsableExtension(const std::string& dir, const LaunchLog* log) {
  std::string why;
  if (dir.find(',') != std::string::npos) {
    why = "は「,」を含むので読み込みません";
  } else if (std::optional<std::string> entry = ForeignControlledEntry(dir)) {
    why = "は、ほかのユーザーが置き換えられる「" + *entry + "」を通るので読み込みません";
  } else {
    return true;
  }
  if (log) log->logLaunch("拡張機能のフォルダ「" + dir + "」" + why);
  return false;
}

void AppendPage(const std::string& page, const LaunchLog* log, std::vector<std::string>& args) {
  if (IsUsableStartPage(page)) {
    args.push_back(page);
  } else if (log) {
    log->logLaunch("開始ページ「" + page + "」は「-」で始まるので、ブラウザに渡しません");
  }
}

void AppendStartPages(const BrowserArgsInput& in, std::vector<std::string>& args) {
  const Config& c = in.config;
  const bool isDefault = in.launchAccount == profile::kDefaultAccount;
  // Background mode opens no window; an app window with a session to restore
  // leaves the restoring to the browser.
  if (in.options.NO_STARTUP_WINDOW) return;
  // An address the app was asked to open comes up whatever is restored.
  if (in.options.OPEN_ARGUMENT) {
    if (std::optional<std::string> page = PageToOpen(c, *in.options.OPEN_ARGUMENT)) {
      args.push_back(c.IS_APP_MODE ? "--app=" + *page : *page);
      return;
    }
  }
  if (c.IS_APP_MODE && in.hasExistingSession) return;
  if (c.IS_APP_MODE) {
    args.push_back("--app=" + c.HOME_URL);
    return;
  }
  // The space start page only on a fresh session; a restored one keeps its tabs.
  if (const std::string* url = SpaceUrl(c)) {
    if (!in.hasExistingSession) AppendPage(*url, in.log, args);
    return;
  }
  // Another account's window always opens on the home page.
  if (!isDefault) {
    AppendPage(c.HOME_URL, in.log, args);
    return;
  }
  // The default account: home page and quick-setup pages, unless tabs are off
  // or the session brings its own.
  if (!c.ENABLE_TABS || in.hasExistingSession) return;
  AppendPage(c.HOME_URL, in.log, args);
  for (const std::string& url : c.QUICK_SETUP_URLS) AppendPage(url, in.log, args);
}

bool Forwarded(std::string_view arg, bool remoteControl) {
  if (!remoteControl && arg.starts_with("--remote-debugging")) return false;
  for (std::string_view e : PASSTHROUGH_EXACT)
    if (arg == e) return true;
  for (std::string_view p : PASSTHROUGH_PREFIXES)
    if (arg.starts_with(p)) return true;
  return false;
}

}  // namespace

bool RequestsHeadless(const std::vector<std::string>& launcherArgs) {
  for (size_t i = 1; i < launcherArgs.size(); ++i)
    for (std::string_view s : HEADLESS_SWITCHES)
      if (launcherArgs[i] == s) return true;
  return false;
}

bool IsUsableStartPage(std::string_view page) { return !page.starts_with('-'); }

std::vector<std::string> startPageArgs(const Config& c, const LaunchLog* log,
                                       const std::optional<std::string>& page) {
  if (page) return {c.IS_APP_MODE ? "--app=" + *page : *page};
  if (c.IS_APP_MODE) return {"--app=" + c.HOME_URL};
  const std::string* url = SpaceUrl(c);
  std::vector<std::string> out;
  AppendPage(url ? *url : c.HOME_URL, log, out);
  return out;
}

std::vector<std::string> BuildChromeArgs(const BrowserArgsInput& in) {
  const Config& c = in.config;
  std::vector<std::string> args{in.chromeBinPath};
  AppendStartPages(in, args);
  args.push_back("--no-sandbox");
  if (c.NEEDS_TEST_TYPE) args.push_back("--test-type");
  args.push_back("--disable-features=MacAppCodeSignClone");
  args.push_back("--disable-backgrounding-occluded-windows");
  args.push_back("--disable-renderer-backgrounding");
  args.push_back("--disable-background-timer-throttling");
  args.push_back("--disable-background-mode");
  args.push_back("--user-data-dir=" + c.PROFILE_DIR);
  args.push_back("--profile-directory=" + in.launchAccount);
  args.push_back("--no-first-run");
  args.push_back("--no-default-browser-check");
  args.push_back("--disable-session-crashed-bubble");

  bool portGiven = false;
  for (size_t i = 1; i < in.launcherArgs.size(); ++i) {
    const std::string& a = in.launcherArgs[i];
    if (std::string_view(a).starts_with("--remote-debugging-port=")) portGiven = true;
    if (Forwarded(a, c.ENABLE_REMOTE_CONTROL)) args.push_back(a);
  }
  if (c.ENABLE_REMOTE_CONTROL) {
    if (!portGiven) args.push_back("--remote-debugging-port=0");
    args.push_back("--disable-blink-features=AutomationControlled");
  }
  if (c.ENABLE_INCOGNITO) args.push_back("--incognito");
  if (c.USER_AGENT) args.push_back("--user-agent=" + *c.USER_AGENT);
  if (c.HAS_EXTENSIONS) {
    std::string joined = "--load-extension=";
    bool first = true;
    for (const std::string& rel : c.EXTENSION_REL_PATHS) {
      std::string dir = c.PROFILE_DIR + "/" + rel;
      if (!UsableExtension(dir, in.log)) continue;
      if (!first) joined += ',';
      joined += dir;
      first = false;
    }
    args.push_back(std::move(joined));
  }
  return args;
}

}  // namespace velmorant
