// Editing large JSON documents in place: the text is validated once, and only
// the objects on the path to an edit are taken apart and put back together.
// Every value that is not edited keeps its exact bytes, so a megabyte of
// untouched settings costs one scan instead of a parse and a re-serialisation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::json_text {

// Where the members of the top-level object, and of the objects directly in
// it, lie in a text that IsValid checked, so that taking those objects apart
// needs no second scan of what they hold.
struct Index {
  struct Member {
    std::string_view rawKey;  // quotes included
    std::string_view value;
  };
  struct IndexedObject {
    const char* start;  // its '{'
    std::vector<Member> members;
  };
  std::vector<IndexedObject> objects;  // in text order

  const IndexedObject* Find(const char* start) const;
};

// Whether `text` is exactly one JSON value (RFC 8259) in UTF-8, with optional
// surrounding whitespace and an optional leading byte order mark. Rejects what
// common strict parsers reject: invalid UTF-8, lone surrogate escapes,
// unescaped control characters, numbers too large for a double, trailing text.
// Fills `index`, when given, as it goes; it is complete only when true.
bool IsValid(std::string_view text, Index* index = nullptr);

// `text` without its leading byte order mark and surrounding whitespace.
std::string_view Trim(std::string_view text);

// A JSON string literal holding `utf8`.
std::string Quote(std::string_view utf8);

// The value of a number literal; nothing for any other value.
std::optional<double> NumberValue(std::string_view value);

inline bool IsObject(std::string_view value) { return !value.empty() && value.front() == '{'; }

// One object, taken apart one level deep. Values are raw JSON text that views
// the source document until replaced; the source must outlive the object.
class Object {
 public:
  Object() = default;

  // `text` must be valid JSON text of an object (see IsValid and Trim). An
  // index of the text it lies in spares the scan, for it and its children.
  static Object Parse(std::string_view text, std::shared_ptr<const Index> index = {});
  // The object under `key` of `parent`, or an empty one when that is absent or
  // not an object.
  static Object Child(const Object& parent, std::string_view key);

  // The raw value under `key` (the last one when the key repeats).
  std::optional<std::string_view> Get(std::string_view key) const;
  // Replaces the value of the first member named `key` (dropping repeats), or
  // appends a member. `json` must be valid JSON text.
  void Set(std::string_view key, std::string json);
  void Erase(std::string_view key);

  // Whether a Set or Erase changed the object; setting the bytes a value
  // already has is no change.
  bool changed() const { return changed_; }

  // Compact text of the object; untouched values keep their bytes.
  std::string Text() const;

 private:
  struct Member {
    std::string key;          // decoded
    std::string_view rawKey;  // as written, quotes included; empty for new members
    std::string_view source;  // the value in the source text, unless replaced
    std::unique_ptr<const std::string> replaced;  // a stable address for views
    std::string_view value() const { return replaced ? std::string_view(*replaced) : source; }
  };
  std::vector<Member> members_;
  std::shared_ptr<const Index> index_;
  bool changed_ = false;
};

}  // namespace velmorant::json_text
