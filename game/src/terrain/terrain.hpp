#pragma once
// The destructible seabed: one byte per world pixel, its picture and its theme.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "config/tuning.hpp"
#include "gfx/picture.hpp"

namespace terrain {

constexpr int W = tuning::WORLD_W;
constexpr int H = tuning::WORLD_H;

struct Theme {
  std::string_view name;
  std::string_view tint;  // CSS colour the scene lays over the view
  std::array<uint8_t, 3> rim;
};

// Is the point inside rock? Coordinates truncate towards zero; outside the grid is open water.
inline bool solid_cell(const std::vector<uint8_t>& grid, double x, double y) {
  if (!(x > -1 && x < W && y > -1 && y < H)) return false;
  return grid[size_t(int(y)) * W + size_t(int(x))] != 0;
}

// One step sideways onto column `nx` for a walker whose feet are at `y`: onto rock at most
// `climb` px higher, down onto rock at most `climb` px lower (its feet just above it), or off
// an edge (then `y` is two px lower). Units, the computer's survey and crabs all walk this way.
struct Stride {
  enum Result : uint8_t { Walk, Blocked, Fall } result;
  double y;  // the new feet
};
inline Stride stride(const std::vector<uint8_t>& grid, double nx, double y, int climb) {
  if (solid_cell(grid, nx, y)) {
    int k = 1;
    while (k <= climb && solid_cell(grid, nx, y - k)) ++k;
    if (k > climb) return {Stride::Blocked, y};  // too steep to climb
    return {Stride::Walk, y - k};
  }
  int k = 1;
  while (k <= climb && !solid_cell(grid, nx, y + k)) ++k;
  if (k > climb) return {Stride::Fall, y + 2};
  return {Stride::Walk, y + k - 1};
}

// The theme row for a name; unknown names give "reef".
const Theme& theme_row(std::string_view name);

class Terrain {
 public:
  // Generates the grid from the seed and map configuration and paints the whole picture.
  // `texture` may be null (flat colour).
  static Terrain make(uint32_t seed, std::string_view theme, std::shared_ptr<gfx::Image> texture,
                      const MapCfg& cfg, gfx::Graphics& graphics);

  bool solid(double x, double y) const;
  // y of the last open row above the first standable ground in column x, searching rows
  // 30 up to (excluding) `limit`.
  std::optional<double> surface_at(double x, double limit) const;
  // Repaints [x0, x1) x [y0, y1) of the picture from the grid.
  void paint_region(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
  // A disc stroke on the grid only (no repaint): fill when `add`, else erase.
  void stroke(double x, double y, double r, bool add);

  const std::vector<uint8_t>& grid() const { return grid_; }
  // The grid to change: every call gives the terrain a new revision.
  std::vector<uint8_t>& edit_grid();
  // Changes whenever the grid may have changed; no two grids, and no two states of one
  // grid, share a revision.
  uint64_t revision() const { return revision_; }
  gfx::Surface& picture() { return *picture_; }
  const Theme& theme() const { return *theme_; }
  bool classic() const { return classic_; }

 private:
  Terrain() = default;
  std::shared_ptr<gfx::Image> texture_;
  std::vector<uint8_t> grid_;
  const Theme* theme_ = nullptr;
  std::unique_ptr<gfx::Surface> picture_;
  bool classic_ = true;
  uint64_t revision_ = 0;
};

}  // namespace terrain
