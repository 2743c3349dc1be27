// Aids a player can switch on: the first moments of a thrown shot's flight while the local
// player aims it, and a charge meter beside the unit while a shot is charged.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/game.hpp"
#include "render/parts.hpp"
#include "render/scene.hpp"
#include "util/json_write.hpp"
#include "weapons/weapons.hpp"

namespace render {

namespace {

constexpr int GUIDE_TICKS = 24;  // 0.4 s of flight
constexpr int GUIDE_EVERY = 2;   // a dot every other tick

// Charged shots that leave as one body; a barrage's bubbles scatter at random.
bool guided(const weapons::Weapon& w) { return w.mode == weapons::Mode::Charge && w.use == weapons::Use::Launch; }

// Every living unit, as the flying shot tests them: the shooter is passed while the shot is young.
HitTest unit_hits(const Game& g, const Unit& shooter) {
  HitTest hits;
  for (const Unit& u : g.units)
    if (!u.dead) hits.units.push_back({u.x, u.id, u.y});
  hits.owner = shooter.id;
  return hits;
}

}  // namespace

std::vector<std::pair<double, double>> guide_points(const Game& g, const Unit& u) {
  std::vector<std::pair<double, double>> points;
  const size_t weapon = g.teams[g.cur].weapon % weapons::COUNT;
  const weapons::Weapon& w = weapons::at(weapon);
  if (!guided(w)) return points;
  // While charging, the shot as it leaves if Fire is let go now (the release tick still
  // charges); before that, the flight of a full charge shows the way.
  const double power = g.charging ? std::min(g.power + tuning::CHARGE_RATE, 1.0) : 1.0;
  Body b = launch_body(u, power, weapon);
  const auto kind = game::shot_kind(weapon);
  const bool bursts = kind && game::row(*kind).bursts;
  HitTest hits = unit_hits(g, u);
  for (int tick = 1; tick <= GUIDE_TICKS; ++tick) {
    hits.age = tick;  // a fired entity has aged a tick when it first moves
    const Outcome o = step_body(g.terrain->grid(), b, g.wind, bursts ? &hits : nullptr);
    if (tick % GUIDE_EVERY == 0 || o == Outcome::Hit) points.emplace_back(b.x, b.y);
    if (o == Outcome::Hit || b.y > g.water_y) break;
  }
  return points;
}

void draw_aim_guide(const Game& g, gfx::Draw& ctx, const Unit& u) {
  const auto points = guide_points(g, u);
  for (size_t k = 0; k < points.size(); ++k) {
    const double fade = 1.0 - double(k) / double(GUIDE_TICKS / GUIDE_EVERY);
    ctx.global_alpha(0.25 + 0.65 * fade);
    ctx.fill_style("#ffffff");
    ctx.begin_path();
    ctx.arc(points[k].first, points[k].second, 1.8 + 1.6 * fade, 0, TAU);
    ctx.fill();
  }
  ctx.global_alpha(1);
}

void draw_charge_meter(const Game& g, gfx::Draw& ctx, const Unit& u) {
  if (!(g.power > 0)) return;
  const double p = std::min(g.power, 1.0);
  constexpr double W = 8, H = 46;
  // Behind the unit, away from where it aims.
  const double x = u.rx - u.face * 30 - W / 2, top = u.ry - 12 - H / 2;
  ctx.fill_style("#000a");
  ctx.fill_rect(x - 2, top - 2, W + 4, H + 4);
  ctx.fill_style("hsl(" + json::format_css_number(std::round(300 - 234 * p)) + ",100%,60%)");
  ctx.fill_rect(x, top + H * (1 - p), W, H * p);
  ctx.stroke_style("#ffffff");
  ctx.line_width(1.5);
  ctx.begin_path();
  ctx.move_to(x - 2, top + H / 2);
  ctx.line_to(x + W + 2, top + H / 2);
  ctx.stroke();
}

}  // namespace render
