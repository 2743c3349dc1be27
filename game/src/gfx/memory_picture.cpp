/*
 * Gives in-memory surfaces the drawing operations the core asks for, writing RGBA bytes directly
 * instead of going through a canvas. Colours come from parse_css_color, rectangles are cut to the
 * surface by clip before any write, and pictures are read only when they are MemoryImages; pixels
 * written are replaced outright, with no blending.
 */
#include "gfx/memory_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace gfx {

namespace {

// A character that is not a hex digit counts as 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Clips a rectangle to the surface; false when nothing is left.
bool clip(int& x, int& y, int& w, int& h, int sw, int sh) {
  // The far edges are taken before x and y are raised to 0, so x = -5, w = 10 on a 100-wide
  // surface leaves x = 0, w = 5; a rectangle wholly outside gives w or h of at most 0.
  int x1 = std::min(x + w, sw), y1 = std::min(y + h, sh);
  x = std::max(x, 0);
  y = std::max(y, 0);
  w = x1 - x;
  h = y1 - y;
  return w > 0 && h > 0;
}

}  // namespace

std::array<uint8_t, 4> parse_css_color(std::string_view css) {
  if (!css.empty() && css[0] == '#') {
    // Each short digit is doubled: f gives 15 * 17 = 255, 8 gives 136.
    if (css.size() == 4) {
      return {uint8_t(hex_digit(css[1]) * 17), uint8_t(hex_digit(css[2]) * 17),
              uint8_t(hex_digit(css[3]) * 17), 255};
    }
    if (css.size() >= 7) {
      auto byte = [&](size_t i) { return uint8_t(hex_digit(css[i]) * 16 + hex_digit(css[i + 1])); };
      // The alpha pair follows at 7 and 8 when present; otherwise the colour is opaque.
      uint8_t a = css.size() >= 9 ? byte(7) : 255;
      return {byte(1), byte(3), byte(5), a};
    }
  }
  // Up to four numbers follow the parenthesis, separated by commas or spaces; parsing stops at the
  // first non-number and a missing alpha stays 1. rgba(30,5,45,0.75) gives 30, 5, 45 and alpha
  // 0.75 * 255 = 191.25, rounded to 191.
  auto open = css.find('(');
  if (open != std::string_view::npos) {
    std::string inner(css.substr(open + 1));
    double v[4] = {0, 0, 0, 1};
    const char* p = inner.c_str();
    for (int i = 0; i < 4 && *p; ++i) {
      char* end = nullptr;
      v[i] = std::strtod(p, &end);
      if (end == p) break;
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    // Channels are rounded and held in 0..255, so 300 becomes 255 and -4 becomes 0.
    auto chan = [](double c) { return uint8_t(std::clamp(std::lround(c), 0L, 255L)); };
    return {chan(v[0]), chan(v[1]), chan(v[2]), chan(v[3] * 255)};
  }
  return {0, 0, 0, 255};
}

void MemorySurface::fill_rect_color(int x, int y, int w, int h, std::string_view css) {
  if (!clip(x, y, w, h, w_, h_)) return;
  auto c = parse_css_color(css);
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) std::copy(c.begin(), c.end(), &rgba_[(size_t(j) * w_ + i) * 4]);
}

bool MemorySurface::fill_rect_pattern(int x, int y, int w, int h, const Image& img, double scale) {
  auto* mem = dynamic_cast<const MemoryImage*>(&img);
  // False means no pattern could be made: a picture that is not a MemoryImage, one with no pixels,
  // or a scale that is not positive (NaN included). A rectangle clipped away still returns true.
  if (!mem || mem->width() <= 0 || mem->height() <= 0 || !(scale > 0)) return false;
  if (!clip(x, y, w, h, w_, h_)) return true;
  for (int j = y; j < y + h; ++j) {
    // The pattern is anchored at the surface's origin: with scale 2 and a picture 4 wide, column 9
    // reads floor(4.5) % 4 = 0.
    int sy = int(std::floor(j / scale)) % mem->height();
    for (int i = x; i < x + w; ++i) {
      int sx = int(std::floor(i / scale)) % mem->width();
      const uint8_t* s = mem->pixel(sx, sy);
      std::copy(s, s + 4, &rgba_[(size_t(j) * w_ + i) * 4]);
    }
  }
  return true;
}

void MemorySurface::get_pixels(int x, int y, int w, int h, uint8_t* out) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int sx = x + i, sy = y + j;
      uint8_t* d = out + (size_t(j) * w + i) * 4;
      // Pixels off the surface read as transparent black, so out always receives w*h*4 bytes.
      if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) {
        std::fill(d, d + 4, 0);
      } else {
        const uint8_t* s = &rgba_[(size_t(sy) * w_ + sx) * 4];
        std::copy(s, s + 4, d);
      }
    }
}

void MemorySurface::put_pixels(int x, int y, int w, int h, const uint8_t* in) {
  for (int j = 0; j < h; ++j) {
    int sy = y + j;
    // Pixels that would land off the surface are skipped; in is still read with a row stride of w.
    if (sy < 0 || sy >= h_) continue;
    for (int i = 0; i < w; ++i) {
      int sx = x + i;
      if (sx < 0 || sx >= w_) continue;
      const uint8_t* s = in + (size_t(j) * w + i) * 4;
      std::copy(s, s + 4, &rgba_[(size_t(sy) * w_ + sx) * 4]);
    }
  }
}

// The scorched ring is left out natively: only the cleared hole matters to tests and tools.
void MemorySurface::carve_circle(double x, double y, double r) {
  if (!std::isfinite(x) || !std::isfinite(y) || !(r >= 0)) return;
  // Clamp as doubles first, both ends to the surface: a peer's blast may be far larger, or far
  // away, beyond any int (an empty range then draws nothing).
  const int x0 = int(std::clamp(std::floor(x - r), 0.0, double(w_))), x1 = int(std::clamp(std::ceil(x + r), -1.0, double(w_ - 1)));
  const int y0 = int(std::clamp(std::floor(y - r), 0.0, double(h_))), y1 = int(std::clamp(std::ceil(y + r), -1.0, double(h_ - 1)));
  // Only the alpha byte is zeroed; the colour bytes stay as they were.
  for (int j = y0; j <= y1; ++j)
    for (int i = x0; i <= x1; ++i)
      if ((i - x) * (i - x) + (j - y) * (j - y) <= r * r) rgba_[(size_t(j) * w_ + i) * 4 + 3] = 0;
}

// Sheets copy a picture into a fresh, transparent surface, where drawing is a plain copy.
void MemorySurface::draw_image(const Image& img, int x, int y) {
  // Pictures that are not MemoryImages are ignored; each source pixel, alpha included, overwrites
  // the target, and parts beyond the surface are dropped.
  auto* mem = dynamic_cast<const MemoryImage*>(&img);
  if (!mem) return;
  for (int j = 0; j < mem->height(); ++j)
    for (int i = 0; i < mem->width(); ++i) {
      int tx = x + i, ty = y + j;
      if (tx < 0 || ty < 0 || tx >= w_ || ty >= h_) continue;
      std::copy_n(mem->pixel(i, j), 4, &rgba_[(size_t(ty) * w_ + tx) * 4]);
    }
}

}  // namespace gfx
