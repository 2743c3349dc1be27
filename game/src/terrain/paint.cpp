// Rebuilds the terrain picture from the grid: a bright rim on every top surface, a dark
// outline along exposed edges, a faded interior and clear water.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "terrain/terrain.hpp"

namespace terrain {

namespace {

constexpr std::string_view kFallbackColor = "#8a6a5a";
constexpr double kTextureScale = 0.55;
// Rows above the rectangle scanned only to count depth, so a repaint that starts just
// under a surface still knows where the rim ends.
constexpr int kLeadIn = 20;
constexpr int kRimDepth = 7;
constexpr size_t kCells = size_t(W) * H;

// Pixel channels round halves to even, like the canvas does.
uint8_t channel(double v) {
  double r = std::nearbyint(v);
  if (!(r > 0)) return 0;
  return r > 255 ? 255 : uint8_t(r);
}

// Two cells away left, right, up or down is open. Left and right go by index, so at
// the first and last two columns they wrap into the neighbouring row.
bool exposed(const uint8_t* g, size_t i, int y) {
  if (i < 2 || !g[i - 2]) return true;
  if (i + 2 >= kCells || !g[i + 2]) return true;
  if (y > 2 && !g[i - 2 * W]) return true;
  if (y < H - 2 && (i + 2 * W >= kCells || !g[i + 2 * W])) return true;
  return false;
}

}  // namespace

void Terrain::paint_region(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  x1 = std::min(x1, unsigned(W));
  y1 = std::min(y1, unsigned(H));
  if (x1 <= x0 || y1 <= y0) return;
  const int w = int(x1 - x0), h = int(y1 - y0);
  gfx::Surface& pic = *picture_;

  if (!texture_ || !pic.fill_rect_pattern(int(x0), int(y0), w, h, *texture_, kTextureScale))
    pic.fill_rect_color(int(x0), int(y0), w, h, kFallbackColor);
  // Left uninitialised: the read-back fills every byte.
  std::unique_ptr<uint8_t[]> px(new uint8_t[size_t(w) * h * 4]);
  pic.get_pixels(int(x0), int(y0), w, h, px.get());

  const auto& rim = theme_->rim;
  const uint8_t bright[3] = {channel(rim[0] * 1.15), channel(rim[1] * 1.15), channel(rim[2] * 1.15)};
  const uint8_t dim[3] = {channel(rim[0] * 0.95), channel(rim[1] * 0.95), channel(rim[2] * 0.95)};

  // Depth is counted per column; walking row by row keeps grid and pixels in order.
  std::vector<int> depth(w, 99);
  const uint8_t* g = grid_.data();
  const int top = std::max(0, int(y0) - kLeadIn);
  for (int y = top; y < int(y1); ++y) {
    const bool inside = y >= int(y0);
    uint8_t* row = inside ? px.get() + size_t(y - int(y0)) * w * 4 : nullptr;
    for (int c = 0; c < w; ++c) {
      const int x = int(x0) + c;
      const size_t i = size_t(y) * W + x;
      if (!g[i]) {
        depth[c] = 0;
        if (inside) row[c * 4 + 3] = 0;
        continue;
      }
      const int d = ++depth[c];
      if (!inside) continue;
      uint8_t* p = row + c * 4;
      if (d <= kRimDepth) {
        const uint8_t* rc = d <= 2 ? bright : dim;
        p[0] = rc[0], p[1] = rc[1], p[2] = rc[2];
      } else if (exposed(g, i, y)) {
        p[0] = channel(p[0] * 0.45), p[1] = channel(p[1] * 0.4), p[2] = channel(p[2] * 0.5);
      } else {
        const double shade = (p[0] + p[1] + p[2]) / 3.0 * 0.25;
        const double k = d <= 17 ? d / 80.0 + 0.55 : 0.78;
        p[0] = channel((p[0] * 0.75 + shade) * k);
        p[1] = channel((p[1] * 0.75 + shade) * k);
        p[2] = channel((p[2] * 0.75 + shade) * k);
      }
      p[3] = 255;
    }
  }
  pic.put_pixels(int(x0), int(y0), w, h, px.get());
}

}  // namespace terrain
