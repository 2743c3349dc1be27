/*
 * Keeps pictures as plain RGBA byte vectors, rows top to bottom and four bytes a pixel, so the
 * picture service runs without a browser: MemoryImage holds read-only pixels, MemorySurface
 * writable ones, and MemoryGraphics hands out new surfaces.
 */
#pragma once
// In-memory pictures for native tests and command-line tools.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gfx/picture.hpp"

namespace gfx {

class MemoryImage : public Image {
 public:
  MemoryImage(int w, int h, std::vector<uint8_t> rgba) : w_(w), h_(h), rgba_(std::move(rgba)) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  // x and y must lie inside the picture; the result points at that pixel's four bytes.
  const uint8_t* pixel(int x, int y) const { return &rgba_[(size_t(y) * w_ + x) * 4]; }

 private:
  int w_, h_;
  std::vector<uint8_t> rgba_;
};

class MemorySurface : public Surface {
 public:
  // A new surface is all zeros: transparent black.
  MemorySurface(int w, int h) : w_(w), h_(h), rgba_(size_t(w) * h * 4, 0) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void fill_rect_color(int x, int y, int w, int h, std::string_view css) override;
  bool fill_rect_pattern(int x, int y, int w, int h, const Image& img, double scale) override;
  void get_pixels(int x, int y, int w, int h, uint8_t* out) override;
  void put_pixels(int x, int y, int w, int h, const uint8_t* in) override;
  void carve_circle(double x, double y, double r) override;
  void draw_image(const Image& img, int x, int y) override;
  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  int w_, h_;
  std::vector<uint8_t> rgba_;
};

class MemoryGraphics : public Graphics {
 public:
  std::unique_ptr<Surface> make_surface(int w, int h) override {
    return std::make_unique<MemorySurface>(w, h);
  }
};

// "#rgb", "#rrggbb" and "rgb(...)"/"rgba(...)" as RGBA bytes; anything else is opaque black.
std::array<uint8_t, 4> parse_css_color(std::string_view css);

}  // namespace gfx
