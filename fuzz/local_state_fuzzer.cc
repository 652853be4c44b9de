// Local State patching, differential against nlohmann.
#include <cstdint>
#include <string>

#include "fuzz/json_reference.h"
#include "launcher/prefs_patch.h"

namespace velmorant::fuzz {
namespace {

nlohmann::json ReferencePatch(nlohmann::json doc, bool confirmToQuit) {
  nlohmann::json browser = ObjectOrEmpty(doc, "browser");
  browser["confirm_to_quit"] = confirmToQuit;
  doc["browser"] = browser;
  nlohmann::json profile = ObjectOrEmpty(doc, "profile");
  profile["picker_availability_on_startup"] = 1;
  doc["profile"] = profile;
  nlohmann::json guide = ObjectOrEmpty(doc, "optimization_guide");
  guide["on_device_foundational_model_user_settings"] = false;
  doc["optimization_guide"] = guide;
  return doc;
}

}  // namespace
}  // namespace velmorant::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view text = AsText(data, size);
  const nlohmann::json input = ParseStrict(text);
  for (bool confirm : {false, true}) {
    Config config;
    config.CONFIRM_TO_QUIT = confirm;
    const auto patch = [&](std::string_view t) { return PatchLocalStateText(t, config); };
    const bool object = !input.is_discarded() && input.is_object();
    CheckPatch(input, patch(text), object ? ReferencePatch(input, confirm) : nlohmann::json(),
               patch);
  }
  return 0;
}
