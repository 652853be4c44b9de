// The keeper against a private X server on which another client writes the
// window manager's client lists at will.
#include "dockface/launch_services/window_keeper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/x11_client.h"
#include "platform/x11_windows.h"
#include "tests/support/test_support.h"

namespace velmorant::launch_services {
namespace {

namespace vt = ::velmorant::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::vector<uint32_t> kIcon = {1, 1, 0xff336699};
constexpr char kName[] = "Mail";

// Ids of a client index no client of a fresh server has: they name no window.
std::vector<xcb_window_t> Unmade(size_t count, size_t from = 0) {
  std::vector<xcb_window_t> ids(count);
  for (size_t i = 0; i < count; ++i) ids[i] = static_cast<xcb_window_t>(0x1F000000 + from + i);
  return ids;
}

class WindowKeeperTest : public ::testing::Test {
 protected:
  struct Scan {
    Clock::time_point at;
    size_t asked;
  };

  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    ASSERT_TRUE(x_.ok());
    clientList_ = x_.Atom("_NET_CLIENT_LIST");
    stacking_ = x_.Atom("_NET_CLIENT_LIST_STACKING");
    netWmIcon_ = x_.Atom("_NET_WM_ICON");
  }

  void TearDown() override {
    if (!keeper_.joinable()) return;
    ::close(end_);
    keeper_.join();
    ::close(items_);
  }

  // The keeper of a process on a thread of its own, given the items.
  void StartKeeper(milliseconds rescanInterval) {
    int end[2], items[2];
    ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, items), 0);
    std::unique_ptr<X11Display> display = X11Display::Open({server_.display(), std::nullopt});
    ASSERT_TRUE(display);
    KeeperOptions options{rescanInterval, [this](size_t asked) {
                            std::lock_guard lock(mutex_);
                            scans_.push_back({Clock::now(), asked});
                          }};
    keeper_ = std::thread([=, this, d = std::move(display)]() mutable {
      WindowKeeper(kPid, std::move(d), std::move(options)).Run(end[0], items[1]);
      ::close(end[0]);
      ::close(items[1]);
    });
    end_ = end[1];
    items_ = items[0];
    ASSERT_TRUE(SendKeeperItem(items_, KeeperItem::kIcon, kIcon.data(), kIcon.size() * 4));
    ASSERT_TRUE(SendKeeperItem(items_, KeeperItem::kIconName, kName, std::strlen(kName)));
    ASSERT_TRUE(vt::WaitUntil([&] { return !Scans().empty(); }));
  }

  std::vector<Scan> Scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }

  bool HasItems(xcb_window_t w) {
    return x_.Get(w, netWmIcon_).bytes ==
               std::string(reinterpret_cast<const char*>(kIcon.data()), kIcon.size() * 4) &&
           x_.Get(w, XCB_ATOM_WM_ICON_NAME).bytes == kName;
  }

  const uint32_t kPid = static_cast<uint32_t>(::getpid());
  vt::XvfbServer server_;
  vt::X11Client x_{server_.display()};
  xcb_atom_t clientList_ = XCB_ATOM_NONE, stacking_ = XCB_ATOM_NONE, netWmIcon_ = XCB_ATOM_NONE;
  std::thread keeper_;
  int end_ = -1, items_ = -1;
  std::mutex mutex_;
  std::vector<Scan> scans_;
};

// A million ids in both lists cost one read of a few thousand; the windows
// of the process are found through the window tree, wherever they are listed.
TEST_F(WindowKeeperTest, FloodedClientListsAreReadUpToTheirCap) {
  StartKeeper(milliseconds(0));
  const xcb_window_t browser = x_.Window(XCB_NONE, std::nullopt);
  std::vector<xcb_window_t> flood = Unmade(1'000'000);
  // A root that carries the pid must not take the items, nor lose the
  // keeper's watch over the windows made on it.
  flood.insert(flood.begin(), x_.root());
  x_.SetPid(x_.root(), kPid);
  flood.push_back(browser);
  x_.SetWindows(x_.root(), clientList_, flood);
  x_.SetWindows(x_.root(), stacking_, flood);
  x_.SetPid(browser, kPid);
  EXPECT_TRUE(vt::WaitUntil([&] { return HasItems(browser); }));
  EXPECT_EQ(x_.Get(x_.root(), netWmIcon_).type, XCB_ATOM_NONE);
  for (const Scan& s : Scans()) EXPECT_LE(s.asked, platform::kMaxListedWindows + 8);

  // Listed again: ids that named no window are not asked about again.
  const size_t before = Scans().size();
  x_.SetWindows(x_.root(), clientList_, flood);
  ASSERT_TRUE(vt::WaitUntil([&] { return Scans().size() > before; }));
  const xcb_window_t second = x_.Window(XCB_NONE, kPid);
  EXPECT_TRUE(vt::WaitUntil([&] { return HasItems(second); }));
  const std::vector<Scan> scans = Scans();
  for (size_t i = before; i < scans.size(); ++i) EXPECT_LE(scans[i].asked, 2u) << i;
}

// Changes that come in a burst wait for one rescan, and the windows made
// meanwhile are found by it.
TEST_F(WindowKeeperTest, BurstOfListChangesIsOneRescanPerInterval) {
  const milliseconds interval(500);
  StartKeeper(interval);
  constexpr int kChanges = 8;
  for (int i = 0; i < kChanges; ++i) {
    x_.SetWindows(x_.root(), i % 2 ? stacking_ : clientList_, Unmade(100, i * 100));
    x_.Sync();
    std::this_thread::sleep_for(milliseconds(20));
  }
  const xcb_window_t browser = x_.Window(XCB_NONE, kPid);
  EXPECT_TRUE(vt::WaitUntil([&] { return HasItems(browser); }));
  const std::vector<Scan> scans = Scans();
  EXPECT_LT(scans.size(), 1u + kChanges);
  // Less the few milliseconds a scan itself takes.
  for (size_t i = 1; i < scans.size(); ++i)
    EXPECT_GE(scans[i].at - scans[i - 1].at, interval * 4 / 5) << i;
}

}  // namespace
}  // namespace velmorant::launch_services
