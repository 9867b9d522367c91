#include "desktop/config/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "desktop/app_server/app_assets.h"

namespace wq {

namespace {

struct UnrefObject {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, UnrefObject>;

}  // namespace

Result<WindowIcon> decode_window_icon(std::span<const unsigned char> picture) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  bool read = gdk_pixbuf_loader_write(loader.get(), picture.data(), picture.size(), &error) &&
              gdk_pixbuf_loader_close(loader.get(), &error);
  if (!read) {
    std::string reason = error ? error->message : "unknown format";
    if (error) g_error_free(error);
    // A loader left open complains when it goes; closing it again is harmless.
    (void)gdk_pixbuf_loader_close(loader.get(), nullptr);
    return fail(Error("The program's icon can't be read.").context("decoding its picture: " + reason));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded)
    return fail(Error("The program's icon can't be read.").context("decoding its picture: no picture"));
  // Always four bytes a pixel, whatever the picture held.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, false, 0, 0, 0));
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
    return fail(Error("The program's icon can't be read.").context("decoding its picture: not 8-bit RGBA"));

  WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(pixbuf.get());
  icon.height = gdk_pixbuf_get_height(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  size_t row = static_cast<size_t>(icon.width) * 4;
  icon.rgba.resize(row * static_cast<size_t>(icon.height));
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(icon.rgba.data() + row * static_cast<size_t>(y), pixels + static_cast<ptrdiff_t>(stride) * y,
                row);
  return icon;
}

std::optional<WindowIcon> load_default_window_icon(std::span<const EmbeddedFile> files) {
  auto found = std::find_if(files.begin(), files.end(),
                            [](const EmbeddedFile& file) { return file.path == "favicon.png"; });
  if (found == files.end()) return std::nullopt;
  auto bytes = brotli_decompress(found->compressed, found->size);
  if (!bytes) return std::nullopt;
  auto icon = decode_window_icon({reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()});
  if (!icon) {
    std::fprintf(stderr, "%s\n", icon.error().text().c_str());
    return std::nullopt;
  }
  return std::move(*icon);
}

}  // namespace wq
