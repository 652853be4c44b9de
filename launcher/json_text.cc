/*
 * Checks JSON text strictly and edits the members of an object while keeping the rest of its text
 * as written. IsValid runs first and can fill an Index with the root object and the objects
 * directly below it. Object::Parse, SkipValue and DecodeString rely on that check and do not
 * repeat it. The index holds views into the checked text and is searched by address, so that text
 * must stay alive and in place while it is used. Set and Erase change the list of members, and
 * Text joins them into a new object.
 */
#include "launcher/json_text.h"

#include <emmintrin.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"

namespace velmorant::json_text {
namespace {

using Byte = unsigned char;

// The four characters that JSON allows between tokens; isspace would accept more.
bool IsWhitespace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(Byte c) { return c >= '0' && c <= '9'; }

const Byte* SkipWhitespace(const Byte* p, const Byte* end) {
  while (p < end && IsWhitespace(*p)) ++p;
  return p;
}

// The value of four hex digits at `p`, or -1.
int Hex4(const Byte* p, const Byte* end) {
  // Too few bytes count as a bad digit, so callers need no length check of their own.
  if (end - p < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    Byte c = p[i];
    int d = IsDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return -1;
    // Four digits stay within 0xFFFF; "00e9" gives 14 * 16 + 9 = 233.
    v = v * 16 + d;
  }
  return v;
}

// Length of the well-formed UTF-8 sequence of two to four bytes at `p`, or 0.
int Utf8Length(const Byte* p, const Byte* end) {
  char32_t cp;
  const size_t n =
      NextCodePoint(std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)), 0, &cp);
  // A malformed sequence shows in `cp` and not in `n`; 0 is no real length, so the caller can
  // refuse on it.
  return cp == kInvalidCodePoint ? 0 : int(n);
}

// kOnes times a byte puts that byte in all eight places, so w ^ (kOnes * '"') has a zero byte
// exactly where w has a quote.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of each zero byte of `w` set (and possibly of bytes above one),
// so non-zero exactly when `w` holds a zero byte.
constexpr uint64_t ZeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighBits; }

// The index of the first byte marked in a mask of ZeroBytes: marks above a
// true one may be false, the lowest never is (the load is little-endian).
static_assert(std::endian::native == std::endian::little);
// The mark of byte i is bit 8 * i + 7, so a lowest set bit of 23 means byte 2. `marks` must not be
// zero. A false mark comes from a borrow: with the low bytes 00 01, the subtraction borrows from
// the 01 and marks it too.
size_t FirstMarked(uint64_t marks) { return static_cast<size_t>(std::countr_zero(marks)) / 8; }

uint64_t Load8(const void* p) {
  uint64_t w;
  // A copy, because `p` may have any alignment.
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Past the bytes from `p` on that are plain ASCII in a string: no quote,
// backslash, control character or byte above 0x7F. Most of a document is such
// text, in short strings: sixteen bytes at a time (SSE2, which every x86-64
// has), the last few eight at a time.
const Byte* SkipPlainAscii(const Byte* p, const Byte* end) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: bytes above 0x7F count as below 0x20 too.
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
        _mm_cmplt_epi8(v, space));
    // Bit i of the mask belongs to byte i, so the trailing zeros count the plain bytes before the
    // first special one.
    if (const int mask = _mm_movemask_epi8(special)) return p + std::countr_zero(unsigned(mask));
    p += 16;
  }
  while (end - p >= 8) {
    const uint64_t w = Load8(p);
    // Quote, backslash, below 0x20, above 0x7F. The lowest mark of each part is true, so the
    // lowest of them all is true as well.
    const uint64_t special = ZeroBytes(w ^ (kOnes * '"')) | ZeroBytes(w ^ (kOnes * '\\')) |
                             ((w - kOnes * 0x20) & ~w & kHighBits) | (w & kHighBits);
    if (special) return p + FirstMarked(special);
    p += 8;
  }
  // Up to seven bytes may be left unexamined, so the byte at the result can still be a plain one.
  return p;
}

// A string token at `p` (its opening quote); past its closing quote, or null.
const Byte* ScanString(const Byte* p, const Byte* end) {
  ++p;
  while (p < end) {
    p = SkipPlainAscii(p, end);
    if (p == end) break;
    Byte c = *p;
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    // A plain byte from the short tail that SkipPlainAscii does not examine.
    if (c < 0x80 && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      int n = Utf8Length(p, end);
      if (n == 0) return nullptr;
      p += n;
      continue;
    }
    if (++p == end) return nullptr;
    switch (*p) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++p;
        break;
      case 'u': {
        // `p` is at the 'u', so the escape ends five bytes further on. A low surrogate is refused
        // here because no high one came before it.
        int unit = Hex4(p + 1, end);
        p += 5;
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate needs an escaped low one right behind it, six more bytes.
          // DecodeString joins such pairs without checking again.
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
          int low = Hex4(p + 2, end);
          if (low < 0xDC00 || low > 0xDFFF) return nullptr;
          p += 6;
        }
        break;
      }
      default:
        return nullptr;
    }
  }
  return nullptr;
}

double ParseDouble(std::string_view number) {
  // Independent of the process locale's decimal separator.
  static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // strtod needs a terminating NUL, which a view into a document does not have.
  std::string copy(number);
  return c ? ::strtod_l(copy.c_str(), nullptr, c) : std::strtod(copy.c_str(), nullptr);
}

// A number token at `p`; past its end, or null. Numbers beyond the range of a
// double are refused, as strict parsers do.
const Byte* ScanNumber(const Byte* p, const Byte* end) {
  const Byte* start = p;
  if (*p == '-') ++p;
  if (p == end || !IsDigit(*p)) return nullptr;
  // A leading zero is the whole integer part. Of "01" just the 0 is taken, and IsValid then
  // refuses the 1, where a value has already ended.
  if (*p == '0')
    ++p;
  else
    while (p < end && IsDigit(*p)) ++p;
  if (p < end && *p == '.') {
    if (++p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
  }
  // The largest double is about 1.8e308, so without an exponent a number of up to 300 characters
  // cannot overflow and is spared the conversion.
  bool mayOverflow = p - start > 300;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
    // With an exponent a few characters are enough: 1e400 becomes infinity and is refused, while
    // 1e-400 comes out finite and passes.
    mayOverflow = true;
  }
  if (mayOverflow &&
      !std::isfinite(ParseDouble({reinterpret_cast<const char*>(start), size_t(p - start)})))
    return nullptr;
  return p;
}

const Byte* ScanLiteral(const Byte* p, const Byte* end, std::string_view word) {
  // The length test keeps memcmp inside the text. What follows the word is left to IsValid, which
  // refuses the "x" in "truex".
  if (size_t(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
    return nullptr;
  return p + word.size();
}

// The validator's scanners, for the editor's `char` view of the same text.
const char* SkipWhitespace(const char* p, const char* end) {
  return reinterpret_cast<const char*>(SkipWhitespace(reinterpret_cast<const Byte*>(p),
                                                      reinterpret_cast<const Byte*>(end)));
}
const char* ScanString(const char* p, const char* end) {
  const Byte* past = ScanString(reinterpret_cast<const Byte*>(p), reinterpret_cast<const Byte*>(end));
  // Null turns into `end`, which stops the loops that use these pointers.
  return past ? reinterpret_cast<const char*>(past) : end;
}

// On valid text: past the string, container or scalar that starts at `p`.
const char* SkipValue(const char* p, const char* end) {
  if (*p == '"') return ScanString(p, end);
  if (*p == '{' || *p == '[') {
    // One counter serves both kinds of bracket, since valid text has them matched. Strings are
    // passed whole, so in [{"a":"]"}] the quoted bracket does not count and the depth goes 1, 2,
    // 1, 0.
    int depth = 0;
    while (p < end) {
      char c = *p;
      if (c == '"') {
        p = ScanString(p, end);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return p + 1;
      }
      ++p;
    }
    return end;
  }
  while (p < end && *p != ',' && *p != '}' && *p != ']' && !IsWhitespace(Byte(*p))) ++p;
  return p;
}

// The decoded text of a valid string token (quotes included in `token`).
std::string DecodeString(std::string_view token) {
  std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string out;
  const Byte* p = reinterpret_cast<const Byte*>(inner.data());
  const Byte* end = p + inner.size();
  while (p < end) {
    if (*p != '\\') {
      out += char(*p++);
      continue;
    }
    // A valid token has a character after each backslash, so p[1] is inside it.
    Byte e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = char32_t(Hex4(p, end));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(Hex4(p + 2, end)) - 0xDC00);
          p += 6;
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        out += char(e);
        break;  // '"', '\\', '/'
    }
  }
  return out;
}

}  // namespace

// Matches by address, so `start` must point into the text that was indexed. The search needs
// ascending addresses, which IsValid provides by adding objects as it meets their opening braces.
// An object that was not indexed gives null.
const Index::IndexedObject* Index::Find(const char* start) const {
  auto it = std::lower_bound(objects.begin(), objects.end(), start,
                             [](const IndexedObject& o, const char* s) { return o.start < s; });
  return it != objects.end() && it->start == start ? &*it : nullptr;
}

// Accepts one value with white space around it and an optional byte order mark in front. Open
// containers are kept in vectors and not in recursive calls, so deep nesting uses heap and not
// call stack. Entries are appended to `index`, which should come in empty; after a false result it
// can hold objects read only in part.
bool IsValid(std::string_view text, Index* index) {
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* end = p + text.size();
  const auto view = [](const Byte* from, const Byte* to) {
    return std::string_view(reinterpret_cast<const char*>(from), size_t(to - from));
  };
  if (text.starts_with("\xEF\xBB\xBF")) p += 3;
  std::vector<Byte> open;    // '{' or '[' of each enclosing container
  std::vector<int> indexed;  // for each, its entry in `index`, or -1
  const auto member = [&]() {
    // A key, its colon and the white space up to its value.
    const Byte* key = p;
    if (p == end || *p != '"' || !(p = ScanString(p, end))) return false;
    const Byte* keyEnd = p;
    p = SkipWhitespace(p, end);
    if (p == end || *p != ':') return false;
    p = SkipWhitespace(p + 1, end);
    // Where the value ends is not known yet, so the view is empty and marks just its start; the
    // inner loop below extends it.
    if (indexed.back() >= 0)
      index->objects[size_t(indexed.back())].members.push_back({view(key, keyEnd), view(p, p)});
    return true;
  };
  p = SkipWhitespace(p, end);
  for (;;) {
    // A value starts at `p`.
    if (p == end) return false;
    switch (*p) {
      case '{': {
        const Byte* start = p;
        p = SkipWhitespace(p + 1, end);
        // An empty object is already complete. It gets no index entry, and Object::Parse scans it
        // instead.
        if (p < end && *p == '}') {
          ++p;
          break;
        }
        // In {"a":{"b":{"c":1}}} this takes the root and the value of "a"; the value of "b" has
        // two containers around it. An object in a root array is left out too, as the array's
        // entry is -1.
        const bool indexIt = index && open.size() <= 1 && (open.empty() || indexed.back() >= 0);
        if (indexIt) index->objects.push_back({reinterpret_cast<const char*>(start), {}});
        open.push_back('{');
        // A position and not a pointer, because `objects` may move as it grows.
        indexed.push_back(indexIt ? int(index->objects.size() - 1) : -1);
        if (!member()) return false;
        continue;
      }
      case '[':
        p = SkipWhitespace(p + 1, end);
        if (p < end && *p == ']') {
          ++p;
          break;
        }
        open.push_back('[');
        indexed.push_back(-1);
        continue;
      case '"':
        p = ScanString(p, end);
        break;
      case 't':
        p = ScanLiteral(p, end, "true");
        break;
      case 'f':
        p = ScanLiteral(p, end, "false");
        break;
      case 'n':
        p = ScanLiteral(p, end, "null");
        break;
      default:
        p = ScanNumber(p, end);
        break;
    }
    if (!p) return false;
    // A value ended: close containers, or go on to the next element.
    for (;;) {
      // `p` is just past the value, before any white space is skipped, so the view ends exactly
      // there. When a container closes, the loop comes round again and gives the member that holds
      // it its end.
      if (!indexed.empty() && indexed.back() >= 0) {
        Index::Member& last = index->objects[size_t(indexed.back())].members.back();
        last.value = std::string_view(last.value.data(),
                                      size_t(reinterpret_cast<const char*>(p) - last.value.data()));
      }
      p = SkipWhitespace(p, end);
      if (open.empty()) return p == end;
      if (p == end) return false;
      if (*p == ',') {
        // Something must follow a comma: in [1,] the bracket reaches ScanNumber, which refuses it,
        // and in an object member() refuses the brace.
        p = SkipWhitespace(p + 1, end);
        if (open.back() == '{' && !member()) return false;
        break;
      }
      if (*p != (open.back() == '{' ? '}' : ']')) return false;
      open.pop_back();
      indexed.pop_back();
      ++p;
    }
  }
}

std::string_view Trim(std::string_view text) {
  // The mark goes first, since white space behind it could not be reached otherwise.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && IsWhitespace(Byte(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsWhitespace(Byte(text.back()))) text.remove_suffix(1);
  return text;
}

std::string Quote(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : utf8) {
    Byte c = Byte(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::optional<double> NumberValue(std::string_view value) {
  // In valid JSON a minus sign or a digit can start nothing but a number, so the first character
  // decides.
  if (value.empty() || !(value.front() == '-' || IsDigit(Byte(value.front())))) return std::nullopt;
  return ParseDouble(value);
}

// `text` must be a valid object that begins at its brace. If its address is in the index, the
// members come from there; otherwise, as for a value that Set has replaced, the text is scanned.
Object Object::Parse(std::string_view text, std::shared_ptr<const Index> index) {
  Object object;
  object.index_ = std::move(index);
  if (const Index::IndexedObject* found =
          object.index_ ? object.index_->Find(text.data()) : nullptr) {
    object.members_.reserve(found->members.size());
    for (const Index::Member& m : found->members) {
      Member member;
      member.key = DecodeString(m.rawKey);
      member.rawKey = m.rawKey;
      member.source = m.value;
      object.members_.push_back(std::move(member));
    }
    return object;
  }
  const char* end = text.data() + text.size();
  const auto skipWs = [end](const char* p) { return SkipWhitespace(p, end); };
  const char* p = skipWs(text.data() + 1);
  while (p < end && *p == '"') {
    Member m;
    const char* keyEnd = SkipValue(p, end);
    m.rawKey = std::string_view(p, size_t(keyEnd - p));
    m.key = DecodeString(m.rawKey);
    p = skipWs(skipWs(keyEnd) + 1);  // past ':'
    const char* valueEnd = SkipValue(p, end);
    m.source = std::string_view(p, size_t(valueEnd - p));
    object.members_.push_back(std::move(m));
    p = skipWs(valueEnd);
    if (p < end && *p == ',') p = skipWs(p + 1);
  }
  return object;
}

// A missing key and a value that is no object both give an empty object. Changes to the result
// reach the parent when the caller passes its text to Set.
Object Object::Child(const Object& parent, std::string_view key) {
  std::optional<std::string_view> value = parent.Get(key);
  return value && IsObject(*value) ? Parse(*value, parent.index_) : Object();
}

std::optional<std::string_view> Object::Get(std::string_view key) const {
  // Searched from the back, so the last of several equal keys wins.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->key == key) return it->value();
  return std::nullopt;
}

// `json` is stored unchecked, so it must be valid JSON. The first member of that name keeps its
// place and later ones go: on {"a":1,"b":2,"a":3}, setting "a" to 4 gives {"a":4,"b":2}.
void Object::Set(std::string_view key, std::string json) {
  const auto named = [key](const Member& m) { return m.key == key; };
  auto first = std::find_if(members_.begin(), members_.end(), named);
  if (first == members_.end()) {
    Member m;
    // rawKey stays empty, which tells Text to quote the key itself.
    m.key = std::string(key);
    m.replaced = std::make_unique<const std::string>(std::move(json));
    members_.push_back(std::move(m));
    changed_ = true;
    return;
  }
  auto repeats = std::remove_if(first + 1, members_.end(), named);
  if (repeats != members_.end()) {
    members_.erase(repeats, members_.end());
    changed_ = true;
  }
  // Compared as text, so 1 and 1.0 count as different.
  if (first->value() == json) return;
  first->replaced = std::make_unique<const std::string>(std::move(json));
  changed_ = true;
}

void Object::Erase(std::string_view key) {
  if (std::erase_if(members_, [key](const Member& m) { return m.key == key; }) > 0)
    changed_ = true;
}

std::string Object::Text() const {
  // A size to reserve, not a limit: two braces, then quotes, colon and comma for each member.
  // Escapes in a new key can make the text longer.
  size_t size = 2;
  for (const Member& m : members_) size += m.rawKey.size() + m.key.size() + m.value().size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  for (const Member& m : members_) {
    if (out.size() > 1) out += ',';
    // A key from the source keeps its own spelling, escapes included.
    if (m.rawKey.empty())
      out += Quote(m.key);
    else
      out += m.rawKey;
    out += ':';
    out += m.value();
  }
  out += '}';
  return out;
}

}  // namespace velmorant::json_text
