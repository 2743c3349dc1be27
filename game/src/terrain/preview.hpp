#pragma once
// The map editor's own terrain: generate, apply brush strokes, hand out picture and water line.
#include <memory>
#include <string_view>

#include "terrain/terrain.hpp"
#include "util/result.hpp"

namespace terrain {

class MapPreview {
 public:
  // `map_json` must be a MapCfg object; anything else gives the reader's error.
  static util::Result<MapPreview> make(double seed, std::string_view theme, std::string_view map_json,
                                       std::shared_ptr<gfx::Image> texture, gfx::Graphics& graphics);
  void stroke(double x, double y, double r, bool add);
  double water_y() const { return water_y_; }
  Terrain& terrain() { return *terrain_; }

 private:
  MapPreview() = default;
  double water_y_ = 0;
  std::unique_ptr<Terrain> terrain_;
};

// 1230 at water 0, 880 at water 1; the slider value is clamped.
double water_line(double water);

}  // namespace terrain
