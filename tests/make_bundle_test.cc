// The bundle tool: the bundle it assembles, the icon conversion, the browser
// wrapper, the desktop entry and icons, the user's list of apps and their
// removal, and bad input that must leave nothing behind. It runs the checkout's
// tool on the build tree, or the installed one (VELMORANT_BUNDLE_TOOL).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/profile_layout.h"
#include "tests/support/big_endian.h"
#include "tests/support/other_account.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Entries are sorted because a directory iterator gives them in no set order. The error code turns
// a directory that cannot be opened into an empty list, so ElementsAre() holds for a missing
// directory as well as for an empty one. Hidden names are included, which lets a leftover
// temporary show up.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Both calls follow symbolic links, so a link to a program passes too. A test that needs a real
// copy has to check fs::is_symlink separately.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The entries of an ICNS container by type; empty when the container is broken.
std::map<std::string, std::string> IcnsEntries(const std::string& icns) {
  std::map<std::string, std::string> entries;
  // The container opens with four bytes of magic and a big-endian length that counts the whole
  // file, header included. A file cut short or with bytes added at the end therefore fails here,
  // before an entry is read.
  if (icns.size() < 8 || icns.compare(0, 4, "icns") != 0 || ReadBigEndian32(icns, 4) != icns.size())
    return {};
  // An entry's length counts its own 8-byte header. With a length of 108 at position 8, the data
  // is the 100 bytes from position 16 and the next entry starts at 116.
  for (size_t pos = 8; pos < icns.size();) {
    if (pos + 8 > icns.size()) return {};
    uint32_t len = ReadBigEndian32(icns, pos + 4);
    // A length under 8 would make len - 8 wrap around, and a length of 0 would keep the loop on
    // the same entry for good. The second test keeps the data inside the file.
    if (len < 8 || pos + len > icns.size()) return {};
    // If a type occurs twice, the later entry replaces the earlier one.
    entries[icns.substr(pos, 4)] = icns.substr(pos + 8, len - 8);
    pos += len;
  }
  return entries;
}

// Width and height from a PNG's IHDR; {0, 0} when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // width and height at 4 each. Checking the size first keeps both reads below inside the string.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  return {ReadBigEndian32(png, 16), ReadBigEndian32(png, 20)};
}

// A string value of an XML property list.
std::string PlistString(const std::string& xml, const std::string& key) {
  // The search takes the first match and pairs the key with the string element right after it. A
  // missing key and an empty value both give "", and XML entities come back undecoded. The key
  // goes into the pattern unescaped, so it must hold no character with a meaning in a regular
  // expression.
  std::smatch m;
  std::regex re("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
  return std::regex_search(xml, m, re) ? m[1].str() : "";
}

// Runs the tool as a separate process against a home, an output directory and an icon under the
// test's own temporary directory. Tests then judge it by exit status, output and the files it
// leaves there.
class MakeBundleTest : public ::testing::Test {
 protected:
  // The icon is square and 256 pixels wide, the size of an ic08 entry, so tests that do not care
  // about scaling get it into the bundle as it is.
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(out_);
    WriteFile(icon_, QuadrantPng(256, 256));
  }

  // Puts the tool's command, which may be more than one word, before the arguments. emplace does
  // not overwrite, so a variable given by the caller wins over the defaults here. The XDG
  // variables are set to empty, which counts as unset, so the tool falls back to directories under
  // home_ instead of those of whoever runs the tests.
  RunResult MakeBundle(std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
    const std::vector<std::string> tool = BundleToolCommand();
    args.insert(args.begin(), tool.begin(), tool.end());
    env.emplace("HOME", home_);
    env.emplace("XDG_DATA_HOME", "");
    env.emplace("XDG_CONFIG_HOME", "");
    RunOptions o;
    o.env = env;
    return velmorant::testing::Run(args, o);
  }

  // A working command line; tests replace single options.
  std::vector<std::string> Args(const std::string& name = "Café Site") {
    // Tests replace values by position: 3 is the URL, 5 the icon and 7 the output directory. Keep
    // that order when adding options. Tests also append an option that is already here and count
    // on the later one winning.
    return {"--name", name, "--url", "http://127.0.0.1:9/app.html", "--icon", icon_,
            "--out-dir", out_};
  }

  // Error messages start with the tool's name as it was run.
  std::string ErrorPrefix() const {
    return fs::path(BundleToolCommand()[0]).filename().string() + ": ";
  }

  // Holds only while XDG_DATA_HOME is empty, as MakeBundle sets it by default. A test that passes
  // its own value must work out its own path.
  std::string DesktopDir() const { return home_ + "/.local/share/applications"; }
  // Size 48, for example, gives .../hicolor/48x48/apps/<id>.png.
  std::string ThemeIcon(int size, const std::string& id) const {
    const std::string n = std::to_string(size);
    return home_ + "/.local/share/icons/hicolor/" + n + "x" + n + "/apps/" + id + ".png";
  }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  TempDir tmp_;
  const std::string home_ = tmp_ / "home";
  const std::string out_ = tmp_ / "out";
  const std::string icon_ = tmp_ / "icon.png";
};

// Checks the whole tree of one bundle from the outside in: launcher, links to the runtime,
// configuration, icon, the inner bundle that holds the browser, and the Dock plug-in. The accented
// name with a space goes through each path and property list on the way.
TEST_F(MakeBundleTest, BuildsTheBundleLayout) {
  auto args = Args();
  args.insert(args.end(), {"--bundle-id", "com.example.cafe", "--no-desktop-entry"});
  RunResult r = MakeBundle(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  const std::string app = out_ + "/Café Site.app";
  // Standard output must be the bundle's path and nothing else, so that a script can use it
  // directly.
  EXPECT_EQ(r.out, app + "\n");
  EXPECT_THAT(Listing(out_), ElementsAre("Café Site.app"));  // no temporary left over
  const std::string contents = app + "/Contents";
  const std::string resources = contents + "/Resources";

  // The launcher is the bundle's own copy (its path names the bundle, also
  // through /proc/self/exe); dockface links to the runtime's.
  ASSERT_TRUE(IsExecutableFile(contents + "/MacOS/Café Site"));
  // Needed beside the check above, which a link to the runtime's launcher would pass as well.
  EXPECT_FALSE(fs::is_symlink(contents + "/MacOS/Café Site"));
  EXPECT_EQ(ReadFile(contents + "/MacOS/Café Site"), ReadFile(RuntimeDir() + "/launcher"));
  ASSERT_TRUE(IsExecutableFile(resources + "/dockface"));
  EXPECT_EQ(fs::read_symlink(resources + "/dockface"), RuntimeDir() + "/dockface");
  // Started through the link, dockface still finds its library beside its
  // target (a loader failure would end it with 127): no arguments, status 1.
  RunResult dockface = velmorant::testing::Run({resources + "/dockface"});
  EXPECT_EQ(dockface.exitStatus, 1) << dockface.err;

  // PREFS_JSON and LOCAL_STATE_JSON are strings that hold JSON text, not nested objects, so
  // reading into them takes a second parse.
  auto config = nlohmann::json::parse(ReadFile(resources + "/launcher.json"));
  EXPECT_EQ(config["APP_NAME"], "Café Site");
  EXPECT_EQ(config["CHROME_BINARY_NAME"], "chromium");
  EXPECT_EQ(config["PROFILE_DIR"], home_ + "/.local/share/velmorant/com.example.cafe/profile");
  EXPECT_EQ(config["HOME_URL"], "http://127.0.0.1:9/app.html");
  EXPECT_EQ(config["BUNDLE_ID"], "com.example.cafe");
  // First-run files the browser can read (an empty one is a profile error).
  EXPECT_TRUE(nlohmann::json::parse(config["PREFS_JSON"].get<std::string>()).is_object());
  EXPECT_EQ(config["LOCAL_STATE_JSON"], "{}");

  auto icns = IcnsEntries(ReadFile(resources + "/icon.icns"));
  // The count is asserted first because operator[] on the map would quietly add an empty entry for
  // a missing type.
  ASSERT_EQ(icns.count("ic08"), 1u);
  EXPECT_EQ(icns["ic08"], ReadFile(icon_));  // a 256-pixel PNG goes in unchanged

  // A second bundle of the same name sits in Resources. Its program is named by CHROME_BINARY_NAME
  // and is the wrapper that starts the browser.
  const std::string inner = resources + "/Café Site.app/Contents";
  const std::string innerInfo = ReadFile(inner + "/Info.plist");
  EXPECT_EQ(PlistString(innerInfo, "CFBundleName"), "Café Site");
  EXPECT_EQ(PlistString(innerInfo, "CFBundleExecutable"), "chromium");
  // Only the beginning is fixed: the inner bundle's identifier may carry a suffix that sets it
  // apart from the outer one.
  EXPECT_THAT(PlistString(innerInfo, "CFBundleIdentifier"), StartsWith("com.example.cafe"));
  EXPECT_TRUE(IsExecutableFile(inner + "/MacOS/chromium"));
  EXPECT_TRUE(fs::is_directory(inner + "/Resources"));

  const std::string info = ReadFile(contents + "/Info.plist");
  EXPECT_EQ(PlistString(info, "CFBundleExecutable"), "Café Site");
  EXPECT_EQ(PlistString(info, "CFBundleIdentifier"), "com.example.cafe");
  // The plug-in's directory name is read from the outer Info.plist, and its program from its own,
  // so the test follows the same references a loader would instead of assuming names.
  const std::string plugin = contents + "/PlugIns/" + PlistString(info, "NSDockTilePlugIn");
  const std::string pluginInfo = ReadFile(plugin + "/Contents/Info.plist");
  EXPECT_EQ(PlistString(pluginInfo, "CFBundleIdentifier"), "com.example.cafe.docktileplugin");
  const std::string pluginExe = PlistString(pluginInfo, "CFBundleExecutable");
  // With an empty name, the paths below would point at the MacOS directory itself and the
  // comparison would say nothing.
  ASSERT_FALSE(pluginExe.empty());
  // A copy, not a link: one host process loads the plug-ins of many apps, and
  // the loader would hand out one module, with one identity, for one file.
  const std::string pluginCopy = plugin + "/Contents/MacOS/" + pluginExe;
  EXPECT_FALSE(fs::is_symlink(pluginCopy));
  // The plug-in is looked for beside the runtime's programs first, then at the top of the build
  // tree, one level above bin.
  std::string runtimePlugin = RuntimeDir() + "/VelmorantDockPlugin.docktileplugin";
  if (!Exists(runtimePlugin)) runtimePlugin = BuildDir() + "/VelmorantDockPlugin.docktileplugin";
  EXPECT_EQ(ReadFile(pluginCopy), ReadFile(runtimePlugin + "/Contents/MacOS/" + pluginExe));

  EXPECT_FALSE(Exists(DesktopDir()));
}

// Runs the wrapper with a fake browser that records its arguments, and compares the complete list.
// This covers both the quoting of the browser's path and the switches that the wrapper adds or
// drops.
TEST_F(MakeBundleTest, BrowserWrapperBecomesTheBrowser) {
  // A browser path that a careless shell line would split or expand.
  const std::string browser = tmp_ / "odd dir/it's a $browser \\ `x`";
  fs::create_directories(fs::path(browser).parent_path());
  // A real copy under the odd name is needed: the wrapper must find and start exactly this file,
  // and the recorded first argument must be this path.
  fs::copy_file(BuildDir() + "/tests/fake_browser", browser);
  fs::permissions(browser, fs::perms::owner_all);
  auto args = Args("Wrapped");
  args.insert(args.end(), {"--browser", browser, "--chrome-binary-name", "Wrapped Browser"});
  RunResult r = MakeBundle(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  const std::string wrapper =
      out_ + "/Wrapped.app/Contents/Resources/Wrapped.app/Contents/MacOS/Wrapped Browser";
  const std::string records = tmp_ / "records";
  fs::create_directories(records);
  RunOptions o;
  // The status checked below is 0, so the value 1 given here is not the fake browser's exit
  // status.
  o.env = {{"FAKE_BROWSER_DIR", records}, {"FAKE_BROWSER_EXIT", "1"}};
  // Started without waiting, because the pid is needed to find the record. The last argument is an
  // empty string, which a wrapper that passes its arguments on unquoted would lose.
  pid_t pid =
      Start({wrapper, "--app=http://x/?a=1&b=2", "--no-sandbox", "two words", "$HOME", ""}, o);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Same process: the browser records under the pid that was started.
  ASSERT_THAT(Listing(records), ElementsAre(std::to_string(pid)));
  std::vector<std::string> argv;
  std::string record = ReadFile(records + "/" + std::to_string(pid));
  // Each recorded argument ends with a NUL, so the bytes "a", NUL, NUL split into "a" and "".
  // Cutting at each NUL, and not at runs of them, is what keeps the empty argument visible.
  for (size_t start = 0, nul; (nul = record.find('\0', start)) != std::string::npos;
       start = nul + 1)
    argv.push_back(record.substr(start, nul - start));
  // The class that the desktop entry's StartupWMClass names comes first;
  // Chromium has a sandbox for everyone but root: only root keeps --no-sandbox.
  // X11 also in a Wayland session (XWayland), where only X11 keeps that class.
  std::vector<std::string> expected = {browser, "--class=com.velmorant.app.wrapped",
                                       "--ozone-platform=x11"};
  // As root, --no-sandbox appears twice: once added by the wrapper and once from the caller. For
  // other users the wrapper takes the caller's one out, so the URL is followed directly by "two
  // words".
  if (::geteuid() == 0)
    expected.insert(expected.end(),
                    {"--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--app=http://x/?a=1&b=2",
                     "--no-sandbox"});
  else
    expected.push_back("--app=http://x/?a=1&b=2");
  // These come last for root and for others: the space does not split, $HOME is not expanded and
  // the empty argument survives.
  expected.insert(expected.end(), {"two words", "$HOME", ""});
  EXPECT_EQ(argv, expected);
}

// Checks which ICNS entries each image size yields and that another reader can load the result.
TEST_F(MakeBundleTest, ConvertsPngIconsThatGdkPixbufReads) {
  // Entry types and sizes; a PNG of an entry's exact size goes in unchanged.
  struct Case {
    // The map gives each expected entry type with its side in pixels. In these cases the longer
    // side decides: 100x60 gets only the 256 entry, 512x512 also 512, and 1100x700 reaches 1024
    // too. Even the 16-pixel image is brought up to 256.
    uint32_t width, height;
    std::map<std::string, uint32_t> entries;
    std::string unchanged;
  } cases[] = {{100, 60, {{"ic08", 256}}, ""},
               {512, 512, {{"ic08", 256}, {"ic09", 512}}, "ic09"},
               {1100, 700, {{"ic08", 256}, {"ic09", 512}, {"ic10", 1024}}, ""},
               {16, 16, {{"ic08", 256}}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string png = QuadrantPng(c.width, c.height);
    WriteFile(icon_, png);
    auto args = Args("Icon");
    // The cases share one app name, so each after the first replaces the bundle of the case
    // before.
    args.push_back("--force");
    RunResult r = MakeBundle(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    const std::string resources = out_ + "/Icon.app/Contents/Resources";
    auto icns = IcnsEntries(ReadFile(resources + "/icon.icns"));
    std::map<std::string, uint32_t> sizes;
    for (const auto& [type, data] : icns) {
      auto [w, h] = PngSize(data);
      // Entries are square even when the source is not, as with 100x60 and 1100x700.
      EXPECT_EQ(w, h) << type;
      sizes[type] = w;
    }
    // Comparing whole maps also fails on an entry type too many, not just on a missing one.
    EXPECT_EQ(sizes, c.entries);
    if (!c.unchanged.empty()) {
      EXPECT_EQ(icns[c.unchanged], png);
    }
    // Beside the converted icon the bundle keeps the given PNG, byte for byte and at its own size.
    EXPECT_EQ(ReadFile(resources + "/icon.png"), png);

    // What dockface does with the icon: load it through gdk-pixbuf.
    const std::string thumb = tmp_ / "thumb.png";
    // Without this, a thumbnail from the case before could pass for the output of this one.
    fs::remove(thumb);
    RunResult t = velmorant::testing::Run({"/usr/bin/gdk-pixbuf-thumbnailer", "-s", "64", resources + "/icon.icns",
                       thumb});
    EXPECT_EQ(t.exitStatus, 0) << t.err;
    // PngSize gives a width of 0 for data that is no PNG, so this checks the output itself and not
    // just the exit status.
    EXPECT_NE(PngSize(ReadFile(thumb)).first, 0u);
  }
}

// An icon that is an ICNS already skips the conversion, but the menu still needs PNG files, so the
// tool must also be able to read an image out of the container.
TEST_F(MakeBundleTest, IcnsIconIsCopiedAsItIs) {
  const std::string icns = IcnsOf(QuadrantPng(256, 256));
  WriteFile(tmp_ / "given.icns", icns);
  auto args = Args("Given");
  // Position 5 is the value of --icon in Args.
  args[5] = tmp_ / "given.icns";
  RunResult r = MakeBundle(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFile(out_ + "/Given.app/Contents/Resources/icon.icns"), icns);
  // icon.png is kept beside the ICNS only when the given icon was a PNG.
  EXPECT_FALSE(Exists(out_ + "/Given.app/Contents/Resources/icon.png"));
  // The menu's icon comes out of the icns.
  EXPECT_EQ(PngSize(ReadFile(ThemeIcon(48, "com.velmorant.app.given"))),
            std::make_pair(48u, 48u));
}

// Each case spoils one option of a command line that otherwise works and expects status 2, a
// message, and no trace in the output directory or the home. The tool therefore has to check its
// whole input before it writes anything lasting.
TEST_F(MakeBundleTest, BadInputEndsWithStatus2AndLeavesNothing) {
  WriteFile(tmp_ / "notes.txt", "not an image");
  // 60 bytes hold the signature and the complete 33 bytes up to the end of IHDR. The file is
  // recognised as a PNG with a valid size, and only reading the pixels shows that it is cut.
  WriteFile(tmp_ / "cut.png", QuadrantPng(64, 64).substr(0, 60));
  WriteFile(tmp_ / "plain-file", "#!/bin/sh\n");
  WriteFile(tmp_ / "array.json", "[1, 2]");
  WriteFile(tmp_ / "broken.json", "{\"HOME_URL\": ");
  // The second entry begins with "--", so a browser given it on its command line would read a
  // switch and not an address.
  WriteFile(tmp_ / "quick.json", R"({"QUICK_SETUP_URLS": ["https://a/", "--user-data-dir=/tmp"]})");
  WriteFile(tmp_ / "space.json", R"({"SPACE_SERVICES": [{"url": "-x"}]})");
  // The configuration file itself is valid here. Only the text inside the PREFS_JSON string is
  // not, so it takes the second parse to find the error.
  WriteFile(tmp_ / "prefs-text.json", R"({"PREFS_JSON": "{not json"})");
  WriteFile(tmp_ / "prefs-array.json", R"({"PREFS_JSON": "[1]"})");
  // Valid JSON and an object at the top, but the notification settings go below "profile", which a
  // number cannot hold.
  WriteFile(tmp_ / "prefs-profile.json", R"({"PREFS_JSON": "{\"profile\": 3}"})");
  fs::create_directories(tmp_ / "empty-bin");

  struct Case {
    // The option and value are appended to a good command line and override what it says; the
    // message is a part of the expected error.
    std::string option, value, message;
  } cases[] = {
      {"--name", "a/b", "contains '/'"},
      {"--name", "", "name is empty"},
      {"--name", "..", "cannot be a file name"},
      {"--name", "Bell\a", "cannot be written into a desktop entry"},
      {"--icon", tmp_ / "missing.png", "cannot read the icon"},
      {"--icon", tmp_ / "notes.txt", "not an image this tool reads"},
      {"--icon", tmp_ / "cut.png", "damaged PNG"},
      {"--browser", "/nonexistent/chromium", "not found"},
      {"--browser", "velmorant-no-such-browser", "not found"},
      {"--browser", tmp_ / "plain-file", "not an executable file"},
      {"--bin-dir", tmp_ / "empty-bin", "launcher, dockface, badgehost not found in"},
      {"--bundle-id", "com.example/evil", "bundle identifier"},
      {"--bundle-id", "com.example.app\n", "bundle identifier"},
      {"--url", "", "no URL"},
      {"--url=", "--renderer-cmd-prefix=/tmp/payload.sh", "must be an absolute URL"},
      {"--url", "example.com", "must be an absolute URL"},
      {"--url", "javascript:alert(1)", "must be an absolute URL"},
      {"--url", "https://a/\n--x", "must be an absolute URL"},
      {"--config", tmp_ / "quick.json", "QUICK_SETUP_URLS entry"},
      {"--config", tmp_ / "space.json", "SPACE_SERVICES url"},
      {"--config", tmp_ / "array.json", "does not hold a JSON object"},
      {"--config", tmp_ / "broken.json", "is not JSON"},
      {"--config", tmp_ / "prefs-text.json", "PREFS_JSON in the configuration is not JSON"},
      {"--config", tmp_ / "prefs-array.json", "PREFS_JSON in the configuration does not hold"},
      {"--config", tmp_ / "prefs-profile.json", "holds profile that is not an object"},
      {"--autostart", "Nothing", "no app 'Nothing'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.value);
    auto args = Args("Bad");
    // The one row of this kind becomes a single argument,
    // --url=--renderer-cmd-prefix=/tmp/payload.sh. As two words, the value could be taken for an
    // option of its own and the URL check would not be reached.
    if (c.option.ends_with("="))  // a value that begins with "-"
      args.insert(args.end(), {c.option + c.value, "--desktop-entry"});
    else
      args.insert(args.end(), {c.option, c.value, "--desktop-entry"});
    // --desktop-entry was asked for above, so the missing menu directory below shows that the
    // error came first and not that no entry was wanted.
    RunResult r = MakeBundle(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_THAT(r.err, StartsWith(ErrorPrefix()));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // An empty listing also rules out a half-made bundle under a temporary name.
    EXPECT_THAT(Listing(out_), ElementsAre());
    EXPECT_FALSE(Exists(DesktopDir()));
    EXPECT_FALSE(Exists(home_ + "/.local/share/icons"));
    EXPECT_FALSE(Exists(home_ + "/.local/share/velmorant"));  // no record
  }
}

// The marker file is not something the tool writes, so it tells an untouched bundle from one that
// was made again.
TEST_F(MakeBundleTest, ExistingBundleIsReplacedOnlyWithForce) {
  ASSERT_EQ(MakeBundle(Args("Site")).exitStatus, 0);
  const std::string app = out_ + "/Site.app";
  WriteFile(app + "/marker", "older bundle");

  auto args = Args("Site");
  // A different URL makes it possible to see below that the new configuration was really written.
  args[3] = "http://127.0.0.1:9/new.html";
  RunResult refused = MakeBundle(args);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_THAT(refused.err, HasSubstr("already exists"));
  EXPECT_EQ(ReadFile(app + "/marker"), "older bundle");

  args.push_back("--force");
  RunResult forced = MakeBundle(args);
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  // --force replaces the directory as a whole. Merging new files into the old one would have left
  // the marker.
  EXPECT_FALSE(Exists(app + "/marker"));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(app + "/Contents/Resources/launcher.json"))["HOME_URL"],
            "http://127.0.0.1:9/new.html");
  // The old bundle is not kept under another name either.
  EXPECT_THAT(Listing(out_), ElementsAre("Site.app"));
}

// A configuration file can stand in for options: here the name comes from APP_NAME alone, the tool
// passes through keys it does not set itself, and it fills in those that are missing.
TEST_F(MakeBundleTest, ConfigurationKeysAreKeptAndMissingOnesFilled) {
  const std::string config = tmp_ / "launcher.json";
  WriteFile(config, R"({"APP_NAME": "Mail", "HOME_URL": "https://mail.example/",
    "ENABLE_TABS": true, "PREFS_JSON": "{\"x\": 1}", "USER_AGENT": "UA/1",
    "PROFILE_DIR": "/srv/profiles/mail"})");
  RunResult r = MakeBundle({"--config", config, "--icon", icon_, "--bin-dir",
                            BuildDir() + "/bin", "--out-dir", out_, "--url",
                            "https://mail.example/inbox"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  auto written = nlohmann::json::parse(ReadFile(out_ + "/Mail.app/Contents/Resources/launcher.json"));
  EXPECT_EQ(written["APP_NAME"], "Mail");
  EXPECT_EQ(written["HOME_URL"], "https://mail.example/inbox");  // the command line wins
  EXPECT_EQ(written["ENABLE_TABS"], true);
  // Only "x" is compared, since the tool may add the site's notification setting to the same
  // preferences.
  EXPECT_EQ(nlohmann::json::parse(written["PREFS_JSON"].get<std::string>())["x"], 1);
  EXPECT_EQ(written["LOCAL_STATE_JSON"], "{}");
  EXPECT_EQ(written["USER_AGENT"], "UA/1");
  EXPECT_EQ(written["PROFILE_DIR"], "/srv/profiles/mail");
  // No identifier was given, so it is made from the name in lower case: "Mail" becomes
  // com.velmorant.app.mail.
  EXPECT_EQ(written["BUNDLE_ID"], "com.velmorant.app.mail");
}

// Any local account can drive a browser through its DevTools port, so the
// port is opened only on request, and the request says what it exposes.
TEST_F(MakeBundleTest, RemoteControlIsOffUnlessAskedFor) {
  const std::string onInConfig = tmp_ / "on.json";
  WriteFile(onInConfig, R"({"ENABLE_REMOTE_CONTROL": true})");
  const std::string offInConfig = tmp_ / "off.json";
  WriteFile(offInConfig, R"({"ENABLE_REMOTE_CONTROL": false})");
  struct Case {
    // The name doubles as the app's name, so each case makes its own bundle and none needs
    // --force.
    std::string name;
    std::vector<std::string> extra;
    bool expected;
  } cases[] = {
      {"Plain", {}, false},
      {"Asked", {"--remote-control"}, true},
      {"InConfig", {"--config", onInConfig}, true},
      {"AskedOverConfig", {"--config", offInConfig, "--remote-control"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = Args(c.name);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = MakeBundle(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    auto config = nlohmann::json::parse(
        ReadFile(out_ + "/" + c.name + ".app/Contents/Resources/launcher.json"));
    // The key must be written even when it is false: a missing one would read as null here, and
    // null does not equal false.
    EXPECT_EQ(config["ENABLE_REMOTE_CONTROL"], c.expected);
    // The warning goes to standard error while the status stays 0. Without remote control,
    // standard error must be empty, so a new warning of any other kind would fail the plain case.
    if (c.expected)
      EXPECT_THAT(r.err, HasSubstr("every local account can use"));
    else
      EXPECT_EQ(r.err, "");
  }
}

// The badge needs three things that must agree: the extension in the bundle, the host program
// beside it, and a manifest in the profile that lets this one extension start that host.
TEST_F(MakeBundleTest, BadgeAddsTheTitleExtensionAndItsHostOnlyWhenAskedFor) {
  const std::string inConfig = tmp_ / "badge.json";
  // The configuration switches the badge on and brings an extension of its own, which must stay in
  // the list and come before the bundle's.
  WriteFile(inConfig, R"({"ENABLE_BADGE": true, "EXTENSION_REL_PATHS": ["Extensions/own"]})");
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    bool badge;
    std::vector<std::string> ownExtensions;
  } cases[] = {
      {"Plain", {"--links", "app"}, false, {}},
      {"Asked", {"--badge"}, true, {}},
      {"InConfig", {"--config", inConfig}, true, {"Extensions/own"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = Args(c.name);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"--bundle-id", "com.example." + c.name, "--no-desktop-entry"});
    RunResult r = MakeBundle(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string resources = out_ + "/" + c.name + ".app/Contents/Resources";
    // The default profile lies under the bundle identifier, so the identifier is set by hand to
    // make the path predictable.
    const std::string profile = home_ + "/.local/share/velmorant/com.example." + c.name + "/profile";
    const std::string hostManifest = profile + "/NativeMessagingHosts/com.velmorant.badge.json";
    auto config = nlohmann::json::parse(ReadFile(resources + "/launcher.json"));
    // contains() is used because operator[] on a JSON object that can be changed would add the key
    // it asks for.
    if (!c.badge) {
      EXPECT_FALSE(config.contains("ENABLE_BADGE"));
      EXPECT_FALSE(config.contains("EXTENSION_REL_PATHS"));
      EXPECT_FALSE(Exists(resources + "/badge-extension"));
      EXPECT_FALSE(Exists(resources + "/badgehost"));
      EXPECT_FALSE(Exists(hostManifest));
      continue;
    }
    EXPECT_EQ(config["ENABLE_BADGE"], true);
    EXPECT_EQ(config["HAS_EXTENSIONS"], true);
    // The launcher loads PROFILE_DIR + "/" + each entry: the last one is the bundle's extension.
    auto rels = config["EXTENSION_REL_PATHS"].get<std::vector<std::string>>();
    // This must be an assertion: back() needs at least one element, and the std::equal form below
    // reads as many elements of rels as there are own extensions.
    ASSERT_EQ(rels.size(), c.ownExtensions.size() + 1);
    EXPECT_TRUE(std::equal(c.ownExtensions.begin(), c.ownExtensions.end(), rels.begin()));
    // The entry is a path relative to the profile that climbs up with "..", so both sides are
    // resolved to real paths before they are compared.
    EXPECT_EQ(fs::canonical(profile + "/" + rels.back()), fs::canonical(resources + "/badge-extension"));

    auto manifest = nlohmann::json::parse(ReadFile(resources + "/badge-extension/manifest.json"));
    EXPECT_EQ(manifest["manifest_version"], 3);
    EXPECT_EQ(manifest["content_scripts"][0]["matches"], nlohmann::json::array({"http://127.0.0.1:9/*"}));
    EXPECT_TRUE(Exists(resources + "/badge-extension/title.js"));
    EXPECT_TRUE(Exists(resources + "/badge-extension/worker.js"));

    auto host = nlohmann::json::parse(ReadFile(hostManifest));
    EXPECT_EQ(host["name"], "com.velmorant.badge");
    EXPECT_EQ(host["type"], "stdio");
    // The manifest names the entry inside the bundle by its absolute path, and that entry leads on
    // to the runtime's program, as the next line checks.
    EXPECT_EQ(host["path"], resources + "/badgehost");
    EXPECT_EQ(fs::canonical(resources + "/badgehost"), fs::canonical(RuntimeDir() + "/badgehost"));
    // One origin only: no other extension in the profile may start the host. Chromium's extension
    // identifiers are 32 letters from a to p.
    ASSERT_EQ(host["allowed_origins"].size(), 1u);
    EXPECT_THAT(host["allowed_origins"][0].get<std::string>(),
                ::testing::MatchesRegex("chrome-extension://[a-p]{32}/"));
    // The profile and the manifest are the user's alone.
    EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(hostManifest).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Lets a real desktop library start the entry and looks at what arrives, since correct text in
// Exec matters less than how it is parsed.
TEST_F(MakeBundleTest, DesktopEntryStartsTheBundle) {
  // A build whose "launcher" records how the desktop started it.
  const std::string bin = tmp_ / "build/bin";
  // The stub writes its own path, the number of its arguments and then each argument on a line of
  // its own. The count tells "no argument" from "one empty argument".
  WriteFile(bin + "/launcher", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$@\" > \"$RECORD\"\n");
  // The tool refuses a --bin-dir that lacks any of these three, so the two that are not run here
  // still need to exist and be executable.
  for (const char* program : {"dockface", "badgehost"}) WriteFile(bin + "/" + program, "#!/bin/sh\n");
  for (const char* program : {"launcher", "dockface", "badgehost"})
    fs::permissions(bin + "/" + program, fs::perms::owner_all);
  // The plug-in is expected beside bin, not in it. A property list with an identifier is enough
  // here, as nothing loads the plug-in.
  WriteFile(tmp_ / "build/VelmorantDockPlugin.docktileplugin/Contents/Info.plist",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>x</string></dict></plist>
)");
  // Spaces, quotes, a dollar sign, a backslash and backquotes each have a meaning in Exec's
  // quoting or in a shell, so a missed escape changes the path that is started.
  const std::string out = tmp_ / "apps \"q\" $HOME \\ 'x' `y`";
  fs::create_directories(out);
  RunResult r = MakeBundle({"--name", "Desk Top", "--url", "http://127.0.0.1:9/", "--icon", icon_,
                            "--bin-dir", bin, "--out-dir", out, "--bundle-id", "com.example.desk",
                            "--desktop-entry"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  const std::string entry = DesktopDir() + "/com.example.desk.desktop";
  const std::string text = ReadFile(entry);
  EXPECT_THAT(text, StartsWith("[Desktop Entry]\n"));
  EXPECT_THAT(text, HasSubstr("\nName=Desk Top\n"));
  EXPECT_THAT(text, HasSubstr("\nStartupWMClass=com.example.desk\n"));
  EXPECT_THAT(text, HasSubstr("\nIcon=com.example.desk\n"));  // from the icon theme

  // GLib parses Exec the way desktops do.
  const std::string record = tmp_ / "record";
  RunOptions o;
  o.env = {{"RECORD", record}, {"DISPLAY", ""}, {"HOME", home_}};
  RunResult launched = velmorant::testing::Run({"/usr/bin/gio", "launch", entry}, o);
  ASSERT_EQ(launched.exitStatus, 0) << launched.err;
  // gio may return before the started program has written its record, so the test waits for the
  // content.
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(record).empty(); }));
  EXPECT_EQ(ReadFile(record), out + "/Desk Top.app/Contents/MacOS/Desk Top\n0\n");

  // An address given to the entry reaches the app whole, as its one argument.
  ::unlink(record.c_str());
  // The address mixes a space, a percent escape, an ampersand, quotes and $HOME: it must not be
  // split, unescaped or expanded on its way through Exec.
  const std::string address = "https://mail.example/a b?c=%20&d='$HOME'";
  launched = velmorant::testing::Run({"/usr/bin/gio", "launch", entry, address}, o);
  ASSERT_EQ(launched.exitStatus, 0) << launched.err;
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(record).empty(); }));
  EXPECT_EQ(ReadFile(record), out + "/Desk Top.app/Contents/MacOS/Desk Top\n1\n" + address + "\n");
}

// Run from a checkout, the first app's desktop entry brings the session's Dock
// host with it, which starts with every later session. (An installed runtime
// brings its own session start: the package's autostart entry and unit.)
TEST_F(MakeBundleTest, DesktopEntryInstallsTheSessionDockHost) {
  auto args = Args("Docked");
  args.push_back("--desktop-entry");
  RunResult r = MakeBundle(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // A runtime directory other than the build tree's bin means that the installed tool is being
  // tested. That one must put nothing into the user's home for the Dock host, and the rest of the
  // test does not apply.
  if (RuntimeDir() != BuildDir() + "/bin") {
    EXPECT_FALSE(Exists(home_ + "/.config/autostart"));
    EXPECT_FALSE(Exists(home_ + "/.local/lib/velmorant"));
    return;
  }

  const std::string program = home_ + "/.local/lib/velmorant/dockhost";
  // The host is installed with the same content under the user's own lib directory, and the
  // autostart entry names that file and not the one in the build tree.
  EXPECT_EQ(ReadFile(program), ReadFile(BuildDir() + "/bin/dockhost"));
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  const std::string autostart = ReadFile(home_ + "/.config/autostart/velmorant-dockhost.desktop");
  EXPECT_THAT(autostart, StartsWith("[Desktop Entry]\n"));
  EXPECT_THAT(autostart, HasSubstr("\nExec=" + program + "\n"));
  const std::string unit = home_ + "/.config/systemd/user/velmorant-dockhost.service";
  // This directory exists only where systemd runs as the init system, the usual way to detect it.
  // Elsewhere the autostart entry alone starts the host.
  if (fs::is_directory("/run/systemd/system")) {
    EXPECT_THAT(ReadFile(unit), HasSubstr("\nExecStart=\"" + program + "\"\n"));
    // A link in the target's .wants directory is what enabling a unit amounts to: the graphical
    // session then starts the service.
    EXPECT_TRUE(fs::is_symlink(home_ +
                               "/.config/systemd/user/graphical-session.target.wants/"
                               "velmorant-dockhost.service"));
  } else {
    EXPECT_FALSE(Exists(unit));  // no systemd to start it
  }

  // A second app finds it in place.
  args = Args("Docked Too");
  args.push_back("--desktop-entry");
  r = MakeBundle(args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFile(home_ + "/.config/autostart/velmorant-dockhost.desktop"), autostart);

  // Session managers skip an entry whose TryExec names no file: it names the
  // program itself even where Exec needs quoting or the shell.
  for (const std::string base : {home_ + "/with space", home_ + "/100%"}) {
    // The program's directory follows XDG_DATA_HOME: lib is the sibling of share, so <base>/share
    // gives <base>/lib, just as ~/.local/share gives ~/.local/lib above.
    SCOPED_TRACE(base);
    const std::string dataHome = base + "/share", config = base + "/config";
    args = Args("Docked Again");
    // Both rounds make the same app in the same output directory, so the second needs --force.
    args.insert(args.end(), {"--desktop-entry", "--force"});
    r = MakeBundle(args, {{"XDG_DATA_HOME", dataHome}, {"XDG_CONFIG_HOME", config}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string entry = config + "/autostart/velmorant-dockhost.desktop";
    const std::string other = base + "/lib/velmorant/dockhost";
    // TryExec is a plain path with no quoting, so the space and the percent sign must stand in it
    // unchanged, whatever Exec has to do with them.
    EXPECT_THAT(ReadFile(entry), HasSubstr("\nTryExec=" + other + "\n"));
    EXPECT_EQ(velmorant::testing::Run({"/usr/bin/desktop-file-validate", entry}).exitStatus, 0);
  }
}

// Follows one app through its life: made, listed, removed with its profile kept, then made again
// and removed with the profile. The three removals name the app by name, by identifier and by
// path.
TEST_F(MakeBundleTest, AppIsInTheMenuListedAndRemoved) {
  const std::string id = "com.example.cafe";
  auto args = Args();
  args.insert(args.end(), {"--bundle-id", id});
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);
  const std::string app = out_ + "/Café Site.app";
  const std::string entry = DesktopDir() + "/" + id + ".desktop";
  EXPECT_THAT(ReadFile(entry), HasSubstr("\nIcon=" + id + "\n"));
  // A 256-pixel icon is scaled down to each of these sizes but not up to 512.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const uint32_t n = static_cast<uint32_t>(size);
    EXPECT_EQ(PngSize(ReadFile(ThemeIcon(size, id))), std::make_pair(n, n));
  }
  EXPECT_FALSE(Exists(ThemeIcon(512, id)));  // not from a 256-pixel image

  RunResult list = MakeBundle({"--list"});
  ASSERT_EQ(list.exitStatus, 0) << list.err;
  // One line per app with the identifier, name, URL and bundle path, separated by tabs.
  EXPECT_EQ(list.out, id + "\tCafé Site\thttp://127.0.0.1:9/app.html\t" + app + "\n");

  // An alias entry for the same bundle goes too; another app's entry stays.
  const std::string alias = DesktopDir() + "/chrome-127.0.0.1__-Default.desktop";
  // What ties an entry to an app is the bundle path in X-Velmorant-Bundle, not the file name. This
  // one names our bundle under an unrelated file name; the next one names a different bundle.
  WriteFile(alias, "[Desktop Entry]\nType=Application\nNoDisplay=true\n"
                   "X-Velmorant-Bundle=" + app + "\n");
  const std::string other = DesktopDir() + "/other.desktop";
  WriteFile(other, "[Desktop Entry]\nType=Application\nX-Velmorant-Bundle=/elsewhere/O.app\n");
  const std::string profile = home_ + "/.local/share/velmorant/" + id + "/profile";
  // Gives the profile some content, so that the checks below can tell a kept profile from one
  // emptied or made anew.
  WriteFile(profile + "/" + velmorant::profile::kLocalStateFile, "{}");

  RunResult removed = MakeBundle({"--remove", "Café Site"});
  ASSERT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_FALSE(Exists(app));
  EXPECT_FALSE(Exists(entry));
  EXPECT_FALSE(Exists(alias));
  EXPECT_TRUE(Exists(other));
  EXPECT_FALSE(Exists(ThemeIcon(48, id)));
  EXPECT_TRUE(Exists(profile + "/" + layout::kLocalStateFile));  // kept unless asked
  EXPECT_EQ(MakeBundle({"--list"}).out, "");
  EXPECT_EQ(MakeBundle({"--remove", id}).exitStatus, 2);  // gone from the record too

  // No --force is needed, which shows that the removal left nothing in the way. The profile kept
  // from the first time is still there and is used again, and the removal below may delete it
  // although it existed before this run.
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);
  RunResult purged = MakeBundle({"--remove", app, "--remove-profile"});
  ASSERT_EQ(purged.exitStatus, 0) << purged.err;
  EXPECT_FALSE(Exists(app));
  EXPECT_FALSE(Exists(home_ + "/.local/share/velmorant/" + id));
}

// Each case makes the same app and then changes one thing that must stop --remove. The refusal has
// to come before the first deletion: bundle, menu entry, record and the user's file are all still
// expected afterwards.
TEST_F(MakeBundleTest, RemoveRefusesWhatItMustNotDelete) {
  struct Case {
    std::string what, message;
  } cases[] = {{"running", "is running"},
               {"home as profile", "does not look like a browser profile"},
               {"bundle replaced by a directory of the user's", "left alone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "com.example.keep";
    const std::string app = out_ + "/Keep.app";
    std::string profile = tmp_ / "profile";
    auto args = Args("Keep");
    // The refused removal of the case before leaves its record and menu entry behind, so making
    // the app again needs --force.
    args.insert(args.end(), {"--bundle-id", id, "--profile-dir", profile, "--force"});
    ASSERT_EQ(MakeBundle(args).exitStatus, 0);
    WriteFile(home_ + "/notes.txt", "the user's");
    if (c.what == "home as profile") {
      // The tool now refuses such a profile; a record from elsewhere may still name one.
      const std::string recordFile = home_ + "/.local/share/velmorant/" + id + "/app.json";
      auto record = nlohmann::json::parse(ReadFile(recordFile));
      // Both the record and the local variable now name the home directory, so a removal that
      // believed the record would delete the notes file written above, along with everything else
      // there.
      record["profileDir"] = profile = home_;
      WriteFile(recordFile, record.dump());
    }

    pid_t browser = -1;
    if (c.what == "running") {
      // A process on the app's profile, named by the lock file as the browser is.
      browser = Start({"/bin/sh", "-c", "sleep 60", "--user-data-dir=" + profile});
      // Until the new process has started the shell, its command line is not yet the one given
      // here, so the lock file is written only once the path can be seen.
      ASSERT_TRUE(WaitUntil([&] {
        return ReadFile("/proc/" + std::to_string(browser) + "/cmdline").find(profile) !=
               std::string::npos;
      }));
      // The lock holds the process's number as text. Together with the command line it marks the
      // profile as in use.
      WriteFile(profile + "/" + layout::kLockFile, std::to_string(browser));
    }
    if (c.what == "bundle replaced by a directory of the user's") {
      // The path in the record stays the same, but what is there now is no bundle.
      fs::remove_all(app);
      WriteFile(app + "/letter.txt", "mine");
    }

    RunResult r = MakeBundle({"--remove", id, "--remove-profile"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_TRUE(Exists(app));
    EXPECT_TRUE(Exists(DesktopDir() + "/" + id + ".desktop"));
    EXPECT_EQ(ReadFile(home_ + "/notes.txt"), "the user's");
    EXPECT_THAT(MakeBundle({"--list"}).out, HasSubstr(id));
    if (browser > 0) {
      // The process would otherwise outlive the case, and the next one uses the same profile path.
      testing::KillAndReap(browser);
    }
    // Clears what the refused removal left. The bundle and the lock would otherwise affect the
    // next case; removing a lock that does not exist is no error.
    fs::remove_all(app);
    fs::remove(profile + "/" + layout::kLockFile);
  }
}

// The identifier decides whether two apps are the same, not the place: the second run goes to
// another directory where nothing is in the way, and is refused all the same.
TEST_F(MakeBundleTest, OneAppPerIdentifier) {
  const std::string elsewhere = tmp_ / "elsewhere";
  fs::create_directories(elsewhere);
  auto args = Args("Site");
  args.insert(args.end(), {"--bundle-id", "com.example.site"});
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);

  auto again = args;
  again[7] = elsewhere;  // --out-dir
  RunResult refused = MakeBundle(again);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_THAT(refused.err, HasSubstr("already exists at"));
  EXPECT_TRUE(Exists(out_ + "/Site.app"));
  EXPECT_FALSE(Exists(elsewhere + "/Site.app"));

  again.push_back("--force");
  ASSERT_EQ(MakeBundle(again).exitStatus, 0);
  // With --force the app moves. The old bundle is deleted and the record points to the new place,
  // so no bundle remains that --remove could not find.
  EXPECT_FALSE(Exists(out_ + "/Site.app"));
  EXPECT_TRUE(Exists(elsewhere + "/Site.app"));
  EXPECT_THAT(MakeBundle({"--list"}).out, HasSubstr("\t" + elsewhere + "/Site.app\n"));
}

// The browser runs programs that its profile names, so no other account may
// be able to swap a directory on the way to it: every entry from "/" must be
// the user's or root's, and a directory others may write must be sticky.
TEST_F(MakeBundleTest, ProfileUnderAnotherAccountsDirectoryIsRefused) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  const std::string base = tmp_ / "layouts";
  // Makes a directory with exact permissions and owner. The mode is set separately because
  // creation alone would be subject to the umask. An entry owned by root gets group 0, any other
  // the second account's group.
  auto dir = [&](const std::string& rel, fs::perms mode, uid_t owner) {
    const std::string path = base + "/" + rel;
    fs::create_directories(path);
    fs::permissions(path, mode);
    EXPECT_EQ(::lchown(path.c_str(), owner, owner == 0 ? 0 : other.gid), 0);
    return path;
  };
  // lchown changes the link itself and not the directory it leads to, so the owners of link and
  // target can differ. The target need not exist yet, which the loop below relies on.
  auto link = [&](const std::string& rel, const std::string& target, uid_t owner) {
    const std::string path = base + "/" + rel;
    fs::create_directory_symlink(target, path);
    EXPECT_EQ(::lchown(path.c_str(), owner, owner == 0 ? 0 : other.gid), 0);
    return path;
  };
  const fs::perms open = fs::perms::all, sticky = fs::perms::all | fs::perms::sticky_bit;
  // The usual 0755: others may read and enter but not write.
  const fs::perms usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  // The test runs as root, as changing owners requires, so "ours" in the cases below means root's.
  const uid_t root = 0;
  struct Case {
    std::string what;
    // A function and not a finished path, so each layout is made only when its case is reached.
    std::function<std::string()> profile;  // makes the layout, returns PROFILE_DIR
    std::string message;                   // empty: accepted
  } cases[] = {
      {"another account's directory", [&] { return dir("shared", usual, other.uid) + "/mail"; },
       "/shared' belongs to another account"},
      {"writable by all, not sticky", [&] { return dir("open", open, root) + "/mail"; },
       "/open' can be written by other accounts"},
      {"writable by another account's group",
       [&] {
         // dir() gives a root directory group 0, so the group is changed afterwards: now members
         // of another account's group may write here although the owner is root.
         const std::string d = dir("group", usual | fs::perms::group_write, root);
         EXPECT_EQ(::lchown(d.c_str(), root, other.gid), 0);
         return d + "/mail";
       },
       "/group' can be written by other accounts"},
      {"sticky, but another account's", [&] { return dir("tmp-other", sticky, other.uid) + "/mail"; },
       "/tmp-other' belongs to another account"},
      {"sticky and root's, next entry another account's",
       [&] {
         // The message expected below names tmp/theirs and not tmp: the sticky directory is
         // passed, and the search goes on to the next entry.
         dir("tmp", sticky, root);
         return dir("tmp/theirs", usual, other.uid) + "/mail";
       },
       "/tmp/theirs' belongs to another account"},
      {"another account's link to a directory of ours",
       [&] { return link("their-link", dir("ours", usual, root), other.uid) + "/mail"; },
       "the link '" + base + "/their-link' belongs to another account"},
      {"our link into another account's directory",
       [&] { return link("our-link", dir("theirs2", usual, other.uid), root) + "/mail"; },
       "/theirs2' belongs to another account"},
      {"the profile itself another account's", [&] { return dir("p-other", fs::perms::owner_all, other.uid); },
       "/p-other' belongs to another account"},
      {"the profile itself writable by others", [&] { return dir("p-open", sticky, root); },
       "/p-open' can be written by other accounts"},
      {"a loop of links",
       [&] {
         // The first link points at a name that does not exist until the next line makes it.
         // Following the two would not end, so the tool has to count links and stop.
         link("loop-a", base + "/loop-b", root);
         return link("loop-b", base + "/loop-a", root) + "/mail";
       },
       "more than 40 links"},
      {"sticky and root's, then our own", [&] { return dir("tmp2", sticky, root) + "/mine/mail"; }, ""},
      {"writable only by our private group (umask 002)",
       [&] { return dir("upg", usual | fs::perms::group_write, root) + "/mail"; }, ""},
      {"our link to our directory", [&] { return link("my-link", dir("mine3", usual, root), root) + "/mail"; },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called once only: the call builds the layout, and a second one would try to make the same
    // links again.
    const std::string profile = c.profile();
    auto args = Args("Guarded");
    // --badge gives the tool something to write into the profile. --force is there in the refused
    // cases too, so it does not lift this refusal.
    args.insert(args.end(), {"--profile-dir", profile, "--badge", "--force"});
    RunResult r = MakeBundle(args);
    if (c.message.empty()) {
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_TRUE(Exists(profile + "/NativeMessagingHosts/com.velmorant.badge.json"));
      // Accepting the path is not all: the profile itself ends up open to its owner alone, even
      // below a sticky or group-writable directory.
      EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
      // Removes the app again, so the next case starts without one.
      ASSERT_EQ(MakeBundle({"--remove", "Guarded"}).exitStatus, 0);
      continue;
    }
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_THAT(r.err, StartsWith(ErrorPrefix() + "profile directory '" + profile + "'"));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // Nothing at all may exist yet, neither bundle nor record nor menu directory. This works
    // because the accepted cases stand last in the table: an app made earlier could leave some of
    // these directories behind.
    EXPECT_THAT(Listing(out_), ElementsAre());
    EXPECT_FALSE(Exists(profile + "/NativeMessagingHosts"));
    EXPECT_FALSE(Exists(home_ + "/.local/share/velmorant"));
    EXPECT_FALSE(Exists(DesktopDir()));
  }
}

// The native messaging manifest names a program the browser runs: it is
// never written through a link, whoever made the link.
TEST_F(MakeBundleTest, HostManifestIsNotWrittenThroughALink) {
  const std::string profile = tmp_ / "profile";
  const std::string elsewhere = tmp_ / "elsewhere";
  fs::create_directories(profile);
  fs::create_directories(elsewhere);
  // The file makes the directory pass for a browser profile. A directory with other content is
  // refused for that reason, and the link would not be reached.
  WriteFile(profile + "/" + velmorant::profile::kLocalStateFile, "{}");
  fs::create_directory_symlink(elsewhere, profile + "/NativeMessagingHosts");
  auto args = Args("Linked");
  args.insert(args.end(), {"--profile-dir", profile, "--badge"});
  RunResult r = MakeBundle(args);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_THAT(r.err, HasSubstr("/NativeMessagingHosts' is a link"));
  // Both ends are checked: nothing was written where the link leads, and no bundle was left
  // without its host.
  EXPECT_THAT(Listing(elsewhere), ElementsAre());
  EXPECT_THAT(Listing(out_), ElementsAre());
}

// A directory the tool makes may lie on the way to a profile (its own
// ~/.local/share/velmorant does), so none is writable by others, whatever
// the umask: the next run, or the launcher, would refuse the path.
TEST_F(MakeBundleTest, DirectoriesItMakesAreWritableByTheUserAlone) {
  // The shell sets the umask and then becomes the tool. The extra "sh" fills $0, so that "$@"
  // holds the tool's complete command. With umask 002 a directory made with default permissions
  // would be 0775, open to the group.
  std::vector<std::string> args = {"/bin/sh", "-c", "umask 002 && exec \"$@\"", "sh"};
  const std::vector<std::string> tool = BundleToolCommand();
  args.insert(args.end(), tool.begin(), tool.end());
  // The default --out-dir, under HOME.
  args.insert(args.end(), {"--name", "Private", "--url", "http://127.0.0.1:9/", "--icon", icon_,
                           "--badge"});
  RunOptions o;
  o.env = {{"HOME", home_}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
  RunResult r = velmorant::testing::Run(args, o);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_TRUE(Exists(home_ + "/.local/share/velmorant/apps/Private.app"));
  for (const auto& e : fs::recursive_directory_iterator(home_)) {
    // is_directory() follows links, so a link to a directory elsewhere would count as one of the
    // tool's own without the second test. The iterator does not go into such links by itself.
    if (!e.is_directory() || e.is_symlink()) continue;
    EXPECT_EQ(e.status().permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none)
        << e.path();
  }
  // The next app finds the way to its profile safe.
  auto again = Args("Private Too");
  again.push_back("--badge");
  EXPECT_EQ(MakeBundle(again).exitStatus, 0);
}

// Only a profile directory that the app brought may go with the app.
TEST_F(MakeBundleTest, RemoveProfileDeletesOnlyAProfileMadeForTheApp) {
  // The same files are written into each accepted profile after the app is made, so at removal the
  // contents no longer tell the cases apart. What decides is whether the directory was there
  // before, which has to be remembered from the time the app was made.
  struct Case {
    std::string what;
    std::map<std::string, std::string> before;  // files in PROFILE_DIR before the app is made
    std::string makeMessage;                    // empty: made
    bool removable;
  } cases[] = {
      {"a new directory", {}, "", true},
      {"an empty directory of the user's", {{".", ""}}, "", false},
      {"the user's browser profile", {{layout::kLocalStateFile, "{}"},
        {std::string(layout::kDefaultAccount) + "/" + layout::kBookmarksFile, "{}"}}, "", false},
      {"a directory of documents", {{"letter.txt", "mine"}}, "is not a browser profile", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The position in the table gives each case a directory of its own, so one case's files are
    // not taken for another's earlier content.
    const std::string profile = tmp_ / ("profile-" + std::to_string(&c - cases));
    for (const auto& [rel, text] : c.before) {
      if (rel == ".")
        fs::create_directories(profile);
      else
        WriteFile(profile + "/" + rel, text);
    }
    auto args = Args("Owned");
    args.insert(args.end(), {"--profile-dir", profile});
    RunResult made = MakeBundle(args);
    // A directory with files that are not a browser's is refused already when the app is made, and
    // its content stays as it was.
    if (!c.makeMessage.empty()) {
      EXPECT_EQ(made.exitStatus, 2);
      EXPECT_THAT(made.err, HasSubstr(c.makeMessage));
      EXPECT_THAT(Listing(out_), ElementsAre());
      EXPECT_THAT(Listing(DesktopDir()), ElementsAre());
      EXPECT_EQ(ReadFile(profile + "/letter.txt"), "mine");
      continue;
    }
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    // What a launch leaves, and the user's own file beside it.
    WriteFile(profile + "/" + velmorant::profile::kLocalStateFile, "{}");
    WriteFile(profile + "/" + layout::kDefaultAccount + "/" + layout::kPreferencesFile, "{}");
    WriteFile(profile + "/notes.txt", "the user's");

    RunResult removed = MakeBundle({"--remove", "Owned", "--remove-profile"});
    if (c.removable) {
      ASSERT_EQ(removed.exitStatus, 0) << removed.err;
      // The directory goes as a whole, including the user's notes file: for a profile made by the
      // tool, the content is not sorted into the app's and the user's.
      EXPECT_FALSE(Exists(profile));
      continue;
    }
    EXPECT_EQ(removed.exitStatus, 2);
    EXPECT_THAT(removed.err, HasSubstr("was there before the app was made"));
    EXPECT_EQ(ReadFile(profile + "/notes.txt"), "the user's");
    // The refusal covers the whole command. The app is not removed with just the profile left out.
    EXPECT_TRUE(Exists(out_ + "/Owned.app"));
    // Without --remove-profile the app goes and the directory stays.
    ASSERT_EQ(MakeBundle({"--remove", "Owned"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(profile + "/notes.txt"), "the user's");
    EXPECT_FALSE(Exists(out_ + "/Owned.app"));
  }
}

// A desktop entry or icon of the same name that the tool did not make for
// this app is the user's: not replaced without --force, never removed.
TEST_F(MakeBundleTest, MenuFilesOfOthersAreNeitherReplacedNorRemoved) {
  // The identifier is one that a real application could have, so its menu file names can meet
  // files that are not the tool's.
  const std::string id = "org.example.Editor";
  const std::string entry = DesktopDir() + "/" + id + ".desktop";
  const std::string editorEntry = "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n";
  struct Case {
    std::string what;
    std::map<std::string, std::string> before;  // the user's files
    std::string refused;                        // the path the refusal names
  } cases[] = {
      {"an application's entry", {{entry, editorEntry}}, entry},
      {"another bundle's entry",
       {{entry, "[Desktop Entry]\nType=Application\nX-Velmorant-Bundle=/elsewhere/E.app\n"}}, entry},
      {"an application's icon", {{ThemeIcon(48, id), "the editor's icon"}}, ThemeIcon(48, id)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears entries, icons and records together, so each case starts with only the files it
    // lists.
    fs::remove_all(home_ + "/.local");
    for (const auto& [path, text] : c.before) WriteFile(path, text);
    auto args = Args("Editor Web");
    args.insert(args.end(), {"--bundle-id", id});
    RunResult r = MakeBundle(args);
    EXPECT_EQ(r.exitStatus, 2);
    // The message must name the file in the way, and neither the bundle nor a changed copy of that
    // file may be left.
    EXPECT_THAT(r.err, HasSubstr("'" + c.refused + "' was not made for this app"));
    EXPECT_THAT(Listing(out_), ElementsAre());
    for (const auto& [path, text] : c.before) EXPECT_EQ(ReadFile(path), text);

    // --force replaces them: they are the app's from then on, and go with it.
    args.push_back("--force");
    r = MakeBundle(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The entry now carries this bundle's path, the mark by which a later run knows it as the
    // app's.
    EXPECT_THAT(ReadFile(entry), HasSubstr("X-Velmorant-Bundle=" + out_ + "/Editor Web.app\n"));
    EXPECT_EQ(PngSize(ReadFile(ThemeIcon(48, id))), std::make_pair(48u, 48u));
    ASSERT_EQ(MakeBundle({"--remove", id}).exitStatus, 0);
    EXPECT_FALSE(Exists(entry));
    EXPECT_FALSE(Exists(ThemeIcon(48, id)));
  }

  // Remove takes only what the record lists: not an icon of the same name
  // the user put in a size the app never installed.
  fs::remove_all(home_ + "/.local");
  auto args = Args("Editor Web");
  args.insert(args.end(), {"--bundle-id", id});
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);
  // Put there after the app was made from a 256-pixel image, so it has the right name in a size
  // that the tool did not write.
  WriteFile(ThemeIcon(512, id), "the user's large icon");
  ASSERT_EQ(MakeBundle({"--remove", id}).exitStatus, 0);
  EXPECT_FALSE(Exists(ThemeIcon(48, id)));
  EXPECT_EQ(ReadFile(ThemeIcon(512, id)), "the user's large icon");
}

// The launcher joins the extension paths with "," into one switch, so an
// entry with a "," would load a directory nobody named.
TEST_F(MakeBundleTest, ExtensionPathsThatWouldSplitAreRefused) {
  // Each case must be refused before anything is written, so the home stays without even a .local
  // directory.
  struct Case {
    std::string what, config, name;
  } cases[] = {
      {"a comma", R"({"EXTENSION_REL_PATHS": ["Extensions/a,/tmp/theirs"]})", "Split"},
      {"a comma in a later entry", R"({"EXTENSION_REL_PATHS": ["ok", "../x,y"]})", "Split"},
      {"a NUL", R"({"EXTENSION_REL_PATHS": ["a\u0000b"]})", "Split"},
      {"the badge's own entry through a name with a comma", R"({"ENABLE_BADGE": true})",
       "Mail, Work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One file serves all cases and is written anew for each.
    const std::string config = tmp_ / "extensions.json";
    WriteFile(config, c.config);
    auto args = Args(c.name);
    // In the last case the comma is in the app's name: it gets into the bundle's path, and from
    // there into the entry that leads from the profile to the badge extension. The configuration
    // itself lists no path.
    args.insert(args.end(), {"--config", config});
    RunResult r = MakeBundle(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_THAT(r.err, StartsWith(ErrorPrefix()));
    EXPECT_THAT(r.err, HasSubstr("must not contain ','"));
    EXPECT_THAT(Listing(out_), ElementsAre());
    EXPECT_FALSE(Exists(home_ + "/.local"));
  }
  // ".." stays allowed: the badge's own entry leads up from the profile.
  const std::string config = tmp_ / "up.json";
  WriteFile(config, R"({"EXTENSION_REL_PATHS": ["../../shared/ext"]})");
  auto args = Args("Up");
  args.insert(args.end(), {"--config", config});
  EXPECT_EQ(MakeBundle(args).exitStatus, 0);
}

// Names and paths that desktop entries must escape: every entry written
// passes desktop-file-validate, and GLib starts the bundle's launcher from it.
TEST_F(MakeBundleTest, DesktopEntriesOfAnyNameValidateAndLaunch) {
  const std::string validate = "/usr/bin/desktop-file-validate";
  // An assertion with a message, so that a machine without the validator fails with the reason and
  // not with a puzzling status further down.
  ASSERT_TRUE(fs::exists(validate)) << "desktop-file-validate (desktop-file-utils) is missing";
  const std::string browser = BuildDir() + "/tests/fake_browser";
  struct Case {
    std::string name, dir;
  } cases[] = {
      {"Mail 100%", "apps 100% %u"},
      {"Say \"hi\" to $HOME", "a $x `y` \"q\""},
      {"Back\\slash\\s", "b\\s\\n\\\\"},
      {"Café 日本語", "dossier été"},
      {" Spaced out ", "it's 'quoted'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directories around the case's own also hold a percent sign, a dollar sign and "%h",
    // which looks like a field code of Exec. The profile and menu paths are thus as awkward as the
    // bundle's.
    const std::string base = tmp_ / ("case " + std::to_string(&c - cases) + " % $");
    const std::string home = base + "/home %h";
    const std::string out = base + "/" + c.dir;
    fs::create_directories(out);
    const std::string id = "com.example.case" + std::to_string(&c - cases);
    RunOptions o;
    o.env = {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    // Built by hand and not with MakeBundle, because each case has a home of its own.
    std::vector<std::string> args = BundleToolCommand();
    args.insert(args.end(), {"--name", c.name, "--url", "http://127.0.0.1:9/", "--icon", icon_,
                             "--browser", browser, "--out-dir", out, "--bundle-id", id});
    RunResult r = velmorant::testing::Run(args, o);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    const std::string entry = home + "/.local/share/applications/" + id + ".desktop";
    std::vector<std::string> entries = {entry};
    const std::string autostart = home + "/.config/autostart/velmorant-dockhost.desktop";
    // The Dock host's entry is written only when the tool runs from a checkout, so it is validated
    // where it exists.
    if (Exists(autostart)) entries.push_back(autostart);
    for (const std::string& e : entries) {
      RunResult v = velmorant::testing::Run({validate, e});
      EXPECT_EQ(v.exitStatus, 0) << e << "\n" << v.out << v.err << ReadFile(e);
    }

    const std::string records = base + "/records";
    fs::create_directories(records);
    const std::string profile = home + "/.local/share/velmorant/" + id + "/profile";
    RunOptions launch;
    launch.env = {{"HOME", home}, {"DISPLAY", ""}, {"FAKE_BROWSER_DIR", records},
                  {"FAKE_BROWSER_EXIT", "1"}};
    RunResult launched = velmorant::testing::Run({"/usr/bin/gio", "launch", entry}, launch);
    ASSERT_EQ(launched.exitStatus, 0) << launched.err << ReadFile(entry);
    // The bundle's launcher read its own launcher.json: the browser got its profile.
    ASSERT_TRUE(WaitUntil([&] { return !Listing(records).empty(); }));
    ASSERT_TRUE(WaitForLaunchRecord(profile));
    const std::string record = ReadFile(records + "/" + Listing(records).front());
    // The NUL at the end makes this a match of the complete argument. Without it, a longer path
    // that only begins with the profile's would pass.
    EXPECT_THAT(record, HasSubstr(std::string("--user-data-dir=") + profile + '\0'));
  }
}

// The site's own origin may show notifications without a prompt; an app made
// with --no-notifications denies them to every origin. Both through the
// first-run Preferences, keyed as Chromium keys its exceptions.
TEST_F(MakeBundleTest, NotificationsAreGrantedToTheSiteOrDenied) {
  using nlohmann::json;
  // In Chromium's settings 1 allows and 2 blocks. The key is a pair of patterns, the site and then
  // what it is embedded in, where "*" stands for anything.
  auto allow = [](const std::string& key) {
    return json{{"profile", {{"content_settings", {{"exceptions", {{"notifications",
                {{key, {{"setting", 1}}}}}}}}}}}};
  };
  // Denial takes two settings: the default for all sites, and an exception for the app's own site,
  // which would otherwise be the place where the tool grants it.
  const json denied = {{"profile", {{"default_content_setting_values", {{"notifications", 2}}},
                                    {"content_settings", {{"exceptions", {{"notifications",
                                     {{"https://mail.example:443,*", {{"setting", 2}}}}}}}}}}}};
  const std::string own = tmp_ / "own.json";
  // JSON inside a JSON string, hence the escaped quotes. It blocks the very site that the tool
  // would allow, and "x" shows that unrelated preferences survive.
  WriteFile(own, R"({"PREFS_JSON": "{\"profile\": {\"content_settings\": {\"exceptions\": )"
                 R"({\"notifications\": {\"https://mail.example:443,*\": {\"setting\": 2}}}}}, \"x\": 1}"})");
  struct Case {
    std::string url;
    std::vector<std::string> extra;
    json prefs;
  } cases[] = {
      {"http://127.0.0.1:9/app.html", {}, allow("http://127.0.0.1:9,*")},
      {"https://mail.example/inbox", {}, allow("https://mail.example:443,*")},
      {"http://Mail.Example/", {}, allow("http://mail.example:80,*")},
      {"http://[::1]:8080/", {}, allow("http://[::1]:8080,*")},
      {"file:///srv/app.html", {}, json::object()},  // no origin to name
      {"https://mail.example/", {"--no-notifications"}, denied},
      {"file:///srv/app.html", {"--no-notifications"},
       {{"profile", {{"default_content_setting_values", {{"notifications", 2}}}}}}},
      // The configuration's own setting for the site stays.
      {"https://mail.example/", {"--config", own},
       {{"profile", {{"content_settings", {{"exceptions", {{"notifications",
         {{"https://mail.example:443,*", {{"setting", 2}}}}}}}}}}}, {"x", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + ::testing::PrintToString(c.extra));
    auto args = Args("Notes");
    args[3] = c.url;
    args.insert(args.end(), {"--force", "--no-desktop-entry"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = MakeBundle(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    auto config = json::parse(ReadFile(out_ + "/Notes.app/Contents/Resources/launcher.json"));
    // The whole object is compared, so a preference that the tool adds for some other purpose
    // fails here as well.
    EXPECT_EQ(json::parse(config["PREFS_JSON"].get<std::string>()), c.prefs);
  }
}

// The inner browser names the app's desktop entry in its notifications,
// whatever CHROME_DESKTOP its caller had.
TEST_F(MakeBundleTest, BrowserWrapperNamesTheAppsDesktopEntry) {
  const std::string browser = tmp_ / "browser";
  WriteFile(browser, "#!/bin/sh\nprintf '%s' \"$CHROME_DESKTOP\" > \"$RECORD\"\n");
  fs::permissions(browser, fs::perms::owner_all);
  auto args = Args("Named");
  args.insert(args.end(), {"--browser", browser, "--bundle-id", "org.example.Named"});
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);
  const std::string record = tmp_ / "record";
  RunOptions o;
  // The caller's environment already names another entry, so the wrapper has to replace the value
  // and not merely set it when missing.
  o.env = {{"RECORD", record}, {"CHROME_DESKTOP", "chromium.desktop"}};
  // No --chrome-binary-name was given, so the wrapper has the file name of the --browser program,
  // here "browser".
  RunResult r = velmorant::testing::Run(
      {out_ + "/Named.app/Contents/Resources/Named.app/Contents/MacOS/browser"}, o);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFile(record), "org.example.Named.desktop");
}

// --autostart puts the app into the user's XDG autostart; the choice stays
// when the app is made again, --no-autostart and --remove take it out, and
// an entry of the same name that is not the app's is left alone.
TEST_F(MakeBundleTest, AutostartEntryComesAndGoesWithTheApp) {
  const std::string id = "com.example.early";
  const std::string entry = home_ + "/.config/autostart/" + id + ".desktop";
  auto args = Args("Early");
  // As the last word, --autostart applies to the app being made. Followed by a name or identifier,
  // as further down, it changes an app that exists. It must stay last here, because pop_back()
  // below takes it off.
  args.insert(args.end(), {"--bundle-id", id, "--autostart"});
  RunResult made = MakeBundle(args);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // The path of the autostart entry is part of the standard output, beside the bundle's.
  EXPECT_THAT(made.out, HasSubstr(entry + "\n"));
  const std::string text = ReadFile(entry);
  EXPECT_THAT(text, HasSubstr("\nX-Velmorant-Bundle=" + out_ + "/Early.app\n"));
  EXPECT_THAT(text, HasSubstr("\nX-GNOME-Autostart-enabled=true\n"));
  RunResult valid = velmorant::testing::Run({"/usr/bin/desktop-file-validate", entry});
  EXPECT_EQ(valid.exitStatus, 0) << valid.out << text;
  // Started at login as from the menu: the desktop's parse of Exec runs the bundle.
  EXPECT_THAT(text, HasSubstr("\nExec=" + out_ + "/Early.app/Contents/MacOS/Early\n"));

  // Made again elsewhere: the entry follows the bundle.
  const std::string elsewhere = tmp_ / "elsewhere";
  fs::create_directories(elsewhere);
  auto again = Args("Early");
  again[7] = elsewhere;
  // --autostart is left out on purpose: the entry must be rewritten for the new place from the
  // earlier choice alone.
  again.insert(again.end(), {"--bundle-id", id, "--force"});
  ASSERT_EQ(MakeBundle(again).exitStatus, 0);
  EXPECT_THAT(ReadFile(entry), HasSubstr("\nX-Velmorant-Bundle=" + elsewhere + "/Early.app\n"));

  // Switching off by name and on again by identifier works on the app's record: no URL or icon is
  // given, and the new entry names the bundle's current place.
  RunResult off = MakeBundle({"--no-autostart", "Early"});
  ASSERT_EQ(off.exitStatus, 0) << off.err;
  EXPECT_FALSE(Exists(entry));
  ASSERT_EQ(MakeBundle({"--autostart", id}).exitStatus, 0);
  EXPECT_THAT(ReadFile(entry), HasSubstr("\nX-Velmorant-Bundle=" + elsewhere + "/Early.app\n"));
  ASSERT_EQ(MakeBundle({"--remove", id}).exitStatus, 0);
  EXPECT_FALSE(Exists(entry));

  // Someone else's entry of that name: refused, then never taken out.
  const std::string theirs = "[Desktop Entry]\nType=Application\nName=Early\nExec=early\n";
  // The app was just removed, so this file stands where its entry would go, without the line that
  // names a bundle.
  WriteFile(entry, theirs);
  RunResult refused = MakeBundle(args);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_THAT(refused.err, HasSubstr("'" + entry + "' was not made for this app"));
  EXPECT_THAT(Listing(out_), ElementsAre());
  args.pop_back();  // --autostart
  // Without autostart the foreign entry is no obstacle, and the app can be made.
  ASSERT_EQ(MakeBundle(args).exitStatus, 0);
  EXPECT_EQ(MakeBundle({"--autostart", id}).exitStatus, 2);
  // Taking the app out of autostart succeeds although the file stays: there is no entry of the
  // app's to remove. Only switching it on, which would have to overwrite the file, is refused.
  ASSERT_EQ(MakeBundle({"--no-autostart", id}).exitStatus, 0);
  ASSERT_EQ(MakeBundle({"--remove", id}).exitStatus, 0);
  EXPECT_EQ(ReadFile(entry), theirs);
}

}  // namespace
}  // namespace velmorant::testing
