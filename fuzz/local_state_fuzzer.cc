// Local State patching, differential against nlohmann.
#include <cstdint>
#include <string>

#include "fuzz/json_reference.h"
#include "launcher/prefs_patch.h"
#include "tests/support/reference_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view text = AsText(data, size);
  const nlohmann::json input = ParseStrict(text);
  for (bool confirm : {false, true}) {
    Config config;
    config.CONFIRM_TO_QUIT = confirm;
    // CheckPatch calls this again on its own output, so both passes must use the same settings.
    const auto patch = [&](std::string_view t) { return PatchLocalStateText(t, config); };
    const bool object = !input.is_discarded() && input.is_object();
    nlohmann::json expected = input;
    // The reference edits `expected` in place, so it starts as a copy and `input` stays unpatched
    // for the next round.
    if (object) testing::ReferencePatchLocalState(expected, config);
    // For rejected input the null `expected` is not compared; CheckPatch only requires no output.
    CheckPatch(input, patch(text), object ? expected : nlohmann::json(), patch);
  }
  return 0;
}
