/*
 * Runs the countwire program as a child process with a temporary HOME and checks what can be seen
 * from outside: exit status, error text, the stored count and the signal posted on the session
 * bus. The bus is a private one started for the whole test program. A SignalRecorder has to exist
 * before the child runs, or its signal would be missed. Signals reach the recorder only while the
 * main context runs, so tests wait for them or call Settle before comparing the full list.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/badge_protocol.h"
#include "platform/bus_daemon.h"
#include "platform/notification_center.h"
#include "platform/pref_store.h"
#include "tests/support/session_bus.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

// Registered during static initialization, before the tests run. GoogleTest owns the environment
// object and deletes it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new testing::PrivateSessionBus);

// Compared with the whole of standard error, so a change of wording in the program must be made
// here too.
constexpr char kUsage[] = "Usage: countwire <count> <bundleId>\n";
constexpr const char* kPath = platform::kNotificationPath;
constexpr const char* kInterface = platform::kNotificationInterface;
constexpr char kBundleId[] = "com.example.site";

// Every notification signal on the bus, printed with its types, as any peer
// of the session sees it.
class SignalRecorder {
 public:
  SignalRecorder() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // The null sender and null first-argument filter let signals from any peer through, whatever
    // identifier they carry. The callback gets `this` as a plain pointer, so the recorder must not
    // move or be copied while subscribed.
    id_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kInterface, "Notification", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* body, gpointer self) {
          // TRUE adds type annotations, so a count sent with another integer type would print
          // differently and fail the comparison.
          gchar* text = g_variant_print(body, TRUE);
          static_cast<SignalRecorder*>(self)->bodies.push_back(text);
          g_free(text);
        },
        this, nullptr);
    // The bus handles a connection's messages in order: once this answers,
    // the match rule is in place.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, platform::kBusDaemonName, platform::kBusDaemonPath, platform::kBusDaemonInterface,
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The reply's content does not matter, only that it has arrived; it is null if the call
    // failed.
    if (reply) g_variant_unref(reply);
  }
  ~SignalRecorder() {
    g_dbus_connection_signal_unsubscribe(bus_, id_);
    // Lets anything already queued for the subscription run while this object still exists.
    testing::RunMainContextFor(std::chrono::milliseconds(1));
    g_object_unref(bus_);
  }

  // Waits for a signal of our own, which the bus delivers after everything
  // it has routed before.
  bool Settle() {
    // The marker comes back to this connection through its own subscription. The null stands for
    // an empty dictionary.
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "Notification",
                                  g_variant_new("(sa{sv})", "settled", nullptr), nullptr);
    bool seen = testing::RunMainContextUntil(
        [this] { return !bodies.empty() && bodies.back().find("'settled'") != std::string::npos; });
    // Takes the marker off again, so that `bodies` holds only what others posted.
    if (seen) bodies.pop_back();
    return seen;
  }

  // Printed signals in order of arrival.
  std::vector<std::string> bodies;

 private:
  GDBusConnection* bus_;
  guint id_ = 0;
};

// Must match g_variant_print's text exactly. For count 5 the dictionary part reads {'count':
// <int64 5>}.
std::string Body(const std::string& bundleId, int64_t count) {
  return "('" + std::string(badge::kNotificationPrefix) + bundleId + "', {'count': <int64 " +
         std::to_string(count) + ">})";
}

testing::RunResult RunCountwire(const std::vector<std::string>& args, const std::string& home,
                                std::map<std::string, std::string> env = {}) {
  std::vector<std::string> argv = {testing::BinPath("countwire")};
  argv.insert(argv.end(), args.begin(), args.end());
  // Set last, so it replaces any HOME the caller put in `env`.
  env["HOME"] = home;
  return testing::Run(argv, {.env = env});
}

// Uses a new AppPreferences for each call, so no object filled before the child ran is asked for
// the count.
std::optional<platform::PrefValue> StoredCount(const std::string& home, const std::string& id) {
  return platform::AppPreferences(id, home).CopyValue(badge::kPreferenceKey);
}

// Lists directories as well as files. Sorting is needed because the iteration order is
// unspecified.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    files.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

struct ArgumentCase {
  std::vector<std::string> args;
  std::optional<int64_t> published;  // nothing: usage text, status 1
};

TEST(CountwireTest, ArgumentsDecideWhatIsStoredAndPosted) {
  const std::string b = kBundleId;
  // Both ends of the int64_t range are accepted and one step beyond either is refused, so an
  // overflowing count must not be clamped. A plus sign, leading zeros and extra arguments are
  // tolerated; spaces, fractions and trailing letters are not.
  const std::vector<ArgumentCase> cases = {
      {{"5", b}, 5},
      {{"+7", b}, 7},
      {{"007", b}, 7},
      {{"-3", b}, -3},
      {{"0", b}, 0},
      {{"9223372036854775807", b}, INT64_MAX},
      {{"-9223372036854775808", b}, INT64_MIN},
      {{"12", b, "ignored", "also ignored"}, 12},
      {{"5x", b}, std::nullopt},
      {{" 5", b}, std::nullopt},
      {{"5 ", b}, std::nullopt},
      {{"+", b}, std::nullopt},
      {{"-", b}, std::nullopt},
      {{"", b}, std::nullopt},
      {{"1.5", b}, std::nullopt},
      {{"9223372036854775808", b}, std::nullopt},
      {{"-9223372036854775809", b}, std::nullopt},
      {{"5"}, std::nullopt},
      {{}, std::nullopt},
  };
  SignalRecorder recorder;
  std::vector<std::string> expectedBodies;
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh home for each case, so a count stored by an earlier case cannot satisfy a later one.
    testing::TempDir home;
    size_t before = recorder.bodies.size();
    testing::RunResult r = RunCountwire(c.args, home.path());
    EXPECT_EQ(r.out, "");
    if (c.published) {
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(StoredCount(home.path(), b), platform::PrefValue(*c.published));
      expectedBodies.push_back(Body(b, *c.published));
      // The child may exit before its signal has been handled here, so this waits for the list to
      // grow.
      EXPECT_TRUE(testing::RunMainContextUntil([&] { return recorder.bodies.size() > before; }));
    } else {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.err, kUsage);
      // Refused arguments must leave no trace, not even an empty preferences directory.
      EXPECT_FALSE(std::filesystem::exists(home / "Library"));
    }
  }
  // Brings in late signals, so one wrongly posted for a refused case shows up as an extra entry
  // below.
  ASSERT_TRUE(recorder.Settle());
  EXPECT_EQ(recorder.bodies, expectedBodies);
}

TEST(CountwireTest, KeepsOtherPreferencesOfTheDomain) {
  testing::TempDir home;
  platform::AppPreferences prefs(kBundleId, home.path());
  prefs.SetValue("otherKey", std::string("kept"));
  ASSERT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);

  // The first run has to merge into a file written by this test, the second into one that
  // countwire itself has written.
  ASSERT_EQ(RunCountwire({"4", kBundleId}, home.path()).exitStatus, 0);
  ASSERT_EQ(RunCountwire({"9", kBundleId}, home.path()).exitStatus, 0);
  EXPECT_EQ(StoredCount(home.path(), kBundleId), platform::PrefValue(int64_t{9}));
  EXPECT_EQ(platform::AppPreferences(kBundleId, home.path()).CopyValue("otherKey"),
            platform::PrefValue(std::string("kept")));
}

// A domain file that cannot be read whole (cut short by a crash, nested
// beyond what libplist survives, holding strings libplist would cut) is left
// as it is: status 1, a message, and nothing posted for a count not stored.
TEST(CountwireTest, AFileItCannotReadWholeIsLeftAloneWithStatus1) {
  std::string cutShort = testing::PlistWithString("other", "kept", true);
  // Drops the last eight bytes, so that the file starts well and breaks off at its end.
  cutShort.resize(cutShort.size() - 8);
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", cutShort},
      {"100,000 levels deep", testing::NestedBinaryPlist(100000)},
      {"ASCII string with NUL", testing::PlistWithString("other", "a#b", true)},
  };
  SignalRecorder recorder;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    testing::TempDir home;
    const std::string path = platform::AppPreferences(kBundleId, home.path()).path();
    testing::WriteFile(path, bytes);
    testing::RunResult r = RunCountwire({"5", kBundleId}, home.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "countwire: " + path + " cannot be read whole; left as it is, count not stored\n");
    // Byte for byte the same, so the program neither repaired nor rewrote the file.
    EXPECT_EQ(testing::ReadFile(path), bytes);
  }
  // Proving that nothing was posted needs this marker; an empty list alone could mean that a
  // signal is still on its way.
  ASSERT_TRUE(recorder.Settle());
  EXPECT_EQ(recorder.bodies, std::vector<std::string>{});
}

TEST(CountwireTest, OtherStringsKeepEveryByte) {
  testing::TempDir home;
  const std::string path = platform::AppPreferences(kBundleId, home.path()).path();
  // The '#' marks where the NUL goes, as the expected value below shows.
  testing::WriteFile(path, testing::PlistWithString("other", "サ#イト", true));
  ASSERT_EQ(RunCountwire({"5", kBundleId}, home.path()).exitStatus, 0);
  EXPECT_EQ(StoredCount(home.path(), kBundleId), platform::PrefValue(int64_t{5}));
  // The length is given because of the embedded NUL: 3 bytes for the first character, 1 for the
  // NUL and 6 for the last two make 10.
  EXPECT_EQ(platform::AppPreferences(kBundleId, home.path()).CopyValue("other"),
            platform::PrefValue(std::string("サ\0イト", 10)));
}

TEST(CountwireTest, IdentifiersThatCannotNameAFileAreNotStoredButStillPosted) {
  SignalRecorder recorder;
  std::vector<std::string> expectedBodies;
  // If joined to the preferences directory, "../escape" would land in Library, still inside the
  // home that is listed below.
  for (std::string id : {"", ".", "..", "a/b", "../escape", "/etc/passwd"}) {
    SCOPED_TRACE("bundle id \"" + id + "\"");
    testing::TempDir home;
    // As on a used system, so that a path made of the identifier would resolve.
    std::filesystem::create_directories(home / "Library/Preferences");
    testing::RunResult r = RunCountwire({"5", id}, home.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // Only the two directories made above may be there.
    EXPECT_EQ(FilesUnder(home.path()), std::vector<std::string>({"Library", "Library/Preferences"}));
    expectedBodies.push_back(Body(id, 5));
  }
  ASSERT_TRUE(recorder.Settle());
  EXPECT_EQ(recorder.bodies, expectedBodies);
}

TEST(CountwireTest, WithoutASessionBusStillStoresAndSucceedsQuietly) {
  testing::TempDir home;
  testing::TempDir runtimeDir;  // no "bus" socket in it
  // Closes the usual ways to a session bus: no address, no socket in the runtime directory, and no
  // display from which one could be launched.
  testing::RunResult r = RunCountwire({"6", kBundleId}, home.path(),
                                      {{"DBUS_SESSION_BUS_ADDRESS", ""},
                                       {"DISPLAY", ""},
                                       {"XDG_RUNTIME_DIR", runtimeDir.path()}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(StoredCount(home.path(), kBundleId), platform::PrefValue(int64_t{6}));
}

}  // namespace
}  // namespace velmorant
