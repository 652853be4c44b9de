// The current user's application preferences: one binary property list per
// domain, ~/Library/Preferences/<domain>.plist. Writers serialise their
// read-modify-write with flock on a side lock file and replace the file by an
// atomic rename, so readers need no lock and never see a partial file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmorant::platform {

// The scalar values the store keeps. An integer above the signed 64-bit range,
// which a property list can hold, reads as uint64_t.
using PrefValue = std::variant<int64_t, uint64_t, double, bool, std::string>;

enum class SyncResult {
  kStored,
  kNotStored,  // no file for the domain, or the write failed
  // The domain's file exists but could not be read whole (not a property list
  // holding a dictionary, or holding what libplist cannot keep): it was left
  // as it is rather than replaced by less.
  kFileLeftUnreadable,
};

// One application domain. A domain that cannot safely name a file (empty, ".",
// "..", or holding "/" or NUL) has no file: writes to it are dropped and reads
// find nothing.
class AppPreferences {
 public:
  explicit AppPreferences(std::string_view domain);  // in HomeDirectory()
  AppPreferences(std::string_view domain, std::string_view homeDir);

  // Records `value` under `key`; it reaches the file at the next Synchronize().
  void SetValue(std::string_view key, PrefValue value);

  // Merges the recorded values into the domain's current file. Values not
  // stored stay recorded for a later attempt.
  SyncResult Synchronize();

  // A recorded value not yet synchronised, else the file's. Nothing when the
  // key is absent, the file unreadable, or the value of a type the store does
  // not model (data, date, array, dictionary).
  std::optional<PrefValue> CopyValue(std::string_view key) const;

  // The domain's file; empty when the domain has none.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::map<std::string, PrefValue, std::less<>> pending_;
};

// Whether `domain` may become a file name in the preferences directory.
bool IsSafePreferenceDomain(std::string_view domain);

}  // namespace velmorant::platform
