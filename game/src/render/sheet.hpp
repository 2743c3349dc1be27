#pragma once
// Pictures by name from the page, prepared (optionally recoloured) sprite sheets, and which
// picture a unit or an entity shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/draw.hpp"
#include "game/kinds.hpp"
#include "gfx/picture.hpp"

class Host;
class Game;
struct Unit;

namespace render {

// A sprite strip: `frames` frames of `w` × `h` side by side in `canvas`.
struct Sheet {
  double frames = 1;
  double w = 0;
  double h = 0;
  std::unique_ptr<gfx::Surface> canvas;

  // One frame with its bottom centre at (x, y); mirrored faces left.
  void draw(gfx::Draw& ctx, double frame, double x, double y, double scale, bool mirrored) const;
  // Which frame a (fractional, possibly negative or non-numeric) frame value shows.
  size_t frame_index(double frame) const;
};

// The page's picture for a key, only when it is loaded with a non-zero width. Not cached.
std::shared_ptr<gfx::Image> image(Host& host, std::string_view name);

// "name:hue", the hue in its shortest form.
std::string sheet_key(std::string_view name, double hue);

// Rotates the hue of RGBA pixels in place (alpha untouched), by the W3C hueRotate matrix;
// channels are clamped and rounded half to even.
void hue_rotate(uint8_t* rgba, size_t pixels, double degrees);

// The sheet and frame value a unit shows this frame.
struct UnitPicture {
  std::string sheet;
  double frame;
};
UnitPicture unit_picture(const Game& g, const Unit& u);
// Every sheet unit_picture can name for a team of this kind, the Baron's aside.
const std::vector<std::string_view>& unit_sheets(std::string_view kind);

// The image and displayed size (longer side, world pixels) of an entity kind in the sprite table.
struct Sprite {
  std::string_view kind, image;
  double size;
};
const Sprite* sprite(EntKind kind);

// The tentacle's stretch (0 retracted, 1 fully down) at an age in ticks.
double tentacle_stretch(double age);

}  // namespace render
