// The launcher's Preferences and Local State edits applied through nlohmann:
// the reference that the fuzzers hold the hand-written editor to, and the usual
// way of editing JSON that the benchmark measures it against. Json is
// nlohmann::json or nlohmann::ordered_json.
#pragma once

#include "bundle_config/config.h"

namespace velmorant::testing {

// Get-or-create: the object under `key`, replacing anything else there.
template <typename Json>
Json& ChildObject(Json& doc, const char* key) {
  Json& child = doc[key];
  if (!child.is_object()) child = Json::object();
  return child;
}

// Every Preferences edit but the window placement, which depends on the screens.
template <typename Json>
void ReferencePatchPreferences(Json& doc, const Config& config) {
  Json& browser = ChildObject(doc, "browser");
  browser["has_seen_welcome_page"] = true;
  browser["check_default_browser"] = false;
  ChildObject(doc, "bookmark_bar")["show_on_all_tabs"] = true;
  Json& profile = ChildObject(doc, "profile");
  profile["exit_type"] = "Normal";
  profile["exited_cleanly"] = true;
  profile["cookie_controls_mode"] = 0;
  Json& signin = ChildObject(doc, "signin");
  signin["allowed"] = true;
  signin["allowed_on_next_startup"] = true;
  if (config.PREFS_PATCH_HOMEPAGE) {
    auto session = doc.find("session");
    if (session != doc.end() && session->is_object()) {
      session->erase("restore_on_startup");
      session->erase("startup_urls");
    }
    doc["homepage"] = *config.PREFS_PATCH_HOMEPAGE;
    doc["homepage_is_newtabpage"] = false;
  }
}

template <typename Json>
void ReferencePatchLocalState(Json& doc, const Config& config) {
  ChildObject(doc, "browser")["confirm_to_quit"] = config.CONFIRM_TO_QUIT;
  ChildObject(doc, "profile")["picker_availability_on_startup"] = 1;
  ChildObject(doc, "optimization_guide")["on_device_foundational_model_user_settings"] = false;
}

}  // namespace velmorant::testing
