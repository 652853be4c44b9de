// The whole way of an unread count: Chromium under Xvfb shows a page that
// changes its title, the bundle's extension hands it to badgehost, which
// stores and announces the count, and the session's Dock host sends it to the
// docks. The page writes the moment of each change into the count itself.
#include "bench/subjects.h"

#include <gio/gio.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/services.h"
#include "common/atomic_file.h"
#include "common/badge_protocol.h"
#include "tests/support/page_server.h"
#include "tests/support/test_support.h"

namespace velmorant::bench {
namespace fs = std::filesystem;
namespace {

constexpr char kBundleId[] = "com.velmorant.bench.badgelatency";
// Longer than badgehost's pacing interval (250 ms): each change comes after a
// quiet spell and goes out at once.
constexpr int kSpacingMs = 500;
// The page's counts are tenths of a millisecond modulo this.
constexpr double kCountModulus = 1e9;
// Only for a chain that makes no progress at all.
constexpr int kStallSeconds = 60;

double RealtimeMs() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The time from the change the page stamped into `count` until `arrivalMs`.
double SinceStamp(int64_t count, double arrivalMs) {
  const double modulusMs = kCountModulus / 10;
  return std::fmod(std::fmod(arrivalMs, modulusMs) - static_cast<double>(count) / 10 + modulusMs,
                   modulusMs);
}

struct Arrival {
  int64_t count;
  double realtimeMs;
};

// The LauncherEntry updates for one app on a bus, each taken with the time it
// was dispatched here.
class UpdateListener {
 public:
  UpdateListener(const std::string& address, std::string appUri) : appUri_(std::move(appUri)) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_)
      subscription_ = g_dbus_connection_signal_subscribe(
          bus_, nullptr, badge::kLauncherEntryInterface, "Update", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, OnUpdate, this, nullptr);
  }
  ~UpdateListener() {
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  UpdateListener(const UpdateListener&) = delete;
  UpdateListener& operator=(const UpdateListener&) = delete;

  bool ok() const { return bus_ != nullptr; }

  // Whether `name` gets an owner on the bus within `seconds`.
  bool Owned(const char* name, int seconds) {
    const long long deadline = MonotonicNs() + seconds * 1000000000LL;
    while (MonotonicNs() < deadline) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean owned = FALSE;
      if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
      }
      if (owned) return true;
      g_usleep(20000);
    }
    return false;
  }

  // The next update, or nothing when none came within `seconds`.
  std::optional<Arrival> Next(int seconds) {
    bool late = false;
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(seconds));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timer, context_);
    while (arrivals_.empty() && !late) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (arrivals_.empty()) return std::nullopt;
    const Arrival a = arrivals_.front();
    arrivals_.pop_front();
    return a;
  }

 private:
  static void OnUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self) {
    const double now = RealtimeMs();
    auto* listener = static_cast<UpdateListener*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    gint64 count = 0;
    if (listener->appUri_ == uri && g_variant_lookup(properties, "count", "x", &count))
      listener->arrivals_.push_back({count, now});
    g_variant_unref(properties);
  }

  std::string appUri_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::deque<Arrival> arrivals_;
};

// The measurement on a running X server and bus; what went wrong, or nothing
// when `out` holds every run.
std::string Measure(const Settings& s, const Service& x, const Service& bus, Samples& out) {
  const std::string dir = s.scratch + "/badge";
  const std::string name = "Badge Bench";
  fs::create_directories(dir + "/data");
  // The Dock host finds the app by the desktop entry the bundle tool writes here.
  const auto env = With(With(With(BaseEnv(s), "DISPLAY=" + x.address),
                             "DBUS_SESSION_BUS_ADDRESS=" + bus.address),
                        "XDG_DATA_HOME=" + dir + "/data");
  testing::PageServer server;
  server.SetPage("/", ReadWholeFile(s.benchSource() + "/badge_page.html").value_or(""));
  if (server.port() == 0) return "no page server";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) +
                          "/?every=" + std::to_string(kSpacingMs);
  const RunResult made =
      Run({{Python(), s.sourceDir + "/bundletool/make-bundle", "--name", name, "--url", url, "--icon",
            s.sourceDir + "/tools/demo-site/icon.png", "--browser", testing::kChromium, "--bin-dir",
            s.bin(), "--out-dir", dir, "--profile-dir", dir + "/profile", "--bundle-id",
            kBundleId, "--badge", "--force"},
           env});
  if (made.status != 0) return "make-bundle failed";

  UpdateListener updates(bus.address, "application://" + std::string(kBundleId) + ".desktop");
  if (!updates.ok()) return "cannot listen on the session bus";
  const pid_t host = Start({{s.bin() + "/dockhost"}, env});
  keep.insert(host);
  std::string error;
  if (!updates.Owned(badge::kDockHostBusName, kStallSeconds)) error = "the Dock host did not start";
  else if (Run({{dir + "/" + name + ".app/Contents/MacOS/" + name}, env}).status != 0)
    error = "the app did not launch";
  // Counts 0 are the page's title before its first change.
  for (int64_t last = 0; error.empty() && static_cast<int>(out.runs.size()) < s.warmup + s.runs;) {
    const std::optional<Arrival> a = updates.Next(kStallSeconds);
    if (!a) error = "no count reached the bus for " + std::to_string(kStallSeconds) + " s";
    else if (a->count != 0 && a->count != last) {
      last = a->count;
      RunResult r;
      r.ms = SinceStamp(a->count, a->realtimeMs);
      r.status = 0;
      out.runs.push_back(r);
    }
  }
  ::kill(host, SIGTERM);
  Wait(host, 0);
  keep.erase(host);
  EndStragglers(keep);
  out.runs.erase(out.runs.begin(), out.runs.begin() + std::min<size_t>(s.warmup, out.runs.size()));
  if (!s.keep) fs::remove_all(dir);
  return error;
}

}  // namespace

// N title changes of a page, each timed until the Dock host's LauncherEntry
// update with its count is on the bus.
void BadgeLatency(const Settings& s, Report& report) {
  Progress("badge latency (Chromium, the page's title until the LauncherEntry update)");
  const std::string row = "badge latency: page title change until the LauncherEntry update carries "
                          "its count (Chromium, Xvfb, badgehost, Dock host)";
  const std::string target = "≤ 100 ms";
  if (!fs::exists(testing::kChromium)) {
    report.Add({row, "no " + std::string(testing::kChromium), "", "", "", target, "no"});
    return;
  }
  const Service x = StartXvfb();
  const Service bus = StartSessionBus();
  keep.insert(x.pid);
  keep.insert(bus.pid);
  Samples samples;
  const std::string error = x.pid < 0     ? "no X server"
                            : bus.pid < 0 ? "no session bus"
                                          : Measure(s, x, bus, samples);
  Stop(bus);
  Stop(x);
  keep.erase(x.pid);
  keep.erase(bus.pid);
  EndStragglers(keep);
  if (!error.empty()) {
    report.Add({row, error, "", "", "", target, "no"});
    return;
  }
  report.Add({row, samples.spread(), "", "", "", target, samples.medianMs() <= 100 ? "yes" : "no"});
  report.Note("badge latency: the page sets a new count every " + std::to_string(kSpacingMs) +
              " ms, the time of the change (performance.timeOrigin + performance.now(), tenths "
              "of a millisecond); the bench takes CLOCK_REALTIME when the update is dispatched "
              "to it (GIO) and reads the change's time back from the count.");
}

}  // namespace velmorant::bench
