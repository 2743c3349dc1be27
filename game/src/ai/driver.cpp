// The computer's turn, one tick at a time: a pause, a survey of the places within a short
// crawl, the walk to the best one, a careful plan there, then aiming and charging at a
// player's pace. During the retreat it backs away from a close enemy.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "ai/ai.hpp"
#include "game/game.hpp"

namespace {

constexpr double WALK_STEP = 1.15;
constexpr int CLIMB = 9;
constexpr double AIM_SPEED = 0.03;      // radians per tick, as fast as a player turns
constexpr double CHARGE_RATE = 1.0 / 75;  // power per tick, as a held fire key
constexpr int32_t STUCK_LIMIT = 20;
constexpr double HURRY_SECONDS = 12;
constexpr int32_t PAUSE_AFTER_PLAN = 25;
constexpr double SURVEY_REACH = 420;
constexpr double SPOT_SPACING = 45;

}  // namespace

namespace ai {

std::optional<std::pair<double, double>> walk_step(const terrain::Terrain& t, double x, double y, double dir) {
  const double nx = x + WALK_STEP * dir;
  if (nx < 5 || nx > 2795) return std::nullopt;
  double ny = 0;
  if (t.solid(nx, y)) {
    int k = 1;
    while (k <= CLIMB && t.solid(nx, y - k)) ++k;
    if (k > CLIMB) return std::nullopt;
    ny = y - k;
  } else {
    int k = 1;
    while (k <= CLIMB && !t.solid(nx, y + k)) ++k;
    if (k > CLIMB) return std::nullopt;  // a real unit would start to fall here
    ny = y + k - 1;
  }
  if (t.solid(nx, ny - 24) || t.solid(nx, ny - 12)) return std::nullopt;
  return std::pair{nx, ny};
}

}  // namespace ai

void Game::ai_input(size_t i) {
  if (i >= units.size()) return;
  ai::CpuState& c = cpu;

  // 1. A short pause, as if thinking.
  if (c.think > 0) {
    c.think -= 1;
    return;
  }

  // 2. Carry out the plan.
  if (c.plan) {
    const ai::Plan& plan = *c.plan;
    const std::string_view id = weapons::at(plan.weapon).id;
    if (id == "anchor" || id == "kraken") {
      fire(i, plan.tx, plan.ty);
      return;
    }
    if (id == "eel" || id == "seaquake") {
      fire(i, std::nullopt, std::nullopt);
      return;
    }
    Unit& u = units[i];
    const double gap = plan.aim - u.aim;
    if (std::abs(gap) > AIM_SPEED) {
      u.aim = u.aim + (gap > 0 ? AIM_SPEED : -AIM_SPEED);
      return;
    }
    u.aim = plan.aim;
    const size_t side = u.team < teams.size() ? u.team : cur;
    const size_t selected = side < teams.size() ? teams[side].weapon : 0;
    if (selected < weapons::COUNT && weapons::at(selected).mode == "charge") {
      if (!charging) {
        charging = true;
        power = CHARGE_RATE;
      } else {
        power = std::min(power + CHARGE_RATE, 1.0);
      }
      if (clock % 4 == 0) sfx("charge", power);
      if (power >= plan.power) {
        power = plan.power;
        fire(i, std::nullopt, std::nullopt);
      }
      return;
    }
    fire(i, std::nullopt, std::nullopt);
    return;
  }

  // 4 (first half). The survey: every place within a short crawl, one quick plan per tick.
  if (!c.walk_target) {
    if (!c.best && c.next_spot == 0) {
      const Unit& u = units[i];
      c.spots.clear();
      c.spots.emplace_back(u.x, u.y);
      for (double dir : {-1.0, 1.0}) {
        double x = u.x, y = u.y, last = u.x;
        while (std::abs(x - u.x) < SURVEY_REACH) {
          const auto step = ai::walk_step(*terrain, x, y, dir);
          if (!step || step->second > water_y - 50) break;
          x = step->first;
          y = step->second;
          if (std::abs(x - last) >= SPOT_SPACING) {
            c.spots.emplace_back(x, y);
            last = x;
          }
        }
      }
    }
    if (c.next_spot >= 0 && size_t(c.next_spot) < c.spots.size()) {
      const Unit& u = units[i];
      const auto [sx, sy] = c.spots[size_t(c.next_spot)];
      c.next_spot += 1;
      Unit there = u;
      there.x = sx;
      there.y = sy;
      const ai::Plan p = ai::plan_shot(*this, there, true);

      double value = 4 * cosmetic();
      value += std::clamp((u.y - sy) / 25, -6.0, 8.0);  // higher ground is better
      value -= std::abs(sx - u.x) / 150;                 // a long walk costs
      if (sy > water_y - 110) value -= 12;
      const double lo = std::min(u.x, sx) - 20, hi = std::max(u.x, sx) + 20;
      for (const Ent& e : ents) {
        const bool on_way = e.x > lo && e.x < hi && std::abs(e.y - sy) < 60;
        if (e.t == "mine" && std::abs(e.x - sx) < 60 && std::abs(e.y - sy) < 50) {
          value -= 30;
        } else if ((e.t == "mine" || e.t == "crab") && on_way && std::hypot(e.x - u.x, e.y - u.y) > 30) {
          value -= 20;
        } else if (e.t == "crate_health" && e.rest && on_way) {
          value += u.hp < 60 ? 35 : 10;
        } else if (e.t == "crate_weapon" && e.rest && on_way) {
          value += 14;
        }
      }
      const double total = p.score + value;
      if (!c.best || total > c.best->value) c.best = ai::BestSpot{total, sx, p};
      return;
    }
    c.walk_target = c.best ? c.best->x : units[i].x;
    c.stuck = 0;
  }

  // 3. Walk to the chosen place; then plan there for real.
  Unit& u = units[i];
  const double target = *c.walk_target;
  if (std::abs(u.x - target) >= 1.5 && c.stuck <= STUCK_LIMIT && timer >= HURRY_SECONDS) {
    if (!u.ground) return;  // in the air: wait until it lands
    const double dir = target > u.x ? 1 : -1;
    u.face = dir;
    const double x0 = u.x, y0 = u.y;
    walk(i, dir);
    const Unit& moved = units[i];
    c.stuck = std::hypot(moved.x - x0, moved.y - y0) < 0.5 ? c.stuck + 1 : 0;
    return;
  }
  if (!u.ground) return;
  u.walking = 0;
  ai::Plan plan = ai::plan_shot(*this, u, false);
  Unit& me = units[i];
  if (me.team < teams.size()) teams[me.team].weapon = plan.weapon;
  platform.host->hud();
  if (weapons::at(plan.weapon).mode != "target") me.face = plan.face;
  plan.score = 0;  // only the shot is kept
  c.plan = plan;
  c.think = PAUSE_AFTER_PLAN;
}

void Game::ai_retreat(size_t i) {
  if (i >= units.size()) return;
  Unit& u = units[i];

  const Unit* nearest = nullptr;
  double best = 0;
  for (const Unit& e : units) {
    if (e.dead || !e.placed || e.team == u.team) continue;
    const double d = std::abs(e.x - u.x);
    if (!nearest || d < best) {
      nearest = &e;
      best = d;
    }
  }
  if (!nearest) {
    u.walking = 0;
    return;
  }
  if (std::abs(nearest->x - u.x) <= 170 && std::abs(nearest->y - u.y) <= 120) {
    const double dir = nearest->x > u.x ? -1 : 1;
    const auto step = ai::walk_step(*terrain, u.x, u.y, dir);
    if (step && u.ground && step->second < water_y - 60) {
      u.face = dir;
      walk(i, dir);
      return;
    }
  }
  u.walking = 0;
}
