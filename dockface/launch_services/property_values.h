// The values of the window properties that carry an application's icon and name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace velmorant::launch_services {

// _NET_WM_ICON: width, height, then every pixel as 0xAARRGGBB (not
// premultiplied), row by row from the top. Pixels without alpha are opaque.
std::vector<uint32_t> NetWmIconFromPixbuf(const GdkPixbuf* pixbuf);

// The same from encoded image bytes (TIFF or any format the image loaders
// read); nothing when they are not an image.
std::optional<std::vector<uint32_t>> NetWmIconFromImageData(const void* bytes, size_t length);

// WM_ICON_NAME: Latin-1 (type STRING) when the UTF-8 text is valid and every
// character fits, else the bytes as they are (type UTF8_STRING).
struct LegacyText {
  bool latin1;
  std::string bytes;
};
LegacyText LegacyIconName(std::string_view utf8);

}  // namespace velmorant::launch_services
