// Preferences patching, differential against nlohmann: a document that strict
// parsing accepts as an object must come out as nlohmann's own application of
// the same edits; anything else must be left alone.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/json_reference.h"
#include "launcher/prefs_patch.h"
#include "launcher/window_placement.h"
#include "tests/support/reference_patch.h"

namespace velmorant::fuzz {
namespace {

using platform::Screen;

// A laptop screen with a menu bar and a Dock, and a taller one to its right.
const std::vector<Screen> kScreens = {
    {{0, 0, 1440, 900}, {0, 70, 1440, 805}},
    {{1440, -180, 1920, 1080}, {1440, -180, 1920, 1050}},
};

// Quotes, a backslash, a control character, non-ASCII text and U+2028 all
// have to come out as one JSON string.
const char kHomepage[] = "https://例え.jp/?q=\"a\\b\"\x01\t\xE2\x80\xA8";

// Whether `browser` holds a placement the window rule looks at.
std::optional<WindowEdges> PlacementEdges(const nlohmann::json& browser) {
  auto it = browser.find("window_placement");
  if (it == browser.end() || !it->is_object()) return std::nullopt;
  double edges[4];
  const char* names[4] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    auto e = it->find(names[i]);
    if (e == it->end() || !e->is_number()) return std::nullopt;
    edges[i] = e->get<double>();
  }
  return WindowEdges{edges[0], edges[1], edges[2], edges[3]};
}

nlohmann::json ReferencePatch(nlohmann::json doc, const Config& config) {
  // The placement rule reads the browser object as it was before the edits.
  const nlohmann::json browser = ObjectOrEmpty(doc, "browser");
  testing::ReferencePatchPreferences(doc, config);

  if (std::optional<WindowEdges> edges = PlacementEdges(browser)) {
    if (std::optional<PlacedEdges> moved = RecentredPlacement(*edges, kScreens)) {
      nlohmann::json& placement = doc["browser"]["window_placement"];
      placement["left"] = moved->left;
      placement["top"] = moved->top;
      placement["right"] = moved->right;
      placement["bottom"] = moved->bottom;
      placement["maximized"] = false;
    }
  }
  return doc;
}

}  // namespace
}  // namespace velmorant::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view text = AsText(data, size);
  const nlohmann::json input = ParseStrict(text);
  const bool object = !input.is_discarded() && input.is_object();
  for (bool withHomepage : {false, true}) {
    Config config;
    if (withHomepage) config.PREFS_PATCH_HOMEPAGE = kHomepage;
    int queries = 0;
    const auto patch = [&](std::string_view t) {
      LazyScreens screens([&] {
        ++queries;
        return kScreens;
      });
      return PatchPreferencesText(t, config, screens);
    };
    const std::optional<std::string> out = patch(text);
    // The display is asked for only when there is a saved placement to check.
    const bool placement =
        object && PlacementEdges(ObjectOrEmpty(input, "browser")).has_value();
    FUZZ_CHECK(queries == (placement ? 1 : 0));
    CheckPatch(input, out, object ? ReferencePatch(input, config) : nlohmann::json(), patch);
  }
  return 0;
}
