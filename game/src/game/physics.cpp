// Movement on the grid: falling and landing units, the body integrator that every thrown
// or fired entity shares, and the one-step crawl.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/game.hpp"

namespace {

using tuning::GRAVITY;
using tuning::MAX_SUBSTEPS;
using tuning::WIND_PUSH;
constexpr double SAFE_LANDING = 8.5;
constexpr double SKID_SPEED_Y = 3;
constexpr double SKID_SPEED_X = 2.5;
constexpr int64_t OWNER_GRACE = 21;

}  // namespace

bool HitTest::touches(double px, double py) const {
  for (const Target& t : units) {
    // A fresh shot passes through the one who fired it.
    if (int64_t(t.id) == owner && age < OWNER_GRACE) continue;
    if (std::abs(t.x - px) < 10 && t.y - 24 < py && py < t.y + 1) return true;
  }
  return false;
}

Outcome step_body(const std::vector<uint8_t>& grid, Body& body, double wind, const HitTest* hit) {
  body.vy = body.vy + GRAVITY;
  if (body.wind) body.vx = body.vx + wind * WIND_PUSH;

  double n = std::min(std::max(1.0, std::ceil(std::hypot(body.vx, body.vy) / 3)), MAX_SUBSTEPS);
  double sx = body.vx / n, sy = body.vy / n;
  for (int i = 0; i < n; ++i) {
    double cx = body.x + sx, cy = body.y + sy;
    bool unit = hit && hit->touches(cx, cy);
    bool rock = terrain::solid_cell(grid, cx, cy);
    if (!unit && !rock) {
      body.x = cx;
      body.y = cy;
      continue;
    }
    if (unit || body.bounce <= 0) {
      body.x = cx;
      body.y = cy;
      return Outcome::Hit;
    }
    // The surface normal points from the rock towards the open cells around the contact.
    double nx = 0, ny = 0;
    for (int oy = -5; oy <= 5; ++oy)
      for (int ox = -5; ox <= 5; ++ox)
        if (!terrain::solid_cell(grid, cx + ox, cy + oy)) {
          nx += ox;
          ny += oy;
        }
    double len = std::hypot(nx, ny);
    if (len == 0) len = 1;
    nx = nx / len;
    ny = ny / len;
    double b = body.bounce;
    double d = body.vx * nx + body.vy * ny;
    if (d < 0) {
      body.vx = b * (body.vx - 2 * d * nx);
      body.vy = b * (body.vy - 2 * d * ny);
    } else {
      body.vx = body.vx * b;
      body.vy = -body.vy * b;
    }
    return Outcome::Bounced;
  }
  return Outcome::Free;
}

void Game::physics() {
  unit_pass();
  entity_pass();
}

namespace {

// One tick of falling in sub-steps: sideways until a wall (which bounces it back a little),
// down until rock underfoot (true: it landed, feet just above the rock) or up until rock overhead.
bool fall(const std::vector<uint8_t>& grid, Unit& u) {
  auto solid = [&](double x, double y) { return terrain::solid_cell(grid, x, y); };
  u.vy = std::min(u.vy + GRAVITY, tuning::FALL_LIMIT);
  const double n = std::min(std::max(1.0, std::ceil(std::max(std::abs(u.vx), std::abs(u.vy)) * 0.5)), MAX_SUBSTEPS);
  for (int s = 0; s < n; ++s) {
    const double nx = u.x + u.vx / n;
    if (solid(nx, u.y - 4) || solid(nx, u.y - 24) || solid(nx, u.y - 12)) {
      u.vx = u.vx * -0.35;
    } else {
      u.x = nx;
    }
    const double ny = u.y + u.vy / n;
    if (u.vy > 0 && solid(u.x, ny)) {
      while (solid(u.x, u.y)) u.y = u.y - 1;
      return true;
    }
    if (u.vy < 0 && solid(u.x, ny - 24)) {
      u.vy = 0;
    } else {
      u.y = ny;
    }
  }
  return false;
}

}  // namespace

// A landing: a hard one hurts; a fast, slanting one skids on with a bounce.
void Game::land(size_t i) {
  Unit& u = units[i];
  const int32_t hurt = u.vy > SAFE_LANDING ? int32_t(std::round((u.vy - SAFE_LANDING) * 5)) : 0;
  if (u.vy <= SKID_SPEED_Y || std::abs(u.vx) <= SKID_SPEED_X) {
    u.vx = 0;
    u.vy = 0;
    u.hurt = false;
    u.ground = true;
    if (hurt > 0) damage(i, hurt);
  } else {
    u.vx = u.vx * 0.6;
    u.vy = u.vy * -0.25;
    if (hurt > 0) damage(i, hurt);
    fx(fx::Sfx{"bounce", 1.0});
  }
  if (units[i].ground) collect(i);
}

// Into the brine or off the world's sides: the unit is lost, and with it the turn if it was moving.
void Game::drown(size_t i) {
  Unit& v = units[i];
  v.hp = 0;
  v.dead = true;
  fx(fx::Splash{v.x});
  std::string key = prefix(v.team) == "sq" ? "sq_boil" : "lb_die";
  fx(fx::V{key, pitch(v), true});
  if (v.id == active_id && (state == State::Turn || state == State::Retreat)) enter_settle();
}

void Game::unit_pass() {
  const std::vector<uint8_t>& grid = terrain->grid();
  for (size_t i = 0; i < units.size(); ++i) {
    if (!units[i].placed || units[i].dead) continue;
    Unit& u = units[i];
    if (u.ground && !terrain::solid_cell(grid, u.x, u.y + 1) && !terrain::solid_cell(grid, u.x, u.y + 2))
      u.ground = false;
    if (!u.ground && fall(grid, u)) land(i);

    Unit& v = units[i];
    v.rx = v.x;
    v.ry = v.y;
    if (v.y > water_y + 6 || v.x < -50 || v.x > tuning::WORLD_W + 50) drown(i);
  }
}

void Game::walk(size_t i, double s) {
  if (i >= units.size()) return;
  Unit& u = units[i];
  const double nx = u.x + tuning::WALK_STEP * s;
  if (nx < tuning::WALK_EDGE || nx > tuning::WORLD_W - tuning::WALK_EDGE) return;
  const terrain::Stride step = terrain::stride(terrain->grid(), nx, u.y, tuning::CLIMB);
  if (step.result == terrain::Stride::Blocked) return;
  // The head must fit where the feet go.
  if (terrain->solid(nx, step.y - 24) || terrain->solid(nx, step.y - 12)) return;

  if (step.result == terrain::Stride::Fall) u.ground = false;
  u.walking = s;
  u.x = nx;
  u.y = step.y;
  collect(i);
}
