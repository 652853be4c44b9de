/*
 * Runs a SessionDock against docks played by the test: each Dock has its own bus connection,
 * records the Update signals it receives and can send Query to the host. Install lays out an app
 * bundle with the built plug-in, its stored badge count and a desktop entry, which the host finds
 * at construction or by its directory watch. Host and docks share one thread, so callbacks run
 * only while the main context is turned; a blocking Query would wait for an answer that this same
 * thread has to give.
 */
#include "dockhost/session_dock.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/badge_protocol.h"
#include "dockhost/launcher_entry.h"
#include "platform/bus_daemon.h"
#include "platform/pref_store.h"
#include "tests/support/session_bus.h"
#include "tests/support/test_support.h"

namespace velmorant::dockhost {
namespace {

namespace fs = std::filesystem;
namespace vt = velmorant::testing;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new vt::PrivateHome);
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new vt::PrivateSessionBus);

struct Update {
  std::string appUri;
  int64_t count = 0;
  bool visible = false;
  bool operator==(const Update&) const = default;
};

void PrintTo(const Update& u, std::ostream* os) {
  *os << u.appUri << " " << u.count << (u.visible ? " shown" : " hidden");
}

Update FromProperties(const char* appUri, GVariant* properties) {
  Update u{appUri};
  // g_variant_lookup leaves its output alone when the key is missing or has another type, so such
  // a badge reads as 0 and hidden.
  g_variant_lookup(properties, "count", "x", &u.count);
  gboolean visible = FALSE;
  g_variant_lookup(properties, "count-visible", "b", &visible);
  u.visible = visible;
  return u;
}

// A dock on a connection of its own: it takes its bus name when it starts,
// and records the LauncherEntry updates it receives.
class Dock {
 public:
  explicit Dock(const char* busName) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // g_bus_get_sync would hand out the connection the host uses too; a separate one has a unique
    // name of its own and lets the dock leave the bus while the host stays.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    // Subscribed before the name is requested: the host resends as soon as the name gets an owner,
    // and an Update sent before the match rule exists would be lost.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, badge::kLauncherEntryInterface, "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer self) {
          const char* uri = nullptr;
          GVariant* properties = nullptr;
          // "&s" borrows the string from parameters, while "@a{sv}" gives a new reference that has
          // to be released; FromProperties copies the URI.
          g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
          static_cast<Dock*>(self)->updates.push_back(FromProperties(uri, properties));
          g_variant_unref(properties);
        },
        this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, platform::kBusDaemonName, platform::kBusDaemonPath, platform::kBusDaemonInterface,
        "RequestName", g_variant_new("(su)", busName, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  ~Dock() {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    // Closing the connection makes the bus release the dock's name, so a later Dock with the same
    // name appears as a new owner.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  // What the host's object for `desktopId` answers to Query.
  std::optional<Update> Query(const std::string& desktopId) {
    gchar* escaped = g_dbus_escape_object_path(desktopId.c_str());
    const std::string path = std::string(kLauncherEntryPathPrefix) + escaped;
    g_free(escaped);
    // Asynchronous: the host answers on this thread's main context.
    struct Answer {
      bool done = false;
      GVariant* reply = nullptr;
    } answer;
    g_dbus_connection_call(
        bus_, "com.velmorant.DockHostTest", path.c_str(), badge::kLauncherEntryInterface,
        "Query", nullptr, G_VARIANT_TYPE("(sa{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer out) {
          auto* a = static_cast<Answer*>(out);
          a->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
          a->done = true;
        },
        &answer);
    vt::RunMainContextUntil([&] { return answer.done; });
    // An error, such as no object at that path, leaves the reply null.
    if (!answer.reply) return std::nullopt;
    const char* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(answer.reply, "(&s@a{sv})", &uri, &properties);
    Update u = FromProperties(uri, properties);
    g_variant_unref(properties);
    g_variant_unref(answer.reply);
    return u;
  }

  bool Received(const Update& u) {
    // Searches all updates so far, so one that came before this call counts, and later ones do not
    // hide it.
    return vt::RunMainContextUntil(
        [&] { return std::find(updates.begin(), updates.end(), u) != updates.end(); });
  }

  std::vector<Update> updates;

 private:
  GDBusConnection* bus_ = nullptr;
  unsigned subscription_ = 0;
};

class SessionDockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Query goes to the host by a name of its own, as to any bus peer.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // LauncherEntry registers its object on the shared connection, the same one as bus_, so a name
    // taken here leads Query to it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, platform::kBusDaemonName, platform::kBusDaemonPath, platform::kBusDaemonInterface,
        "RequestName", g_variant_new("(su)", "com.velmorant.DockHostTest", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  // The shared connection, and the name with it, last while a reference does.
  void TearDown() override { g_object_unref(bus_); }

  // An installed app: a bundle with the built plug-in and its desktop entry.
  std::string Install(const std::string& bundleId, int64_t count) {
    // Stored before the entry appears, so the count is there when the host loads the plug-in.
    platform::AppPreferences prefs(bundleId);
    prefs.SetValue("badgeCount", count);
    EXPECT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);
    const std::string bundle = dir_ / (bundleId + ".app");
    const std::string plugIn = bundle + "/Contents/PlugIns/Badge.docktileplugin";
    fs::create_directories(plugIn + "/Contents/MacOS");
    fs::copy_file(vt::BuildDir() +
                      "/VelmorantDockPlugin.docktileplugin/Contents/MacOS/VelmorantDockPlugin",
                  plugIn + "/Contents/MacOS/VelmorantDockPlugin");
    vt::WriteFile(plugIn + "/Contents/Info.plist",
                  Plist("<key>NSPrincipalClass</key><string>BadgeTilePlugin</string>"
                        "<key>CFBundleExecutable</key><string>VelmorantDockPlugin</string>"
                        "<key>CFBundleIdentifier</key><string>" +
                        bundleId + ".docktileplugin</string>"));
    // NSDockTilePlugIn must name the directory made above under Contents/PlugIns, and the entry's
    // X-Velmorant-Bundle the bundle that holds it.
    vt::WriteFile(bundle + "/Contents/Info.plist",
                  Plist("<key>NSDockTilePlugIn</key><string>Badge.docktileplugin</string>"));
    const std::string desktopId = bundleId + ".desktop";
    // Written as bundle assembly writes it: a temporary file renamed into place.
    vt::WriteFile(apps_ + "/.tmp-entry", "[Desktop Entry]\nType=Application\nName=" + bundleId +
                                             "\nExec=/bin/true\nX-Velmorant-Bundle=" + bundle +
                                             "\n");
    fs::rename(apps_ + "/.tmp-entry", apps_ + "/" + desktopId);
    return desktopId;
  }

  static std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>\n";
  }

  std::string Log() {
    // A C stream needs the flush before it switches from writing to reading. Reading to the end
    // leaves the position where the host's next messages append.
    std::fflush(log_);
    std::rewind(log_);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log_)) > 0;) text.append(buffer, n);
    return text;
  }

  bool Shows(const SessionDock& dock, const std::vector<std::string>& ids) {
    return vt::RunMainContextUntil([&] { return dock.desktopIds() == ids; });
  }

  GDBusConnection* bus_ = nullptr;
  vt::TempDir dir_;
  // Initialised from dir_, which must therefore stay declared before it.
  const std::string apps_ = dir_ / "applications";
  std::FILE* log_ = std::tmpfile();
};

TEST_F(SessionDockTest, DocksThatStartLateOrRestartGetTheCurrentBadges) {
  const std::string mail = Install("com.example.late.mail", 4);
  SessionDock dock(apps_, log_);
  ASSERT_TRUE(Shows(dock, {mail}));
  const Update four{"application://" + mail, 4, true};

  // Published before any dock was there.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "a dock that starts late" : "the dock restarted");
    // The badge is already published, so it reaches this dock through the resend that its bus name
    // sets off. The dock is destroyed at the end of each pass, which gives up the name for the
    // next.
    Dock plank("net.launchpad.plank");
    EXPECT_TRUE(plank.Received(four));
    EXPECT_EQ(plank.Query(mail), four);
  }

  // A dock that asks rather than listens.
  Dock other("org.example.SomeDock");
  // This name is not in kDockBusNames, so it sets off no resend; Query returns the badge the entry
  // has stored.
  EXPECT_EQ(other.Query(mail), four);
  EXPECT_EQ(other.Query("com.example.none.desktop"), std::nullopt);
}

TEST_F(SessionDockTest, FollowsEntriesAndClearsBadgesThatGo) {
  const std::string mail = Install("com.example.follow.mail", 2);
  Dock dock("org.example.Watcher");
  // An optional, so that the test can end the host while the watcher still listens.
  std::optional<SessionDock> host(std::in_place, apps_, log_);
  ASSERT_TRUE(Shows(*host, {mail}));
  EXPECT_TRUE(dock.Received({"application://" + mail, 2, true}));

  // Installed while the host runs: no restart, no poll.
  const std::string chat = Install("com.example.follow.chat", 7);
  // Ids come in the order of the map, so chat stands before mail though installed later.
  ASSERT_TRUE(Shows(*host, {chat, mail}));
  EXPECT_TRUE(dock.Received({"application://" + chat, 7, true}));

  // An entry without a bundle of ours is no app of this host.
  vt::WriteFile(apps_ + "/other.desktop", "[Desktop Entry]\nType=Application\nName=x\n");
  fs::remove(apps_ + "/" + mail);
  // Also shows that other.desktop, written before the removal, was not taken up.
  ASSERT_TRUE(Shows(*host, {chat}));
  EXPECT_TRUE(dock.Received({"application://" + mail, 0, false}));

  host.reset();
  EXPECT_TRUE(dock.Received({"application://" + chat, 0, false}));
}

TEST_F(SessionDockTest, RefusesAPlugInOthersCanWriteAndShowsTheRest) {
  const std::string mail = Install("com.example.trust.mail", 1);
  const std::string chat = Install("com.example.trust.chat", 2);
  const std::string module =
      dir_ / "com.example.trust.chat.app/Contents/PlugIns/Badge.docktileplugin/Contents/MacOS/"
             "VelmorantDockPlugin";
  fs::permissions(module, fs::perms::others_write, fs::perm_options::add);
  SessionDock dock(apps_, log_);
  EXPECT_TRUE(Shows(dock, {mail}));
  // Three parents up from the module, past MacOS and Contents, is the plug-in bundle the message
  // names.
  EXPECT_NE(Log().find("dockhost: " + chat + ": refusing the plug-in " +
                       fs::path(module).parent_path().parent_path().parent_path().string() +
                       ": another account can change " + module + "\n"),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace velmorant::dockhost
