#include "platform/inner_app_tools.h"

#include "platform/plist_document.h"

namespace velmorant::platform {
namespace {

// Edits that cannot be made (unreadable file, no dictionary at the top) leave
// the file as it is.
class PlistInnerAppTools final : public InnerAppTools {
 public:
  void RemoveKey(const std::string& plistPath, const std::string& key) override {
    std::optional<PlistDocument> document = LoadDictionary(plistPath);
    if (!document) return;
    plist_t root = static_cast<plist_t>(document->root.get());
    if (!plist_dict_get_item(root, key.c_str())) return;
    RemoveDictionaryKey(root, key);
    SavePlistFile(plistPath, *document);
  }

  void SetString(const std::string& plistPath, const std::string& key,
                 const std::string& value) override {
    std::optional<PlistDocument> document = LoadDictionary(plistPath);
    if (!document) return;
    plist_t root = static_cast<plist_t>(document->root.get());
    SetDictionaryString(root, key, value);
    SavePlistFile(plistPath, *document);
  }

  // Linux has no bundle signatures: there is nothing to renew.
  void SignBundle(const SignRequest&) override {}

 private:
  static std::optional<PlistDocument> LoadDictionary(const std::string& path) {
    std::optional<PlistDocument> document = LoadPlistFile(path);
    if (!document || plist_get_node_type(static_cast<plist_t>(document->root.get())) != PLIST_DICT)
      return std::nullopt;
    return document;
  }
};

}  // namespace

std::unique_ptr<InnerAppTools> MakeInnerAppTools() {
  return std::make_unique<PlistInnerAppTools>();
}

}  // namespace velmorant::platform
