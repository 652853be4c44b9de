// Activation until DevTools lists the app page: the launcher against Chromium
// started directly with the launcher's arguments.
#include "bench/subjects.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/first_page.h"
#include "common/atomic_file.h"
#include "common/percent_encode.h"
#include "common/profile_layout.h"
#include "common/shell_quote.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::bench {
namespace fs = std::filesystem;
namespace layout = ::velmorant::profile;
namespace {

// A file: URL for `path`, every byte outside the unreserved set and "/"
// percent-encoded.
std::string FileUrl(const std::string& path) { return "file://" + PercentEncode(path, "/"); }

// The argument vector the launcher of `executable` starts its browser with,
// read by putting a recorder in place of the inner browser executable for
// one launch.
std::vector<std::string> BrowserArguments(const std::string& executable, const std::string& inner,
                                          const std::vector<std::string>& env,
                                          const std::string& scratch) {
  const std::string record = scratch + "/browser-arguments";
  const std::string saved = inner + ".saved";
  fs::remove(record);
  fs::rename(inner, saved);
  const std::string recorder = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > " +
                               ShellQuote(record + ".part") + " && mv " +
                               ShellQuote(record + ".part") + " " + ShellQuote(record) + "\n";
  WriteFileAtomically(inner, recorder);
  fs::permissions(inner, fs::perms(0755));
  const RunResult r = Run({{executable}, env});
  std::string text;
  for (int i = 0; i < 1000 && r.status == 0; ++i) {
    if (auto got = ReadWholeFile(record)) {
      text = *got;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EndStragglers(keep);
  fs::rename(saved, inner);
  return testing::SplitNul(text);
}

// What a browser leaves in its profile that names the running instance.
void RemoveInstanceFiles(const std::string& profile) {
  for (const char* name : layout::kSingletonEntries) fs::remove(profile + "/" + name);
  for (const char* name : {layout::kDevToolsPortFile, layout::kLockFile})
    fs::remove(profile + "/" + name);
}

// `to` replaced by a copy of `from`, links copied as links.
void ReplaceTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Runs `browser` on an empty `profile` until it lists a page, shuts it down as
// a user would and keeps what it left in `into`. False when no page came.
bool MakeFirstRunProfile(const Command& browser, const std::string& profile,
                         const std::string& into) {
  fs::remove_all(profile);
  if (UntilFirstPage(browser, profile, 120).status != 0) return false;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (pid_t pid : testing::ChildProcesses())
    if (!keep.count(pid)) ::kill(pid, SIGTERM);
  // A clean exit removes the singleton link last.
  for (int i = 0; i < 200 && fs::is_symlink(profile + "/" + layout::kSingletonLock); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EndStragglers(keep);
  ReplaceTree(profile, into);
  RemoveInstanceFiles(into);
  return true;
}

// The comparison itself, on the X server `display`; what went wrong, or
// nothing when the row was added.
std::string CompareBrowserLaunch(const Settings& s, const std::string& display, const Service& bus,
                                 Report& report) {
  const std::string dir = s.scratch + "/browser";
  const std::string profile = dir + "/profile";
  const std::string name = "Browser Bench";
  fs::create_directories(dir);
  WriteFileAtomically(dir + "/launcher.json", "{\"ENABLE_REMOTE_CONTROL\": true}\n");
  const auto env =
      With(With(BaseEnv(s), "DISPLAY=" + display), "DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  const RunResult made =
      Run({{Python(), s.sourceDir + "/bundletool/make-bundle", "--config", dir + "/launcher.json",
            "--name", name, "--url", FileUrl(s.sourceDir + "/tools/demo-site/index.html"), "--icon",
            s.sourceDir + "/tools/demo-site/icon.png", "--browser", testing::kChromium, "--bin-dir", s.bin(),
            "--out-dir", dir, "--profile-dir", profile, "--bundle-id",
            "com.velmorant.bench.browser", "--force"},
           BaseEnv(s)});
  if (made.status != 0) return "make-bundle failed";
  const std::string executable = dir + "/" + name + ".app/Contents/MacOS/" + name;
  const std::string inner =
      dir + "/" + name + ".app/Contents/Resources/" + name + ".app/Contents/MacOS/chromium";
  const std::vector<std::string> argv = BrowserArguments(executable, inner, env, s.scratch);
  if (argv.empty() || argv[0] != inner) return "could not read the browser's arguments";
  const Command direct{argv, env};

  Progress("browser launch: first run to make the profile");
  const std::string firstRun = s.scratch + "/browser-first-run";
  if (!MakeFirstRunProfile(direct, profile, firstRun)) return "the first run listed no page";

  const auto restore = [&] {
    ReplaceTree(firstRun, profile);
    Sync();
  };
  constexpr int kDeadlineSeconds = 60;
  Side launcher{restore, nullptr,
                [&](int) { return UntilFirstPage({{executable}, env}, profile, kDeadlineSeconds); }};
  Side browser{restore, nullptr,
               [&](int) { return UntilFirstPage(direct, profile, kDeadlineSeconds); }};
  auto [ours, theirs] = Interleave(s, launcher, browser);
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({"browser launch: activation until DevTools lists the app page (Chromium, Xvfb)",
              Status(ours, Millis(ours.medianMs())),
              "Chromium started directly with the launcher's arguments",
              Status(theirs, Millis(theirs.medianMs())), Times(ratio), "≤ 1.05×",
              ratio <= 1.05 && ours.failures == 0 && theirs.failures == 0 ? "yes" : "no"});
  report.Note("browser launch: both sides start the bundle's inner browser executable (the exec "
              "wrapper around " + std::string(testing::kChromium) + ") on a copy of the same first-run "
              "profile; the page list is polled every 5 ms.");
  if (!s.keep) fs::remove_all(dir);
  return "";
}

}  // namespace

// Time until DevTools lists the app page: the bundle's launcher started as a
// desktop starts it, against the inner browser started directly with the
// argument vector the launcher gives it. Both start on the same profile, a
// copy of one a first run left behind, under a private X server and bus.
void BrowserLaunch(const Settings& s, const Service& bus, Report& report) {
  Progress("browser launch (Chromium, until DevTools lists the page)");
  std::string error;
  if (!fs::exists(testing::kChromium)) {
    error = "no " + std::string(testing::kChromium);
  } else if (const Service x = StartXvfb(); x.pid < 0) {
    error = "no X server";
  } else {
    keep.insert(x.pid);
    error = CompareBrowserLaunch(s, x.address, bus, report);
    Stop(x);
    keep.erase(x.pid);
    EndStragglers(keep);
  }
  if (!error.empty()) report.Add({"browser launch", error, "", "", "", "≤ 1.05×", "no"});
}

}  // namespace velmorant::bench
