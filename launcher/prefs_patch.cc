#include "launcher/prefs_patch.h"

#include <initializer_list>
#include <string_view>

#include "common/atomic_file.h"
#include "launcher/json_text.h"
#include "launcher/window_placement.h"

namespace velmorant {
namespace {

using json_text::Object;

// The top-level object of `text`; nothing when it is not valid JSON or its
// top level is not an object.
std::optional<Object> ParseDocument(std::string_view text) {
  auto index = std::make_shared<json_text::Index>();
  if (!json_text::IsValid(text, index.get())) return std::nullopt;
  std::string_view body = json_text::Trim(text);
  if (!json_text::IsObject(body)) return std::nullopt;
  return Object::Parse(body, std::move(index));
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

struct Entry {
  std::string_view key;
  std::string_view json;
};

// Sets `entries` in the object under `name` of `doc`, which is made when it is
// absent or not an object.
void SetInChild(Object& doc, std::string_view name, std::initializer_list<Entry> entries) {
  Object child = Object::Child(doc, name);
  for (const Entry& e : entries) child.Set(e.key, std::string(e.json));
  // The profile object can hold most of the document: unchanged, it is not
  // put together again.
  if (child.changed()) doc.Set(name, child.Text());
}

// Moves a saved window that no screen shows enough of. The screens are asked
// for only when there is a placement to check.
void KeepWindowOnScreen(Object& browser, LazyScreens& screens) {
  std::optional<std::string_view> raw = browser.Get("window_placement");
  if (!raw || !json_text::IsObject(*raw)) return;
  Object placement = Object::Parse(*raw);
  std::optional<WindowEdges> saved = SavedEdges(placement);
  if (!saved) return;
  std::optional<PlacedEdges> moved = RecentredPlacement(*saved, screens.get());
  if (!moved) return;
  placement.Set("left", std::to_string(moved->left));
  placement.Set("top", std::to_string(moved->top));
  placement.Set("right", std::to_string(moved->right));
  placement.Set("bottom", std::to_string(moved->bottom));
  placement.Set("maximized", "false");
  if (placement.changed()) browser.Set("window_placement", placement.Text());
}

// Read, patch, write back; a file that is missing, unreadable or not a JSON
// object stays as it is, and so does one the patch finds nothing to change in.
template <typename Patch>
void PatchFile(const std::string& path, Patch patch) {
  std::optional<std::string> before = ReadWholeFile(path);
  if (!before) return;
  std::optional<Object> after = patch(*before);
  if (!after || !after->changed()) return;
  WriteFileAtomically(path, after->Text());
}

// The patched document, viewing `text`; nothing when it is not a JSON object.
std::optional<Object> PatchedPreferences(std::string_view text, const Config& config,
                                         LazyScreens& screens) {
  std::optional<Object> doc = ParseDocument(text);
  if (!doc) return std::nullopt;

  Object browser = Object::Child(*doc, "browser");
  browser.Set("has_seen_welcome_page", "true");
  browser.Set("check_default_browser", "false");
  KeepWindowOnScreen(browser, screens);
  if (browser.changed()) doc->Set("browser", browser.Text());

  SetInChild(*doc, "bookmark_bar", {{"show_on_all_tabs", "true"}});
  // The profile object usually holds most of the document (content settings),
  // so it is put back once, with all three entries, where it was stored first.
  SetInChild(*doc, "profile",
             {{"exit_type", "\"Normal\""}, {"exited_cleanly", "true"}, {"cookie_controls_mode", "0"}});
  SetInChild(*doc, "signin", {{"allowed", "true"}, {"allowed_on_next_startup", "true"}});

  if (config.PREFS_PATCH_HOMEPAGE) {
    std::optional<std::string_view> session = doc->Get("session");
    if (session && json_text::IsObject(*session)) {
      Object edited = Object::Parse(*session);
      edited.Erase("restore_on_startup");
      edited.Erase("startup_urls");
      if (edited.changed()) doc->Set("session", edited.Text());
    }
    doc->Set("homepage", json_text::Quote(*config.PREFS_PATCH_HOMEPAGE));
    doc->Set("homepage_is_newtabpage", "false");
  }
  return doc;
}

std::optional<Object> PatchedLocalState(std::string_view text, const Config& config) {
  std::optional<Object> doc = ParseDocument(text);
  if (!doc) return std::nullopt;

  SetInChild(*doc, "browser", {{"confirm_to_quit", config.CONFIRM_TO_QUIT ? "true" : "false"}});
  SetInChild(*doc, "profile", {{"picker_availability_on_startup", "1"}});
  SetInChild(*doc, "optimization_guide", {{"on_device_foundational_model_user_settings", "false"}});
  return doc;
}

std::optional<std::string> TextOf(const std::optional<Object>& doc) {
  if (!doc) return std::nullopt;
  return doc->Text();
}

}  // namespace

std::optional<std::string> PatchPreferencesText(std::string_view text, const Config& config,
                                                LazyScreens& screens) {
  return TextOf(PatchedPreferences(text, config, screens));
}

std::optional<std::string> PatchLocalStateText(std::string_view text, const Config& config) {
  return TextOf(PatchedLocalState(text, config));
}

void patchPreferences(const std::string& path, const Config& config, LazyScreens& screens) {
  PatchFile(path,
            [&](std::string_view text) { return PatchedPreferences(text, config, screens); });
}

void patchLocalState(const std::string& localState, const Config& config) {
  PatchFile(localState, [&](std::string_view text) { return PatchedLocalState(text, config); });
}

}  // namespace velmorant
