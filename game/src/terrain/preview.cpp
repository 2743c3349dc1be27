#include "terrain/preview.hpp"

#include <cmath>

#include "config/config.hpp"
#include "util/rng.hpp"

namespace terrain {

namespace {

// A repaint edge: truncated, then held inside 0..limit.
unsigned edge(double v, int limit) {
  if (!(v > 0)) return 0;
  if (v >= limit) return unsigned(limit);
  return unsigned(v);
}

}  // namespace

double water_line(double water) {
  double w = water > 1 ? 1.0 : (water > 0 ? water : 0.0);
  return 1230 - 350 * w;
}

util::Result<MapPreview> MapPreview::make(double seed, std::string_view theme, std::string_view map_json,
                                          std::shared_ptr<gfx::Image> texture, gfx::Graphics& graphics) {
  auto cfg = config::read_map_cfg(map_json);
  if (!cfg.ok()) return util::Result<MapPreview>::fail(cfg.error());
  MapPreview p;
  p.terrain_ = std::make_unique<Terrain>(
      Terrain::make(util::seed_from_number(seed), theme, std::move(texture), cfg.value(), graphics));
  p.water_y_ = water_line(cfg.value().water);
  return p;
}

void MapPreview::stroke(double x, double y, double r, bool add) {
  terrain_->stroke(x, y, r, add);
  // The margin catches the outline of cells beside the disc, whose colour depends on
  // neighbours two cells away.
  terrain_->paint_region(edge(x - r - 4, W), edge(y - r - 4, H), edge(x + r + 5, W), edge(y + r + 5, H));
}

}  // namespace terrain
