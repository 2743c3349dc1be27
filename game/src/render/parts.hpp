#pragma once
// The layers of a frame, drawn in world coordinates by Scene::render.
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/draw.hpp"

class Game;
class CosmeticRandom;
struct Particle;
struct Unit;

namespace render {

class Scene;

inline constexpr double TAU = 6.283185307179586;
inline constexpr std::string_view FONT_12 = "bold 12px \"Lilita One\", sans-serif";
inline constexpr std::string_view FONT_14 = "bold 14px \"Lilita One\", sans-serif";
inline constexpr std::string_view FONT_20 = "bold 20px \"Lilita One\", sans-serif";

void draw_entities(Scene& sc, const Game& g, gfx::Draw& ctx, double t);
void draw_units(Scene& sc, const Game& g, gfx::Draw& ctx, double t);
// `text_scale` enlarges floating text about its anchor (1 draws it at its designed world size).
void draw_particle(const Particle& p, gfx::Draw& ctx, CosmeticRandom& random, double text_scale = 1);

// The aim guide: where the local player's thrown shot would be, every other tick of its
// first 0.4 s, as the engine's own integrator flies it (nothing for other weapons).
std::vector<std::pair<double, double>> guide_points(const Game& g, const Unit& u);
void draw_aim_guide(const Game& g, gfx::Draw& ctx, const Unit& u);
// The charge so far, as a bar beside the unit.
void draw_charge_meter(const Game& g, gfx::Draw& ctx, const Unit& u);

// How much world-space labels are enlarged so they keep their designed size in a window too
// small to show the world 1:1 (`fit`, the camera's scale without the player's zoom, below 1).
// 1 where the window is large enough. Zooming out still shrinks them, as it shrinks the world.
double label_scale(double fit);

}  // namespace render
