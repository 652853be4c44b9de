#include "platform/pref_store.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>

#include "common/atomic_file.h"
#include "platform/home_dir.h"

namespace velmorant::platform {
namespace {

constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::string PreferencesDir(std::string_view home) {
  return std::string(home) + "/Library/Preferences";
}

bool EnsureDir(const std::string& dir) {
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The file's top-level dictionary, or nothing when it is missing or unreadable.
PlistPtr ReadDictionary(const std::string& path) {
  std::optional<std::string> data = ReadWholeFile(path);
  if (!data || data->empty() || data->size() > std::numeric_limits<uint32_t>::max())
    return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  PlistPtr owned(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
  return owned;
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

// Holds an exclusive flock on the domain's side lock file while alive.
class DomainLock {
 public:
  explicit DomainLock(const std::string& lockPath)
      : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~DomainLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DomainLock(const DomainLock&) = delete;
  DomainLock& operator=(const DomainLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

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

bool AppPreferences::Synchronize() {
  if (path_.empty()) return false;
  if (pending_.empty()) return true;
  std::string dir = path_.substr(0, path_.rfind('/'));
  if (!EnsureDir(dir.substr(0, dir.rfind('/'))) || !EnsureDir(dir)) return false;

  std::string name = path_.substr(dir.size() + 1);
  DomainLock lock(dir + "/." + name + ".lock");
  if (!lock.held()) return false;

  // Whatever other writers stored meanwhile is kept; an unreadable file is
  // replaced, as there is nothing in it to keep.
  PlistPtr dict = ReadDictionary(path_);
  if (!dict) dict.reset(plist_new_dict());
  plist_t root = static_cast<plist_t>(dict.get());
  for (const auto& [key, value] : pending_) {
    plist_t node = ToNode(value);
    if (node) plist_dict_set_item(root, key.c_str(), node);
  }
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  if (!bin) return false;
  // Synchronising makes the values visible to other processes; like the
  // platform's own preference daemon it does not wait for the disk.
  bool written =
      WriteFileAtomically(path_, std::string_view(bin, length), Durability::kReadersOnly);
  plist_to_bin_free(bin);
  if (written) pending_.clear();
  return written;
}

std::optional<PrefValue> AppPreferences::CopyValue(std::string_view key) const {
  if (path_.empty()) return std::nullopt;
  if (auto it = pending_.find(key); it != pending_.end()) return it->second;
  PlistPtr dict = ReadDictionary(path_);
  if (!dict) return std::nullopt;
  plist_t node = plist_dict_get_item(static_cast<plist_t>(dict.get()), std::string(key).c_str());
  if (!node) return std::nullopt;
  return ToPrefValue(node);
}

}  // namespace velmorant::platform
