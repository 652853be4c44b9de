#include "platform/pref_store.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "common/atomic_file.h"
#include "common/file_lock.h"
#include "common/directory.h"
#include "platform/home_dir.h"
#include "platform/plist_document.h"

namespace velmorant::platform {
namespace {

constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

std::string PreferencesDir(std::string_view home) {
  return std::string(home) + "/Library/Preferences";
}

// The file's document when it holds a dictionary; nothing when it is missing,
// unreadable or holds anything else.
std::optional<PlistDocument> ReadDictionary(const std::string& path) {
  std::optional<PlistDocument> document = LoadPlistFile(path);
  if (!document || plist_get_node_type(static_cast<plist_t>(document->root.get())) != PLIST_DICT)
    return std::nullopt;
  return document;
}

// What a rewrite starts from: the file's document, or an empty one when there
// is no file or an empty one (a writer's crash leaves that, see
// Durability::kReadersOnly). Nothing when the file holds anything the rewrite
// could not keep whole.
std::optional<PlistDocument> DocumentToRewrite(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 ? errno == ENOENT
                                      : S_ISREG(st.st_mode) && st.st_size == 0) {
    PlistDocument fresh;
    fresh.root.reset(plist_new_dict());
    return fresh;
  }
  std::optional<PlistDocument> document = ReadDictionary(path);
  if (!document || !document->faithful) return std::nullopt;
  return document;
}

// libplist holds every integer as 64 bits plus a width: the wide form marks a
// value above the signed range, the narrow one a signed 64-bit value.
bool IsWideUnsigned(plist_t node, uint64_t value) {
  if (value <= kInt64Max) return false;
  PlistPtr narrow(plist_new_uint(value));
  return !plist_compare_node_value(node, static_cast<plist_t>(narrow.get()));
}

std::optional<PrefValue> ToPrefValue(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      if (IsWideUnsigned(node, v)) return PrefValue(v);
      return PrefValue(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return PrefValue(v);
    }
    case PLIST_BOOLEAN: {
      uint8_t v = 0;
      plist_get_bool_val(node, &v);
      return PrefValue(v != 0);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return PrefValue(std::string(s ? s : "", s ? length : 0));
    }
    default:
      return std::nullopt;
  }
}

plist_t WideUnsignedNode(uint64_t value) {
  // libplist builds the wide form only from text.
  std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) +
                    "</integer></plist>";
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
  return node;
}

plist_t ToNode(const PrefValue& value) {
  struct Visitor {
    plist_t operator()(int64_t v) const { return plist_new_uint(static_cast<uint64_t>(v)); }
    plist_t operator()(uint64_t v) const {
      return v <= kInt64Max ? plist_new_uint(v) : WideUnsignedNode(v);
    }
    plist_t operator()(double v) const { return plist_new_real(v); }
    plist_t operator()(bool v) const { return plist_new_bool(v ? 1 : 0); }
    plist_t operator()(const std::string& v) const { return plist_new_string(v.c_str()); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

bool IsSafePreferenceDomain(std::string_view domain) {
  return !domain.empty() && domain != "." && domain != ".." &&
         domain.find('/') == std::string_view::npos &&
         domain.find('\0') == std::string_view::npos;
}

AppPreferences::AppPreferences(std::string_view domain)
    : AppPreferences(domain, HomeDirectory()) {}

AppPreferences::AppPreferences(std::string_view domain, std::string_view homeDir) {
  if (IsSafePreferenceDomain(domain) && !homeDir.empty())
    path_ = PreferencesDir(homeDir) + "/" + std::string(domain) + ".plist";
}

void AppPreferences::SetValue(std::string_view key, PrefValue value) {
  if (path_.empty()) return;
  pending_.insert_or_assign(std::string(key), std::move(value));
}

SyncResult AppPreferences::Synchronize() {
  if (path_.empty()) return SyncResult::kNotStored;
  if (pending_.empty()) return SyncResult::kStored;
  std::string dir = path_.substr(0, path_.rfind('/'));
  if (!CreatePrivateDirectories(dir)) return SyncResult::kNotStored;

  std::string name = path_.substr(dir.size() + 1);
  // Other writers of the domain hold it for one rewrite.
  const PrivateFileLock lock(dir + "/." + name + ".lock", PrivateFileLock::kNoLimit);
  if (!lock.held()) return SyncResult::kNotStored;

  // Whatever other writers stored meanwhile is kept, and a file that cannot be
  // read whole is never replaced by less than it holds.
  std::optional<PlistDocument> document = DocumentToRewrite(path_);
  if (!document) return SyncResult::kFileLeftUnreadable;
  document->binary = true;
  plist_t root = static_cast<plist_t>(document->root.get());
  for (const auto& [key, value] : pending_) {
    plist_t node = ToNode(value);
    if (node) plist_dict_set_item(root, key.c_str(), node);
  }
  // Synchronising makes the values visible to other processes; like the
  // platform's own preference daemon it does not wait for the disk.
  if (!SavePlistFile(path_, *document, Durability::kReadersOnly)) return SyncResult::kNotStored;
  pending_.clear();
  return SyncResult::kStored;
}

std::optional<PrefValue> AppPreferences::CopyValue(std::string_view key) const {
  if (path_.empty()) return std::nullopt;
  if (auto it = pending_.find(key); it != pending_.end()) return it->second;
  std::optional<PlistDocument> document = ReadDictionary(path_);
  if (!document) return std::nullopt;
  plist_t node =
      plist_dict_get_item(static_cast<plist_t>(document->root.get()), std::string(key).c_str());
  if (!node) return std::nullopt;
  return ToPrefValue(node);
}

}  // namespace velmorant::platform
