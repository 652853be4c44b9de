// Where links open, with Debian's Chromium under Xvfb: links to other sites
// go to the user's default browser (here a program that writes down what it
// is given) and leave the app's windows as they were; the app's own links,
// the sites the user names and sign-in pop-ups stay in the app; addresses
// handed to the app, or to a scheme it handles, open in it. Clicks are real
// X input (xdotool), so pages see them as the user's.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/browser_fixture.h"
#include "tests/support/default_browser.h"
#include "tests/support/process.h"

namespace velmorant::testing {
namespace {

constexpr char kTitle[] = "Links";
constexpr int kBlock = 150;  // the width of each clickable block of the page

class LinksBrowserTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // Before the app is made: the tool adds its own defaults to this file.
    browser_.emplace(tmp_ / "default-browser", home_ + "/.config", home_ + "/.local/share");
    server_.SetPage("/app", AppPage());
    server_.SetPage("/signin",
                    "<!DOCTYPE html><html><head><title>Sign in</title></head><body><script>"
                    "opener.postMessage('signed-in', '*'); window.close();</script></body></html>");
  }

  // Never fetched: only the default browser is ever given these.
  static std::string Outside(const std::string& path) { return "http://outside.test" + path; }
  // The page server under another origin.
  std::string OtherOrigin(const std::string& path) const {
    return "http://localhost:" + std::to_string(server_.port()) + path;
  }

  // One block per column, each all a link or a button from the top of the
  // page to its bottom: a click halfway down the window hits it whatever the
  // height of the window's title bar. The page says when it is ready.
  std::string AppPage() const {
    const std::string blocks[] = {
        "<a href='" + Outside("/link") + "'>outside link</a>",
        "<a href='" + Outside("/blank") + "' target='_blank'>outside blank</a>",
        "<div onclick=\"window.open('" + Outside("/open") + "')\">outside open</div>",
        "<div onclick=\"window.open('" + OtherOrigin("/signin") +
            "', 'signin', 'popup,width=320,height=320')\">sign in</div>",
        "<a href='/app/inside' target='_blank'>inside blank</a>",
        "<a href='" + OtherOrigin("/internal") + "'>named site</a>",
    };
    std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + std::string(kTitle) +
                       "</title><style>body{margin:0} .b>a,.b>div{display:block;position:absolute;top:0;"
                       "height:100%;width:" + std::to_string(kBlock) + "px}</style></head><body class='b'>";
    int left = 0;
    for (const std::string& block : blocks) {
      html += block.substr(0, block.find(' ')) + " style='left:" + std::to_string(left) + "px'" +
              block.substr(block.find(' '));
      left += kBlock;
    }
    return html +
           "<script>addEventListener('message', e => { if (e.data === 'signed-in') "
           "fetch('/signed-in'); });"
           "fetch('/ready');</script></body></html>";
  }

  bool Requested(const std::string& path) {
    const std::vector<std::string> requests = server_.Requests();
    return std::find(requests.begin(), requests.end(), path) != requests.end();
  }

  RunResult X(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.env = Environment();
    return velmorant::testing::Run(argv, o);
  }

  // Clicks block `i` of the app's window, as the user would.
  void ClickBlock(int i) {
    ASSERT_TRUE(PollUntil([&] { return Requested("/ready"); }, 60s)) << LaunchLog();
    std::string window;
    ASSERT_TRUE(PollUntil([&] {
      const RunResult r = X({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
      window = r.out.substr(0, r.out.find('\n'));
      return r.exitStatus == 0 && !window.empty();
    }, 30s));
    const RunResult r = X({"mousemove", "--window", window, std::to_string(i * kBlock + kBlock / 2),
                           "300", "click", "1"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // The URLs of the open pages.
  std::vector<std::string> PageUrls() const {
    std::vector<std::string> urls;
    for (const nlohmann::json& p : Pages()) urls.push_back(p.value("url", ""));
    return urls;
  }

  void StartApp(const std::vector<std::string>& toolArgs) {
    std::vector<std::string> args = {"--remote-control"};
    args.insert(args.end(), toolArgs.begin(), toolArgs.end());
    BuildBundle(QuadrantPng(256, 256), "{}", args);
    ASSERT_EQ(Launch().exitStatus, 0) << LaunchLog();
    ASSERT_NE(WaitForBrowser(), 0) << LaunchLog();
    ASSERT_EQ(WaitForPages(1).size(), 1u);
  }

  std::optional<RecordingDefaultBrowser> browser_;
};

TEST_F(LinksBrowserTest, OtherSitesGoToTheDefaultBrowserAndSignInPopUpsStay) {
  StartApp({});
  const std::vector<std::string> app = {appUrl()};

  struct Case {
    const char* name;
    int block;
    std::string opened;
  } cases[] = {
      {"a link", 0, Outside("/link")},
      {"a link with target=_blank", 1, Outside("/blank")},
      {"window.open", 2, Outside("/open")},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickBlock(c.block);
    expected.push_back(c.opened);
    EXPECT_TRUE(PollUntil([&] { return browser_->Opened() == expected; }, 30s))
        << ::testing::PrintToString(browser_->Opened());
    // The app's window stays where it was, and no other is left.
    EXPECT_EQ(PageUrls(), app);
  }
  // The user's browser is not told it is the app.
  EXPECT_EQ(browser_->LastEnvironment().find("CHROME_DESKTOP="), std::string::npos);

  // A sign-in pop-up of another site opens in the app, reports to its opener and closes.
  ClickBlock(3);
  EXPECT_TRUE(PollUntil([&] { return Requested("/signed-in"); }, 30s));
  EXPECT_TRUE(Requested("/signin"));
  EXPECT_TRUE(PollUntil([&] { return PageUrls() == app; }, 30s))
      << ::testing::PrintToString(PageUrls());

  // The app's own pages stay in the app, in a window of their own.
  ClickBlock(4);
  EXPECT_TRUE(PollUntil([&] { return Requested("/app/inside"); }, 30s));
  EXPECT_TRUE(PollUntil([&] { return PageUrls().size() == 2; }, 30s));
  EXPECT_EQ(browser_->Opened(), expected);
}

TEST_F(LinksBrowserTest, SitesTheUserNamesStayInTheApp) {
  StartApp({"--internal", "localhost"});
  ClickBlock(0);  // the other sites still leave
  EXPECT_TRUE(PollUntil([&] { return browser_->Opened().size() == 1; }, 30s));
  ClickBlock(5);
  EXPECT_TRUE(PollUntil([&] { return Requested("/internal"); }, 30s));
  EXPECT_TRUE(PollUntil([&] { return PageUrls() == std::vector<std::string>{OtherOrigin("/internal")}; }, 30s))
      << ::testing::PrintToString(PageUrls());
  EXPECT_EQ(browser_->Opened(), std::vector<std::string>{Outside("/link")});
}

TEST_F(LinksBrowserTest, LinksAppKeepsEveryLink) {
  StartApp({"--links", "app"});
  // Another site, one that answers (outside.test never resolves).
  ClickBlock(5);
  EXPECT_TRUE(PollUntil([&] { return Requested("/internal"); }, 30s));
  EXPECT_TRUE(PollUntil([&] { return PageUrls() == std::vector<std::string>{OtherOrigin("/internal")}; }, 30s))
      << ::testing::PrintToString(PageUrls());
  EXPECT_TRUE(browser_->Opened().empty());
}

TEST_F(LinksBrowserTest, AnAddressHandedToTheRunningAppOpensInANewWindow) {
  StartApp({});
  const std::string second = server_.url("/app/second?token=secret");
  ASSERT_EQ(Launch({second}).exitStatus, 0) << LaunchLog();
  EXPECT_TRUE(PollUntil([&] {
    const std::vector<std::string> urls = PageUrls();
    return std::find(urls.begin(), urls.end(), second) != urls.end();
  }, 30s)) << ::testing::PrintToString(PageUrls());
  EXPECT_EQ(Pages().size(), 2u);
  const std::string log = LaunchLog();
  EXPECT_NE(log.find("起動中のアプリに、http://127.0.0.1:" + std::to_string(server_.port()) +
                     " のページを開きました"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// The extension's rule of what belongs to an app answers the table the bundle
// tool's rule answers, in the browser's own URL parser; the page is opened by
// giving its address to the app at its start.
TEST_F(LinksBrowserTest, TheExtensionsScopeRuleAnswersTheSharedTable) {
  server_.SetPage("/scope-rule",
                  "<!DOCTYPE html><html><head><title>Scope rule</title></head><body><script>" +
                      ReadFile(SourceDir() + "/badge-extension/scope_rule.js") +
                      "\nconst table = " + ReadFile(SourceDir() + "/tests/data/link_scope.json") +
                      ";\nconst wrong = table.cases.filter(c => velmorantInScope(c.url, c) !== c.inside)"
                      ".map(c => c.url + ' ' + JSON.stringify(c.internal));\n"
                      "fetch('/result?' + table.cases.length + '&' + encodeURIComponent(JSON.stringify(wrong)));"
                      "</script></body></html>");
  BuildBundle(QuadrantPng(256, 256), "{}", {"--remote-control", "--links", "app"});
  ASSERT_EQ(Launch({server_.url("/scope-rule")}).exitStatus, 0) << LaunchLog();
  ASSERT_NE(WaitForBrowser(), 0) << LaunchLog();
  std::string result;
  ASSERT_TRUE(PollUntil([&] {
    for (const std::string& r : server_.Requests())
      if (r.starts_with("/result?")) result = r.substr(8);
    return !result.empty();
  }, 60s));
  // "N&[]": every case read, none answered wrong.
  ASSERT_NE(result.find('&'), std::string::npos) << result;
  EXPECT_EQ(result.substr(result.find('&') + 1), "%5B%5D") << result;
  EXPECT_GT(std::stoi(result), 20) << result;
}

TEST_F(LinksBrowserTest, XdgOpenOfAMailtoAddressOpensTheComposePage) {
  // xdg-open without a desktop splits the entry's Exec at every space, quoted
  // or not: a name without one keeps this test on that plainest opener.
  BuildBundle(QuadrantPng(256, 256), "{}",
              {"--remote-control", "--name", "Mail", "--handles",
               "mailto=" + server_.url("/compose") + "?to=%s"});
  RunOptions o;
  o.env = Environment();
  const RunResult r = velmorant::testing::Run({"/usr/bin/xdg-open", "mailto:someone@example.org"}, o);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_NE(WaitForBrowser(), 0) << LaunchLog();
  const std::string compose = "/compose?to=mailto%3Asomeone%40example.org";
  EXPECT_TRUE(PollUntil([&] { return Requested(compose); }, 60s))
      << ::testing::PrintToString(server_.Requests());
  EXPECT_EQ(PageUrls(), std::vector<std::string>{server_.url(compose)});
  EXPECT_TRUE(browser_->Opened().empty());
}

}  // namespace
}  // namespace velmorant::testing
