/*
 * Turns images and names into the values of window properties. Encoded bytes go through a
 * gdk-pixbuf loader, NetWmIconFromPixbuf packs the pixels into 32-bit words, and
 * UnpremultiplyColours then corrects them in place if the input was TIFF. Names take a separate
 * path that tries Latin-1 and falls back to the bytes given.
 */
#include "dockface/launch_services/property_values.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace velmorant::launch_services {
namespace {

// The TIFF loader hands over libtiff's RGBA raster, whose colours are already
// multiplied by alpha; window icons take them unmultiplied.
void UnpremultiplyColours(std::vector<uint32_t>& icon) {
  // The first two words are width and height, not pixels.
  for (size_t i = 2; i < icon.size(); ++i) {
    const uint32_t a = icon[i] >> 24;
    if (a == 0xFF) continue;
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t c = (icon[i] >> shift) & 0xFF;
      // Division by alpha, rounded to nearest: c 0x40 with a 0x80 gives (64 * 255 + 64) / 128 =
      // 128. A colour greater than its alpha would pass 0xFF and spill into the next channel,
      // hence the min; alpha 0 must not reach the division.
      const uint32_t u = a == 0 ? 0 : std::min<uint32_t>(0xFF, (c * 0xFF + a / 2) / a);
      out |= u << shift;
    }
    icon[i] = out;
  }
}

}  // namespace

std::vector<uint32_t> NetWmIconFromPixbuf(const GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

  std::vector<uint32_t> out;
  out.reserve(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
  out.push_back(static_cast<uint32_t>(width));
  out.push_back(static_cast<uint32_t>(height));
  for (int y = 0; y < height; ++y) {
    // Rows can end in padding, so each start comes from the stride, not from where the last row
    // stopped.
    const guint8* p = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      const uint32_t a = alpha ? p[3] : 0xFF;
      out.push_back(a << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return out;
}

std::optional<std::vector<uint32_t>> NetWmIconFromImageData(const void* bytes, size_t length) {
  if (!bytes || length == 0) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written =
      gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), length, nullptr);
  // Closed either way: a loader must be closed before it is freed.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<std::vector<uint32_t>> icon;
  // Closing also reports an image that ended too early, so both results count.
  if (written && closed) {
    const GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
      icon = NetWmIconFromPixbuf(pixbuf);
      GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
      gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
      if (name && std::string_view(name) == "tiff") UnpremultiplyColours(*icon);
      g_free(name);
    }
  }
  g_object_unref(loader);
  return icon;
}

LegacyText LegacyIconName(std::string_view utf8) {
  // The loop below steps by lead bytes and needs valid UTF-8. There C3 A9 is read as U+00E9 and
  // stored as the single byte E9.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
    return {false, std::string(utf8)};
  std::string latin1;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c > 0xFF) return {false, std::string(utf8)};
    latin1.push_back(static_cast<char>(c));
  }
  return {true, latin1};
}

}  // namespace velmorant::launch_services
