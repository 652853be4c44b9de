/*
 * Checks the icon and name conversions against values worked out by hand and against images
 * encoded on the spot. MakePixbuf builds small images from RGBA bytes, Encode turns them into TIFF
 * or PNG, and ExpectSameIcon compares the decoded result with the direct conversion of the same
 * pixbuf, allowing for rounding in the colours.
 */
#include "dockface/launch_services/property_values.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>

namespace velmorant::launch_services {
namespace {

using Pixbuf = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;

// `rgba` row by row; without alpha only its first three bytes of each pixel count.
Pixbuf MakePixbuf(int width, int height, bool alpha, const std::vector<uint8_t>& rgba) {
  // Owned through g_object_unref, so the pixbuf must outlive any use of its raw pixel pointer.
  Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height), &g_object_unref);
  const int channels = gdk_pixbuf_get_n_channels(p.get());
  guint8* pixels = gdk_pixbuf_get_pixels(p.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[y * gdk_pixbuf_get_rowstride(p.get()) + x * channels + c] =
            rgba[(y * width + x) * 4 + c];
  return p;
}

std::string Encode(GdkPixbuf* p, const char* type) {
  gchar* buf = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &size, type, nullptr,
                                        static_cast<const char*>(nullptr)));
  // Built with the explicit size, because encoded images contain zero bytes.
  std::string out(buf, size);
  g_free(buf);
  return out;
}

const std::vector<uint8_t> kPixels = {
    0xFF, 0x00, 0x00, 0xFF,  0x00, 0xFF, 0x00, 0x80,  0x00, 0x00, 0xFF, 0x01,
    0x12, 0x34, 0x56, 0x78,  0xFF, 0xFF, 0xFF, 0xFF,  0x9A, 0xBC, 0xDE, 0xF0,
};

TEST(PropertyValuesTest, NetWmIconIsSizeThenArgbRows) {
  EXPECT_EQ(NetWmIconFromPixbuf(MakePixbuf(3, 2, true, kPixels).get()),
            (std::vector<uint32_t>{3, 2, 0xFFFF0000, 0x8000FF00, 0x010000FF, 0x78123456,
                                   0xFFFFFFFF, 0xF09ABCDE}));
  // Rows of 3 RGB pixels are padded to 12 bytes; the padding is no pixel.
  EXPECT_EQ(NetWmIconFromPixbuf(MakePixbuf(3, 2, false, kPixels).get()),
            (std::vector<uint32_t>{3, 2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456,
                                   0xFFFFFFFF, 0xFF9ABCDE}));
}

// Colours of translucent pixels within the rounding of 8-bit alpha multiplication.
void ExpectSameIcon(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  // An assertion here leaves only this helper, but it keeps the loop from reading past the end of
  // a shorter result.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (i < 2) {
      EXPECT_EQ(got[i], want[i]);
      continue;
    }
    const uint32_t a = want[i] >> 24;
    EXPECT_EQ(got[i] >> 24, a) << i;
    // One step of a premultiplied colour is worth 0xFF / a steps once divided out, rounded up
    // here: alpha 0x20 allows (255 + 32 - 1) / 32 = 8, alpha 0xFF allows 1. Alpha must not be 0 in
    // the expected icon.
    const int tolerance = (0xFF + static_cast<int>(a) - 1) / static_cast<int>(a);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR((got[i] >> shift) & 0xFF, (want[i] >> shift) & 0xFF, tolerance)
          << "pixel " << i - 2 << " shift " << shift;
  }
}

TEST(PropertyValuesTest, DecodesEncodedImages) {
  // The lowest alpha is 0x20. With the 0x01 found in kPixels the tolerance would be 255, and the
  // colour comparison could not fail.
  const std::vector<uint8_t> translucent = {
      0xFF, 0x00, 0x00, 0xFF,  0x00, 0xFF, 0x00, 0x80,  0x40, 0x80, 0xC0, 0x20,
      0x12, 0x34, 0x56, 0xC8,  0xFF, 0xFF, 0xFF, 0xFF,  0x9A, 0xBC, 0xDE, 0xF0,
  };
  for (bool alpha : {true, false}) {
    Pixbuf p = MakePixbuf(3, 2, alpha, translucent);
    const std::vector<uint32_t> expected = NetWmIconFromPixbuf(p.get());
    // Only the TIFF result is unpremultiplied, yet both formats must match the same expected icon,
    // so this covers the choice by format name as well.
    for (const char* type : {"tiff", "png"}) {
      const std::string bytes = Encode(p.get(), type);
      std::optional<std::vector<uint32_t>> got = NetWmIconFromImageData(bytes.data(), bytes.size());
      ASSERT_TRUE(got) << type;
      SCOPED_TRACE(type);
      ExpectSameIcon(*got, expected);
    }
  }
  Pixbuf p = MakePixbuf(3, 2, true, kPixels);
  const std::string junk = "not an image at all";
  EXPECT_EQ(NetWmIconFromImageData(junk.data(), junk.size()), std::nullopt);
  const std::string tiff = Encode(p.get(), "tiff");
  // Half a file has a valid TIFF start but must still give nothing, not a partial icon.
  EXPECT_EQ(NetWmIconFromImageData(tiff.data(), tiff.size() / 2), std::nullopt);
  EXPECT_EQ(NetWmIconFromImageData(tiff.data(), 0), std::nullopt);
}

TEST(PropertyValuesTest, LegacyIconName) {
  // U+00FF is the last character that fits Latin-1. One euro sign (E2 82 AC, U+20AC) keeps the
  // whole text in UTF-8, its é included, and a lone FF byte is invalid UTF-8 and passes through
  // unchanged.
  struct Case {
    std::string utf8;
    bool latin1;
    std::string bytes;
  } cases[] = {
      {"Mail", true, "Mail"},
      {"", true, ""},
      {"Caf\xC3\xA9 \xC3\xBF", true, "Caf\xE9 \xFF"},
      {"\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB", false, "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", false, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"bad \xFF", false, "bad \xFF"},
  };
  for (const Case& c : cases) {
    LegacyText t = LegacyIconName(c.utf8);
    EXPECT_EQ(t.latin1, c.latin1) << c.utf8;
    EXPECT_EQ(t.bytes, c.bytes) << c.utf8;
  }
}

}  // namespace
}  // namespace velmorant::launch_services
