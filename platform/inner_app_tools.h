// The edits that keep the inner browser app in line with its bundle.
#pragma once

#include <memory>
#include <string>

namespace velmorant::platform {

struct SignRequest {
  std::string bundlePath;   // the app bundle that holds the launcher
  std::string identifier;   // BUNDLE_ID
  std::string requirement;  // "-r=designated => identifier \"" + BUNDLE_ID + "\""
};

class InnerAppTools {
 public:
  virtual ~InnerAppTools() = default;
  virtual void RemoveKey(const std::string& plistPath, const std::string& key) = 0;
  virtual void SetString(const std::string& plistPath, const std::string& key,
                         const std::string& value) = 0;
  virtual void SignBundle(const SignRequest& request) = 0;
};

// Linux: property-list edits in place with libplist, keeping the file's format;
// bundles carry no signatures here, so signing does nothing.
std::unique_ptr<InnerAppTools> MakeInnerAppTools();

}  // namespace velmorant::platform
