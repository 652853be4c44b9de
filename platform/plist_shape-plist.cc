/*
 * Measures how deep a property list nests, and whether a string in it holds U+0000, from the raw
 * bytes and without recursion. CheckPlistShape looks at the first bytes: the binary magic leads to
 * BinaryScan, anything else to ScanXml. Run reads the trailer first, since the sizes and offsets
 * found there bound the later reads, then walks the objects depth first from the top one, with
 * Children checking each object and listing its references. ScanXml goes over the tags for depth,
 * then over the text again for character references.
 */
#include "platform/plist_shape.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmorant::platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

// Does no range check: the caller makes sure that at + width lies within bytes. A width of up to 8
// fits the result; the bytes 01 02 give 1 * 256 + 2 = 258.
uint64_t BigEndian(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The object table of a binary list, walked without recursion.
class BinaryScan {
 public:
  explicit BinaryScan(std::string_view bytes) : bytes_(bytes) {}

  std::optional<PlistShape> Run(int maxDepth) {
    if (!ReadTrailer()) return std::nullopt;
    PlistShape shape{.binary = true};
    // Heights of finished objects; 0 = not yet seen, -1 = on the current path.
    std::vector<int16_t> height(static_cast<size_t>(objects_), 0);
    struct Frame {
      uint64_t object;
      std::vector<uint64_t> children;
      size_t next = 0;
      int tallest = 0;
    };
    std::vector<Frame> path;
    // Puts an object on the path, marked -1 so that meeting it again below itself shows as a
    // cycle. False when the object is malformed or the path is now longer than maxDepth.
    auto enter = [&](uint64_t object) {
      std::optional<std::vector<uint64_t>> children = Children(object, &shape);
      if (!children) return false;
      height[object] = -1;
      path.push_back({object, std::move(*children)});
      return static_cast<int>(path.size()) <= maxDepth;
    };
    if (!enter(top_)) return std::nullopt;
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next == frame.children.size()) {
        // All children are finished here, so the height is final: 1 for a scalar, else one more
        // than the tallest child.
        height[frame.object] = static_cast<int16_t>(frame.tallest + 1);
        const int finished = height[frame.object];
        path.pop_back();
        if (!path.empty() && finished > path.back().tallest) path.back().tallest = finished;
        continue;
      }
      const uint64_t child = frame.children[frame.next++];
      if (height[child] < 0) return std::nullopt;  // a cycle
      // A shared object is not walked again, as its height is known. With 3 objects on the path
      // and a height of 7 it reaches level 3 + 7 = 10, which passes for a maxDepth of 10 and fails
      // for 9.
      if (height[child] > 0) {
        if (static_cast<int>(path.size()) + height[child] > maxDepth) return std::nullopt;
        if (height[child] > frame.tallest) frame.tallest = height[child];
        continue;
      }
      // enter() may reallocate path, so frame must not be used after this call; the next round
      // fetches it anew.
      if (!enter(child)) return std::nullopt;
    }
    return shape;
  }

 private:
  bool ReadTrailer() {
    if (bytes_.size() < kBinaryMagic.size() + kTrailerSize) return false;
    const size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = static_cast<uint8_t>(bytes_[trailer + 6]);
    refSize_ = static_cast<uint8_t>(bytes_[trailer + 7]);
    objects_ = BigEndian(bytes_, trailer + 8, 8);
    top_ = BigEndian(bytes_, trailer + 16, 8);
    table_ = BigEndian(bytes_, trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objects_ == 0 || top_ >= objects_ || table_ < kBinaryMagic.size() || table_ > trailer)
      return false;
    // Dividing avoids the overflow that objects_ * offsetSize_ could have: 20 bytes of table with
    // 2-byte offsets allow 10 objects. It also ties the size of the height vector in Run to the
    // size of the file.
    return objects_ <= (trailer - table_) / offsetSize_;
  }

  // The objects a container refers to (none for a scalar); nothing when the
  // object does not lie within the file.
  std::optional<std::vector<uint64_t>> Children(uint64_t object, PlistShape* shape) const {
    // In range because object < objects_: ReadTrailer checks this for the top object, the loop
    // below for each reference.
    const uint64_t at = BigEndian(bytes_, table_ + object * offsetSize_, offsetSize_);
    if (at < kBinaryMagic.size() || at >= table_) return std::nullopt;
    size_t pos = static_cast<size_t>(at);
    const uint8_t marker = static_cast<uint8_t>(bytes_[pos++]);
    const uint8_t type = marker >> 4;
    uint64_t count = marker & 0x0f;
    std::vector<uint64_t> children;
    if (type != 0x4 && type != 0x5 && type != 0x6 && type != 0xa && type != 0xc && type != 0xd)
      return children;
    // A low nibble of 15 means that the count follows as an integer object: 5f 10 14 starts an
    // ASCII string of 0x14 = 20 characters.
    if (count == 0x0f) {
      if (pos >= table_) return std::nullopt;
      const uint8_t intMarker = static_cast<uint8_t>(bytes_[pos++]);
      const size_t width = size_t{1} << (intMarker & 0x0f);
      if (intMarker >> 4 != 0x1 || width > 8 || width > table_ - pos) return std::nullopt;
      count = BigEndian(bytes_, pos, width);
      pos += width;
    }
    const size_t left = static_cast<size_t>(table_ - pos);
    switch (type) {
      case 0x5:  // ASCII: libplist's reader stops at a NUL byte
        if (count > left) return std::nullopt;
        if (bytes_.substr(pos, count).find('\0') != std::string_view::npos)
          shape->stringWithNul = true;
        return children;
      case 0x6:  // UTF-16: libplist keeps a U+0000 in these
        if (count > left / 2) return std::nullopt;
        return children;
      case 0x4:
        return children;
      default: {  // array, set, dictionary (keys, then values)
        // Doubling a count of 2^63 or more wraps, but such a count exceeds left and is refused by
        // the first test below. Three dictionary entries with 2-byte references need 6 * 2 = 12
        // bytes.
        const uint64_t refs = type == 0xd ? 2 * count : count;
        if (count > left || refs > left / refSize_) return std::nullopt;
        children.reserve(static_cast<size_t>(refs));
        for (uint64_t i = 0; i < refs; ++i) {
          const uint64_t ref = BigEndian(bytes_, pos + i * refSize_, refSize_);
          if (ref >= objects_) return std::nullopt;
          children.push_back(ref);
        }
        return children;
      }
    }
  }

  std::string_view bytes_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t objects_ = 0;
  uint64_t top_ = 0;
  uint64_t table_ = 0;
};

// Element nesting of XML text: comments, CDATA, processing instructions and
// declarations nest nothing; "<x/>" closes itself.
std::optional<PlistShape> ScanXml(std::string_view text, int maxDepth) {
  PlistShape shape;
  int depth = 0;
  auto skipPast = [&](size_t from, std::string_view end) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  for (size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      // A stray closing tag leaves the depth at 0; a negative depth would hide as many levels of
      // later nesting.
      if (rest[1] == '/' && depth > 0) --depth;
      i = skipPast(i + 2, ">");
    } else {
      char quote = 0;
      size_t end = i + 1;
      for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= text.size()) break;
      if (text[end - 1] != '/' && ++depth > maxDepth) return std::nullopt;
      i = end + 1;
    }
  }
  // A character reference to U+0000 ("&#0;", "&#x00;") in a string.
  for (size_t i = text.find("&#"); i != std::string_view::npos; i = text.find("&#", i + 2)) {
    size_t j = i + 2;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    const size_t digits = j;
    while (j < text.size() && text[j] == '0') ++j;
    // At least one digit, all zeros, then the semicolon: "&#00;" matches, while "&#10;" stops at
    // the 1 and "&#;" has no digit.
    if (j > digits && j < text.size() && text[j] == ';') shape.stringWithNul = true;
  }
  return shape;
}

}  // namespace

std::optional<PlistShape> CheckPlistShape(std::string_view bytes, int maxDepth) {
  if (bytes.starts_with(kBinaryMagic)) return BinaryScan(bytes).Run(maxDepth);
  return ScanXml(bytes, maxDepth);
}

}  // namespace velmorant::platform
