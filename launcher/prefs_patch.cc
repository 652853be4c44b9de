#include "launcher/prefs_patch.h"

#include <sys/stat.h>

#include "common/atomic_file.h"
#include "launcher/json_text.h"
#include "launcher/window_placement.h"

namespace velmorant {
namespace {

using json_text::Object;

// The top-level object of `text`; nothing when it is not valid JSON or its
// top level is not an object.
std::optional<Object> ParseDocument(std::string_view text) {
  if (!json_text::IsValid(text)) return std::nullopt;
  std::string_view body = json_text::Trim(text);
  if (!json_text::IsObject(body)) return std::nullopt;
  return Object::Parse(body);
}

// The four edges, when "window_placement" is an object holding them all as numbers.
std::optional<WindowEdges> SavedEdges(const Object& placement) {
  double edges[4];
  const char* names[4] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    std::optional<std::string_view> raw = placement.Get(names[i]);
    std::optional<double> value = raw ? json_text::NumberValue(*raw) : std::nullopt;
    if (!value) return std::nullopt;
    edges[i] = *value;
  }
  return WindowEdges{edges[0], edges[1], edges[2], edges[3]};
}

// Moves a saved window that no screen shows enough of; whether it did. The
// screens are asked for only when there is a placement to check.
bool KeepWindowOnScreen(Object& browser, LazyScreens& screens) {
  std::optional<std::string_view> raw = browser.Get("window_placement");
  if (!raw || !json_text::IsObject(*raw)) return false;
  Object placement = Object::Parse(*raw);
  std::optional<WindowEdges> saved = SavedEdges(placement);
  if (!saved) return false;
  std::optional<PlacedEdges> moved = RecentredPlacement(*saved, screens.get());
  if (!moved) return false;
  placement.Set("left", std::to_string(moved->left));
  placement.Set("top", std::to_string(moved->top));
  placement.Set("right", std::to_string(moved->right));
  placement.Set("bottom", std::to_string(moved->bottom));
  placement.Set("maximized", "false");
  browser.Set("window_placement", placement.Text());
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Read, patch, write back; a file that is missing, unreadable or not a JSON
// object stays as it is, and so does one the patch leaves byte for byte equal.
template <typename Patch>
void PatchFile(const std::string& path, Patch patch) {
  if (!Exists(path)) return;
  std::optional<std::string> before = ReadWholeFile(path);
  if (!before) return;
  std::optional<std::string> after = patch(*before);
  if (!after || *after == *before) return;
  WriteFileAtomically(path, *after);
}

}  // namespace

std::optional<std::string> PatchPreferencesText(std::string_view text, const Config& config,
                                                LazyScreens& screens) {
  std::optional<Object> doc = ParseDocument(text);
  if (!doc) return std::nullopt;

  Object browser = Object::Child(*doc, "browser");
  browser.Set("has_seen_welcome_page", "true");
  browser.Set("check_default_browser", "false");
  doc->Set("browser", browser.Text());

  Object bookmarkBar = Object::Child(*doc, "bookmark_bar");
  bookmarkBar.Set("show_on_all_tabs", "true");
  doc->Set("bookmark_bar", bookmarkBar.Text());

  // The profile object usually holds most of the document (content settings),
  // so it is put back once, with all three entries, where it was stored first.
  Object profile = Object::Child(*doc, "profile");
  profile.Set("exit_type", "\"Normal\"");
  profile.Set("exited_cleanly", "true");
  profile.Set("cookie_controls_mode", "0");
  doc->Set("profile", profile.Text());

  Object signin = Object::Child(*doc, "signin");
  signin.Set("allowed", "true");
  signin.Set("allowed_on_next_startup", "true");
  doc->Set("signin", signin.Text());

  if (config.PREFS_PATCH_HOMEPAGE) {
    std::optional<std::string_view> session = doc->Get("session");
    if (session && json_text::IsObject(*session)) {
      Object edited = Object::Parse(*session);
      edited.Erase("restore_on_startup");
      edited.Erase("startup_urls");
      doc->Set("session", edited.Text());
    }
    doc->Set("homepage", json_text::Quote(*config.PREFS_PATCH_HOMEPAGE));
    doc->Set("homepage_is_newtabpage", "false");
  }

  if (KeepWindowOnScreen(browser, screens)) doc->Set("browser", browser.Text());
  return doc->Text();
}

std::optional<std::string> PatchLocalStateText(std::string_view text, const Config& config) {
  std::optional<Object> doc = ParseDocument(text);
  if (!doc) return std::nullopt;

  Object browser = Object::Child(*doc, "browser");
  browser.Set("confirm_to_quit", config.CONFIRM_TO_QUIT ? "true" : "false");
  doc->Set("browser", browser.Text());

  Object profile = Object::Child(*doc, "profile");
  profile.Set("picker_availability_on_startup", "1");
  doc->Set("profile", profile.Text());

  Object guide = Object::Child(*doc, "optimization_guide");
  guide.Set("on_device_foundational_model_user_settings", "false");
  doc->Set("optimization_guide", guide.Text());

  return doc->Text();
}

void patchPreferences(const std::string& path, const Config& config, LazyScreens& screens) {
  PatchFile(path,
            [&](std::string_view text) { return PatchPreferencesText(text, config, screens); });
}

void patchLocalState(const std::string& localState, const Config& config) {
  PatchFile(localState, [&](std::string_view text) { return PatchLocalStateText(text, config); });
}

}  // namespace velmorant
