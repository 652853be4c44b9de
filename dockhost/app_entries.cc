/*
 * Reads the desktop entries in a directory as GLib key files, finds the plug-in bundle each leads
 * to, and writes account actions for the dock's menu back into them. UpdateAccountActions handles
 * one entry: it takes the profile named there, lists the accounts on disk, builds the wanted
 * actions and writes only on a difference. AccountActions::Refresh does that for the whole
 * directory, then sets its watches by the profiles it got back. The watches call Refresh again,
 * also after this code's own writes, so an entry that is already current must not be written.
 */
#include "dockhost/app_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "common/profile_layout.h"
#include "dockhost/directory_watch.h"
#include "platform/home_dir.h"
#include "platform/plugin_bundle.h"

namespace velmorant::dockhost {
namespace {

constexpr char kEntryGroup[] = "Desktop Entry";
constexpr char kBundleKey[] = "X-Velmorant-Bundle";
constexpr char kProfileKey[] = "X-Velmorant-Profile";
constexpr char kActionsKey[] = "Actions";
constexpr char kActionGroupPrefix[] = "Desktop Action ";
constexpr char kAccountOption[] = "--velmorant-account=";
constexpr char kNewAccountAction[] = "new-account";
constexpr char kNewAccountName[] = "New account window";

// The name needs something before the suffix: a bare ".desktop" has exactly 8 characters and is
// refused.
bool IsDesktopFileName(const std::string& name) {
  return name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0;
}

// An absolute path value of the entry's main group.
std::optional<std::string> PathValue(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, kEntryGroup, key, nullptr);
  std::optional<std::string> path;
  if (value && value[0] == '/') path = value;
  g_free(value);
  return path;
}

std::optional<std::string> BundleOfEntry(const std::string& path) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> bundle;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
    bundle = PathValue(file, kBundleKey);
  g_key_file_free(file);
  return bundle;
}

using profile::AccountNumber;
using profile::kAccountPrefix;
using profile::kDefaultAccount;

struct Action {
  std::string id, name, account;
};

// Numbers the new account one past the highest in use, without filling gaps: "Default" and
// "Profile 3" give account-default, account-3 and a new-account action for "Profile 4". As
// `highest` starts at 1, a profile with only "Default" offers "Profile 2".
std::vector<Action> ActionsFor(const std::vector<std::string>& accounts) {
  std::vector<Action> actions;
  uint64_t highest = 1;
  for (const std::string& account : accounts) {
    const std::optional<uint64_t> n = AccountNumber(account);
    if (n) highest = std::max(highest, *n);
    actions.push_back({"account-" + (n ? std::to_string(*n) : std::string("default")), account,
                       account});
  }
  actions.push_back({kNewAccountAction, kNewAccountName, kAccountPrefix + std::to_string(highest + 1)});
  return actions;
}

// One Exec argument as desktop entries quote it; account options hold at
// most a space of the reserved characters.
std::string ExecArgument(const std::string& arg) {
  return arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
}

// The main entry's command without its trailing field code (" %U": the app
// takes addresses); an account's action opens no address.
std::string CommandOfExec(const std::string& exec) {
  // Each code is three characters with its space, hence the 3. Only one at the very end is cut:
  // "app %U" becomes "app", while "app %U --x" stays whole.
  for (const char* code : {" %U", " %u", " %F", " %f"})
    if (exec.ends_with(code)) return exec.substr(0, exec.size() - 3);
  return exec;
}

// Takes the value raw, escapes included, just as g_key_file_set_value writes it, so a copied
// command keeps its escaping and compares equal to what an earlier run wrote. A missing key reads
// as empty.
std::string Value(GKeyFile* file, const std::string& group, const char* key) {
  gchar* value = g_key_file_get_value(file, group.c_str(), key, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

std::vector<std::string> ListedActions(GKeyFile* file) {
  std::vector<std::string> ids;
  gchar** list = g_key_file_get_string_list(file, kEntryGroup, kActionsKey, nullptr, nullptr);
  for (gchar** id = list; id && *id; ++id) ids.emplace_back(*id);
  g_strfreev(list);
  return ids;
}

// The actions this host writes; any other is the user's and stays.
bool IsAccountAction(const std::string& id) {
  return id == kNewAccountAction || id.starts_with("account-");
}

// Covers both a file replaced by rename (another inode) and one edited in place (another size or
// modification time).
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::string ApplicationsDir() {
  const char* dataHome = g_getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') return std::string(dataHome) + "/applications";
  return platform::HomeDirectory() + "/.local/share/applications";
}

// The order is whatever readdir gives, and a directory that cannot be opened yields no entries.
// Only names are checked, so links and directories with the suffix are returned too.
std::vector<std::string> DesktopEntries(const std::string& dir) {
  std::vector<std::string> entries;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (IsDesktopFileName(e->d_name)) entries.push_back(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return entries;
}

std::string ProfileOfEntry(const std::string& path) {
  GKeyFile* file = g_key_file_new();
  std::string profile;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
    profile = PathValue(file, kProfileKey).value_or("");
  g_key_file_free(file);
  return profile;
}

std::map<std::string, std::string> InstalledPlugIns(const std::string& dir) {
  std::map<std::string, std::string> plugIns;
  std::error_code ec;
  // `ec` is shared with is_regular_file below. An error there only skips that file, since
  // increment() resets `ec` before the loop tests it; an error from opening or advancing ends the
  // loop with what was found so far.
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsDesktopFileName(name)) continue;
    if (!it->is_regular_file(ec)) continue;
    const std::optional<std::string> bundle = BundleOfEntry(it->path().string());
    if (!bundle) continue;
    const std::optional<std::string> plugIn =
        platform::InfoPlistString(*bundle, "NSDockTilePlugIn");
    // The value has to be one plain path component, so that the result lies directly in
    // Contents/PlugIns.
    if (!plugIn || plugIn->empty() || plugIn->find('/') != std::string::npos || *plugIn == "." ||
        *plugIn == "..")
      continue;
    plugIns[name] = *bundle + "/Contents/PlugIns/" + *plugIn;
  }
  return plugIns;
}

std::vector<std::string> ProfileAccounts(const std::string& profileDir) {
  std::vector<uint64_t> numbers;
  if (DIR* dir = ::opendir(profileDir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::optional<uint64_t> n = AccountNumber(e->d_name);
      struct stat st;
      // Links are not followed: one named like an account does not count, even when it leads to a
      // directory.
      if (n && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode))
        numbers.push_back(*n);
    }
    ::closedir(dir);
  }
  // Sorted as numbers, so that "Profile 2" comes before "Profile 10", which text order would
  // reverse. "Default" goes first whether or not its directory exists.
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> accounts = {kDefaultAccount};
  for (uint64_t n : numbers) accounts.push_back(kAccountPrefix + std::to_string(n));
  return accounts;
}

// The result tells only whether the file was written. `profileDir` is filled for an entry that is
// already current too, and Refresh relies on that to know what to watch.
bool UpdateAccountActions(const std::string& path, std::string* profileDir) {
  if (profileDir) profileDir->clear();
  // A link may lead to an entry that is not the user's to rewrite.
  struct stat before;
  // Taken before the file is read, so that a change during or after the reading shows in the
  // comparison made before the write.
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  GKeyFile* file = g_key_file_new();
  bool wrote = false;
  // Without these flags, loading would discard comments and other locales' translations, and the
  // rewrite would lose them from the file.
  if (g_key_file_load_from_file(file, path.c_str(),
                                static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS |
                                                           G_KEY_FILE_KEEP_TRANSLATIONS),
                                nullptr)) {
    const std::optional<std::string> profile = PathValue(file, kProfileKey);
    const std::string exec = CommandOfExec(Value(file, kEntryGroup, "Exec"));
    if (PathValue(file, kBundleKey) && profile && !exec.empty()) {
      if (profileDir) *profileDir = *profile;
      const std::vector<Action> actions = ActionsFor(ProfileAccounts(*profile));
      std::vector<std::string> ids;
      bool same = true;
      for (const Action& a : actions) {
        const std::string group = kActionGroupPrefix + a.id;
        const std::string command = exec + " " + ExecArgument(kAccountOption + a.account);
        ids.push_back(a.id);
        same = same && Value(file, group, "Name") == a.name && Value(file, group, "Exec") == command;
      }
      const std::vector<std::string> listed = ListedActions(file);
      // The user's own actions come after the account actions, in the order they had. A list in
      // another order counts as different and is rewritten.
      for (const std::string& id : listed)
        if (!IsAccountAction(id)) ids.push_back(id);
      if (!same || listed != ids) {
        // The account groups listed so far are removed and the wanted ones made anew, which drops
        // the action of an account whose directory is gone.
        for (const std::string& id : listed)
          if (IsAccountAction(id))
            g_key_file_remove_group(file, (kActionGroupPrefix + id).c_str(), nullptr);
        std::string list;
        for (const std::string& id : ids) list += id + ";";
        g_key_file_set_value(file, kEntryGroup, kActionsKey, list.c_str());
        for (const Action& a : actions) {
          const std::string group = kActionGroupPrefix + a.id;
          g_key_file_set_value(file, group.c_str(), "Name", a.name.c_str());
          g_key_file_set_value(file, group.c_str(), "Exec",
                               (exec + " " + ExecArgument(kAccountOption + a.account)).c_str());
        }
        gsize size = 0;
        gchar* data = g_key_file_to_data(file, &size, nullptr);
        // An entry that bundle assembly rewrote meanwhile is left to it: its
        // notification brings the next look.
        struct stat now;
        if (data && ::lstat(path.c_str(), &now) == 0 && SameFile(before, now))
          wrote = WriteFileAtomically(path, std::string_view(data, size));
        g_free(data);
      }
    }
  }
  g_key_file_free(file);
  return wrote;
}

AccountActions::AccountActions(std::string applicationsDir) : dir_(std::move(applicationsDir)) {
  g_mkdir_with_parents(dir_.c_str(), 0700);
  // Started before the first Refresh, so that an entry changed while that runs still brings an
  // event.
  entries_ = DirectoryWatch::Start(dir_, [this](GFileMonitorEvent event, GFile*, GFile*) {
    if (event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED &&
        event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT)
      Refresh();
  });
  Refresh();
}

// The profiles' watches end before the entries' one.
AccountActions::~AccountActions() { watched_.clear(); }

bool AccountActions::Concerns(const char* name) const {
  return AccountNumber(name).has_value() || profileNames_.count(name) > 0;
}

void AccountActions::Refresh() {
  std::set<std::string> wanted;
  profileNames_.clear();
  for (const std::string& entry : DesktopEntries(dir_)) {
    std::string profile;
    UpdateAccountActions(entry, &profile);
    if (profile.empty()) continue;
    const std::filesystem::path p = std::filesystem::path(profile).lexically_normal();
    profileNames_.insert(p.filename().string());
    // A profile made later shows up in its parent first.
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec))
      wanted.insert(p.string());
    else if (std::filesystem::is_directory(p.parent_path(), ec))
      wanted.insert(p.parent_path().string());
  }
  // Watches still wanted are kept rather than restarted, so no event is lost between an old and a
  // new one.
  std::erase_if(watched_, [&](const auto& entry) { return !wanted.count(entry.first); });
  for (const std::string& path : wanted) {
    if (watched_.count(path)) continue;
    // Only accounts, and profiles coming or going, change the actions: the
    // browser's own files in the profile do not wake anyone.
    std::unique_ptr<DirectoryWatch> watch =
        DirectoryWatch::Start(path, [this](GFileMonitorEvent event, GFile* file, GFile* other) {
          if (event == G_FILE_MONITOR_EVENT_CHANGED ||
              event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
              event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
            return;
          // A rename within the directory carries both names, and either may matter: "Profile 3"
          // renamed to "old" takes an account away, the reverse adds one.
          for (GFile* f : {file, other}) {
            if (!f) continue;
            gchar* name = g_file_get_basename(f);
            const bool concerns = name && Concerns(name);
            g_free(name);
            if (concerns) {
              // Refresh may destroy this very watch, so the handler returns at once and touches
              // nothing more.
              Refresh();
              return;
            }
          }
        });
    if (watch) watched_[path] = std::move(watch);
  }
}

}  // namespace velmorant::dockhost
