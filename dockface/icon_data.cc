/*
 * Decodes an image file with gdk-pixbuf and encodes it again in memory as TIFF bytes, giving
 * nothing when either step fails.
 */
#include "dockface/icon_data.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace velmorant {

std::optional<std::string> TiffRepresentation(const std::string& path) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!image) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(image, &buffer, &size, "tiff", nullptr,
                                               static_cast<const char*>(nullptr));
  g_object_unref(image);
  std::optional<std::string> tiff;
  if (saved && buffer && size > 0) tiff.emplace(buffer, size);
  // g_free accepts null, so a failed save needs no branch of its own.
  g_free(buffer);
  return tiff;
}

}  // namespace velmorant
