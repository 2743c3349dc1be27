/*
 * Reads and writes PNG files through libpng's simplified png_image API, turning each failure into
 * a value that carries the path and libpng's message. Reading forces 8-bit RGBA output, rejects
 * sizes outside 1..16384 per side, and then decodes into one buffer. Writing fills in a header for
 * packed RGBA rows.
 */
#include "png_io.hpp"

#include <png.h>

#include <vector>

namespace png_io {

util::Result<gfx::MemoryImage> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return util::Result<gfx::MemoryImage>::fail(path + ": " + image.message);
  // The format is set between begin_read and finish_read, so finish_read converts any colour type
  // to RGBA.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return util::Result<gfx::MemoryImage>::fail(path + ": unsupported picture size");
  }
  // At the 16384 cap this is 16384*16384*4 bytes, which is 1 GiB.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    // The message is copied before png_image_free releases the image.
    std::string message = path + ": " + image.message;
    png_image_free(&image);
    return util::Result<gfx::MemoryImage>::fail(message);
  }
  return gfx::MemoryImage(int(image.width), int(image.height), std::move(rgba));
}

std::optional<std::string> write_png(const std::string& path, int w, int h, const uint8_t* rgba) {
  if (w <= 0 || h <= 0) return path + ": empty picture";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means the rows are packed w*4 bytes apart.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr))
    return path + ": " + image.message;
  return std::nullopt;
}

std::optional<std::string> write_png(const std::string& path, const gfx::MemorySurface& surface) {
  return write_png(path, surface.width(), surface.height(), surface.rgba().data());
}

}  // namespace png_io
