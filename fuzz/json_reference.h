// The JSON targets take nlohmann as the reference: the Preferences and Local
// State targets compare the hand-written editor with nlohmann's application of
// the same edits.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"

namespace velmorant::fuzz {

// The input as a strict parser sees it; discarded when it is not JSON.
// nlohmann takes a NUL byte for the end of the input, though no JSON text
// holds one.
inline nlohmann::json ParseStrict(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Get-or-create: the object under `key`, or an empty one when that is absent
// or holds anything else.
inline nlohmann::json ObjectOrEmpty(const nlohmann::json& parent, const std::string& key) {
  auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? *it : nlohmann::json::object();
}

// A patch of a document that strict parsing rejects, or whose top level is no
// object, gives nothing; otherwise its output parses to `expected`, and patching
// that output again changes nothing, so a second launch does not rewrite the file.
template <typename Patch>
void CheckPatch(const nlohmann::json& input, const std::optional<std::string>& out,
                const nlohmann::json& expected, Patch patchAgain) {
  if (input.is_discarded() || !input.is_object()) {
    FUZZ_CHECK(!out);
    return;
  }
  FUZZ_CHECK(out.has_value());
  const nlohmann::json got = ParseStrict(*out);
  FUZZ_CHECK(!got.is_discarded());
  if (got != expected) {
    std::fprintf(stderr, "patched: %s\nexpected: %s\n", got.dump().c_str(),
                 expected.dump().c_str());
    FUZZ_CHECK(got == expected);
  }
  FUZZ_CHECK(patchAgain(*out) == out);
}

}  // namespace velmorant::fuzz
