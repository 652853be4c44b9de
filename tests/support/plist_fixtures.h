// Property lists for tests: Info.plist files as bundles carry them, and bytes
// that libplist itself cannot be trusted with (nesting far deeper than any
// real file, strings holding U+0000).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmorant::testing {

// An XML property list, as Info.plist files are written, around `root`: one
// element in XML, "<dict>…</dict>" or anything else at the top.
std::string XmlPlistDocument(const std::string& root);
// XmlPlistDocument of a dict holding `entries`: keys and values in XML, e.g.
// from PlistEntry.
std::string XmlPlist(const std::string& entries);
// <key>key</key><string>value</string>; both are XML text already.
std::string PlistEntry(const std::string& key, const std::string& value);

// A binary list of `depth` nested arrays, each naming the next by reference;
// `lastRef` gives the innermost array a reference too (a cycle when it names
// an outer one), else the innermost array is empty.
std::string NestedBinaryPlist(int depth, std::optional<uint32_t> lastRef = std::nullopt);

// <plist> around `depth` nested arrays.
std::string NestedXmlPlist(int depth);

// {key: text} as libplist writes it, binary or XML; in binary bytes each "#"
// of the text then becomes U+0000 (libplist stores an ASCII text as bytes,
// any other as UTF-16).
std::string PlistWithString(const std::string& key, const std::string& text, bool binary);

}  // namespace velmorant::testing
