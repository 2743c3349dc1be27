#pragma once
// The picture service the core draws through. The browser binding implements it
// with canvases; native tests and tools use the in-memory implementation.
#include <cstdint>
#include <memory>
#include <string_view>

namespace gfx {

// A picture the page owns (an image element in the browser, decoded pixels natively).
class Image {
 public:
  virtual ~Image() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// An offscreen RGBA picture the core can fill, read back and write.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Fill a rectangle with a CSS colour.
  virtual void fill_rect_color(int x, int y, int w, int h, std::string_view css) = 0;
  // Fill a rectangle with `img` repeated, scaled by `scale`, anchored at the origin.
  // Returns false when no pattern can be made (the caller falls back to a colour).
  virtual bool fill_rect_pattern(int x, int y, int w, int h, const Image& img, double scale) = 0;
  // Row-major RGBA, 4 bytes a pixel, w*h*4 bytes.
  virtual void get_pixels(int x, int y, int w, int h, uint8_t* out) = 0;
  virtual void put_pixels(int x, int y, int w, int h, const uint8_t* in) = 0;
  // A blast hole: a dark scorched ring of radius r + 3 (line width 9) drawn only over what
  // is already painted, then the disc of radius r cleared to transparent.
  virtual void carve_circle(double x, double y, double r) = 0;
  // Copy a picture in at (x, y), at its natural size.
  virtual void draw_image(const Image& img, int x, int y) = 0;
};

class Graphics {
 public:
  virtual ~Graphics() = default;
  virtual std::unique_ptr<Surface> make_surface(int w, int h) = 0;
};

}  // namespace gfx
