// The names inside a browser profile directory that this runtime reads or
// writes, spelled once. The browser's own names are its file format; the
// launcher's are what running launchers of other versions look for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmorant::profile {

// "a" "/" "b" at compile time, so that a path inside the profile is spelled
// by its parts.
template <size_t A, size_t B>
constexpr std::array<char, A + B> JoinPath(const char (&a)[A], const char (&b)[B]) {
  std::array<char, A + B> out{};
  size_t at = 0;
  for (size_t i = 0; i + 1 < A; ++i) out[at++] = a[i];
  out[at++] = '/';
  for (size_t i = 0; i < B; ++i) out[at++] = b[i];
  return out;
}

// The launcher's entries.
inline constexpr char kClaimFile[] = ".launcher.claim";  // flock'ed while one launch runs
inline constexpr char kLockFile[] = ".launcher.lock";    // the running app's record

// The browser's entries.
inline constexpr char kDefaultAccount[] = "Default";
inline constexpr char kAccountPrefix[] = "Profile ";  // + a number: further accounts
inline constexpr char kPreferencesFile[] = "Preferences";  // in each account
inline constexpr char kBookmarksFile[] = "Bookmarks";      // in each account
inline constexpr char kSessionsDir[] = "Sessions";         // in each account
inline constexpr char kLocalStateFile[] = "Local State";
inline constexpr char kExtensionsDir[] = "Extensions";
inline constexpr char kDevToolsPortFile[] = "DevToolsActivePort";
inline constexpr char kSingletonLock[] = "SingletonLock";
inline constexpr const char* kSingletonEntries[] = {kSingletonLock, "SingletonSocket",
                                                    "SingletonCookie"};

// The files a first run writes and leaves to be synced, relative to the
// profile. Their order is a wire format: the hand-over names them by index.
inline constexpr auto kDefaultPreferences = JoinPath(kDefaultAccount, kPreferencesFile);
inline constexpr auto kDefaultBookmarks = JoinPath(kDefaultAccount, kBookmarksFile);
inline constexpr const char* kFirstRunFiles[] = {kDefaultPreferences.data(),
                                                 kDefaultBookmarks.data(), kLocalStateFile};

// The number N of an account named "Profile N" (no sign, no leading zero, at
// most 18 digits); nothing for any other name, "Default" included.
std::optional<uint64_t> AccountNumber(std::string_view name);

// "Default", or "Profile N" with N > 0.
bool IsAccountName(std::string_view name);

}  // namespace velmorant::profile
