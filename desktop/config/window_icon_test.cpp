#include "desktop/config/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

namespace wq {
namespace {

// A PNG of `width` x 1 opaque red pixels, without an alpha channel.
std::string red_png_without_alpha(int width) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, 1);
  gdk_pixbuf_fill(pixbuf, 0xff000000);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::string png(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(WindowIcon, IsTheEmbeddedPictureAsRgba) {
  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // The middle of the left edge is the picture's opaque violet ground.
  const std::uint8_t* pixel = &icon->rgba[(16 * 32 + 2) * 4];
  EXPECT_EQ(pixel[3], 255);
  EXPECT_GT(pixel[2], pixel[1]);

  EXPECT_FALSE(load_default_window_icon({}));
}

TEST(WindowIcon, PicturesWithoutAlphaBecomeOpaqueAndUnreadableOnesAreRefused) {
  auto icon = decode_window_icon(bytes_of(red_png_without_alpha(3)));
  ASSERT_TRUE(icon) << icon.error().text();
  EXPECT_EQ(icon->width, 3);
  EXPECT_EQ(icon->height, 1);
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));

  std::string png = red_png_without_alpha(3);
  for (const std::string& bad :
       {std::string("not a picture"), png.substr(0, png.size() / 2), std::string()}) {
    auto refused = decode_window_icon(bytes_of(bad));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "The program's icon can't be read.");
  }
}

}  // namespace
}  // namespace wq
