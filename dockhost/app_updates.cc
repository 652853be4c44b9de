/*
 * Runs a command as a child process, one run at a time, and separately reports when a lock record
 * leaves an app's profile. AppUpdates keeps its flags in a shared State: Request starts a run or
 * marks one pending, and Finished, called from the main loop, starts the pending one. AppStops
 * follows the entries and the profiles they name, and calls its callback from a watch's handler.
 * Both need a running main loop.
 */
#include "dockhost/app_updates.h"

#include <glib.h>

#include <filesystem>
#include <set>
#include <utility>

#include "common/profile_layout.h"
#include "dockhost/app_entries.h"
#include "dockhost/directory_watch.h"

namespace velmorant::dockhost {
namespace {

bool IsLockRecord(GFile* file) {
  if (!file) return false;
  gchar* name = g_file_get_basename(file);
  const bool lock = name && std::string(name) == profile::kLockFile;
  g_free(name);
  return lock;
}

}  // namespace

// Empty when the link cannot be read.
std::string OwnDirectory() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = exe ? std::filesystem::path(exe).parent_path().string() : "";
  g_free(exe);
  return dir;
}

// Owned by AppUpdates; a run holds only a weak pointer to it. `pending` is set only during a run.
// `argv` needs at least the program's name, which the log messages print.
struct AppUpdates::State {
  std::vector<std::string> argv;
  FILE* log;
  bool running = false;
  bool pending = false;
};

AppUpdates::AppUpdates(std::vector<std::string> argv, FILE* log)
    : state_(std::make_shared<State>(State{std::move(argv), log})) {}

AppUpdates::~AppUpdates() = default;

void AppUpdates::Request() {
  if (state_->running)
    state_->pending = true;
  else
    Start(state_);
}

bool AppUpdates::busy() const { return state_->running; }

void AppUpdates::Start(const std::shared_ptr<State>& state) {
  std::vector<const char*> argv;
  for (const std::string& arg : state->argv) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
  if (!child) {
    std::fprintf(state->log, "dockhost: cannot run %s: %s\n", state->argv[0].c_str(),
                 error->message);
    // `running` is still false here, so the next Request tries again.
    g_error_free(error);
    return;
  }
  state->running = true;
  // The run may outlive this object: its end finds the state only while it lives.
  g_subprocess_wait_async(child, nullptr, Finished, new std::weak_ptr<State>(state));
}

void AppUpdates::Finished(GObject* source, GAsyncResult* result, gpointer data) {
  GSubprocess* child = G_SUBPROCESS(source);
  std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
  const bool waited = g_subprocess_wait_finish(child, result, nullptr);
  const std::shared_ptr<State> state = weak->lock();
  // The wait succeeds whatever the exit status. A child ended by a signal has no exit status to
  // ask for, so that is tested first.
  if (state && waited && !(g_subprocess_get_if_exited(child) &&
                           g_subprocess_get_exit_status(child) == 0))
    std::fprintf(state->log, "dockhost: %s %s did not update every app\n",
                 state->argv[0].c_str(), state->argv.size() > 1 ? state->argv[1].c_str() : "");
  g_object_unref(child);
  if (!state) return;
  state->running = false;
  if (state->pending) {
    // Cleared before the start, so that requests during the new run count for yet another. Three
    // requests during one run thus lead to one more run, not three.
    state->pending = false;
    Start(state);
  }
}

AppStops::AppStops(std::string applicationsDir, std::function<void()> onStop)
    : dir_(std::move(applicationsDir)), onStop_(std::move(onStop)) {
  entries_ = DirectoryWatch::Start(dir_, [this](GFileMonitorEvent event, GFile*, GFile*) {
    if (event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED &&
        event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT)
      Refresh();
  });
  Refresh();
}

// The profiles' watches end before the entries' one.
AppStops::~AppStops() { profiles_.clear(); }

void AppStops::Refresh() {
  std::set<std::string> wanted;
  for (const std::string& entry : DesktopEntries(dir_)) {
    const std::string profile = ProfileOfEntry(entry);
    if (!profile.empty())
      wanted.insert(std::filesystem::path(profile).lexically_normal().string());
  }
  std::erase_if(profiles_, [&](const auto& entry) { return !wanted.count(entry.first); });
  for (const std::string& path : wanted) {
    if (profiles_.count(path)) continue;
    // A profile that is not there yet has no app running; the entry's next
    // change looks again.
    std::unique_ptr<DirectoryWatch> watch =
        DirectoryWatch::Start(path, [this](GFileMonitorEvent event, GFile* file, GFile*) {
          // In a move `file` is the old name: renaming the lock away is a stop, but renaming a
          // temporary file onto the lock's name is not.
          if ((event == G_FILE_MONITOR_EVENT_DELETED ||
               event == G_FILE_MONITOR_EVENT_MOVED_OUT ||
               event == G_FILE_MONITOR_EVENT_RENAMED) &&
              IsLockRecord(file))
            onStop_();
        });
    if (watch) profiles_[path] = std::move(watch);
  }
}

}  // namespace velmorant::dockhost
