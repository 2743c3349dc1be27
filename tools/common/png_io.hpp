#pragma once
// PNG files for the command-line tools: read into an in-memory image, write RGBA pixels.
// Failures come back as values with a message that names the file.
#include <cstdint>
#include <optional>
#include <string>

#include "gfx/memory_picture.hpp"
#include "util/result.hpp"

namespace png_io {

// Any PNG colour type, converted to 8-bit RGBA (not premultiplied).
util::Result<gfx::MemoryImage> read_png(const std::string& path);

// Writes w*h row-major RGBA pixels. Returns the error message, or nothing on success.
std::optional<std::string> write_png(const std::string& path, int w, int h, const uint8_t* rgba);
std::optional<std::string> write_png(const std::string& path, const gfx::MemorySurface& surface);

}  // namespace png_io
