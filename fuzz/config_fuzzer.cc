// launcher.json to settings, and the settings on to the paths and the browser
// command line that are built from them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/json_reference.h"
#include "launcher/browser_args.h"
#include "bundle_config/config.h"
#include "launcher/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view bytes = AsText(data, size);
  const std::optional<Config> config = ParseConfig(bytes);
  const nlohmann::json doc = ParseStrict(bytes);
  // Parsing must succeed exactly when the top level is an object: "{}" gives settings, while "[]"
  // and broken JSON give none.
  FUZZ_CHECK(config.has_value() == (!doc.is_discarded() && doc.is_object()));
  if (!config) return 0;
  const Config& c = *config;

  // Text settings come from JSON strings: valid UTF-8 that can go into
  // argument vectors, file names and shell quoting.
  for (const std::string* s : {&c.APP_NAME, &c.CHROME_BINARY_NAME, &c.PROFILE_DIR, &c.HOME_URL,
                               &c.BUNDLE_ID, &c.BROWSER_BUNDLE_ID, &c.BROWSER_APP_PATH,
                               &c.PREFS_JSON, &c.BOOKMARKS_JSON, &c.LOCAL_STATE_JSON, &c.APP_ID})
    FUZZ_CHECK(IsValidUtf8(*s));
  // These two settings are either absent or hold text, so later code need not treat an empty
  // string as a third state.
  FUZZ_CHECK(!c.USER_AGENT || !c.USER_AGENT->empty());
  FUZZ_CHECK(!c.PREFS_PATCH_HOMEPAGE || !c.PREFS_PATCH_HOMEPAGE->empty());
  FUZZ_CHECK(c.APP_ID.find('.') == std::string::npos);
  // Together with the check above, this fits an APP_ID that is the last dotted part of BUNDLE_ID,
  // such as "site" in "org.demo.site".
  FUZZ_CHECK(c.BUNDLE_ID.ends_with(c.APP_ID));
  for (const auto& service : c.SPACE_SERVICES)
    for (const auto& [key, value] : service) FUZZ_CHECK(IsValidUtf8(key) && IsValidUtf8(value));

  // The launcher path is fixed, so only the settings vary and the expected Resources prefix can be
  // spelled out.
  const std::string argv0 = "/Applications/Site.app/Contents/MacOS/Site";
  const Paths paths = DerivePaths(argv0, argv0, c);
  FUZZ_CHECK(paths.chromeBinPath.starts_with("/Applications/Site.app/Contents/Resources/"));
  FUZZ_CHECK(startPageArgs(c).size() == 1);

  const std::vector<std::string> launcherArgs = {argv0, "--window-size=800,600"};
  // Both session values are tried on the same settings, each with its own account name; either way
  // the browser binary must come first in the arguments.
  for (bool session : {false, true}) {
    const Options options;
    const std::string account = session ? "Default" : "Profile 2";
    const std::vector<std::string> args = BuildChromeArgs(
        {c, paths.chromeBinPath, options, launcherArgs, account, session});
    FUZZ_CHECK(!args.empty() && args.front() == paths.chromeBinPath);
  }
  return 0;
}
