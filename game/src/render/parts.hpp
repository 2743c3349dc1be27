#pragma once
// The layers of a frame, drawn in world coordinates by Scene::render.
#include <string_view>

#include "gfx/draw.hpp"

class Game;
class CosmeticRandom;
struct Particle;

namespace render {

class Scene;

inline constexpr double TAU = 6.283185307179586;
inline constexpr std::string_view FONT_12 = "bold 12px \"Lilita One\", sans-serif";
inline constexpr std::string_view FONT_14 = "bold 14px \"Lilita One\", sans-serif";
inline constexpr std::string_view FONT_20 = "bold 20px \"Lilita One\", sans-serif";

void draw_entities(Scene& sc, const Game& g, gfx::Draw& ctx, double t);
void draw_units(Scene& sc, const Game& g, gfx::Draw& ctx, double t);
void draw_particle(const Particle& p, gfx::Draw& ctx, CosmeticRandom& random);

}  // namespace render
