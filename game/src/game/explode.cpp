// Blasts, the blast each bursting entity makes, hit points lost, and ink clouds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "game/game.hpp"

namespace {

// Whole hit points from a blast's share; out-of-range and NaN shares give no damage rather
// than an undefined conversion.
int32_t hit_points(double v) {
  double r = std::round(v);  // halves away from zero
  if (!(r >= 1)) return 0;
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

// Ink clouds never need more puffs than the particle list keeps after a tick.
constexpr uint32_t MAX_PUFFS = tuning::PARTICLE_CAP;

}  // namespace

void Game::explode(double x, double y, double r, double dmg) {
  fx(fx::X{std::round(x), std::round(y), r});

  const double reach = r + 14;
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& u = units[i];
    if (u.dead || !u.placed) continue;
    const double dx = u.x - x, dy = u.y - 12 - y;
    const double d = std::hypot(dx, dy);
    if (!(d < reach)) continue;
    u.ground = false;
    const double f = 1 - d / reach;
    const double k = dmg > 0 ? (dmg * 0.125 + 3) * f : 2 * f;
    u.hurt = k > 2;
    const double e = d == 0 ? 1 : d;
    u.vx = u.vx + k * dx / e;
    u.vy = u.vy + k * dy / e - 0.6 * k;
    // Even the rim of a blast takes a quarter of its damage.
    const double share = std::isnan(f) ? 0.25 : std::max(f, 0.25);
    damage(i, hit_points(dmg * share));
  }

  // Live shots (vortices and strikes among them) are not pushed; a mine close by is set off.
  const double push_reach = r + 20;
  for (Ent& ent : ents) {
    const double dx = ent.x - x, dy = ent.y - y;
    const double d = std::hypot(dx, dy);
    if (!(d < push_reach)) continue;
    if (game::motion(ent.kind) == weapons::Motion::Mine && !ent.trig) {
      ent.trig = true;
      ent.fuse = 10;
    }
    if (game::is_proj(ent.kind)) continue;
    ent.rest = false;
    const double e = d == 0 ? 1 : d;
    const double k = (1 - d / push_reach) * 4;
    ent.vx = ent.vx + k * dx / e;
    ent.vy = ent.vy + k * dy / e - 2;
  }
}

void Game::explode_ent(const Ent& burst) {
  // A copy: the jelly's young are appended to `ents`, which may hold the caller's record.
  const Ent e = burst;
  const game::KindRow& row = game::row(e.kind);
  explode(e.x, e.y, row.radius, row.damage);

  const std::optional<EntKind> young = game::young_kind(row.weapon);
  if (row.shot.burst == weapons::Burst::Brood && young) {
    for (int k = -2; k <= 2; ++k) {
      const double r1 = draw();
      const double r2 = draw();
      const size_t i = add_ent(*young, e.x, e.y - 4, 1.3 * k + r1 - 0.5, -4 - 2.5 * r2);
      ents[i].owner = e.owner;
    }
  } else if (row.shot.burst == weapons::Burst::Abyss) {
    fx(fx::Blind{});
    fx(fx::Shake{30});
    fx(fx::Brine{water_y - 40});
  }
}

void Game::damage(size_t unit, int32_t amount) {
  if (amount < 1 || unit >= units.size() || units[unit].dead) return;
  Unit& u = units[unit];
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  u.dmg_taken = int32_t(std::clamp(int64_t(u.dmg_taken) + amount, lo, hi));
  u.hp = int32_t(std::max(int64_t(u.hp) - amount, int64_t(0)));

  const std::string color = u.team < cfg.teams.size() ? cfg.teams[u.team].color : std::string();
  fx(fx::Txt{u.x, u.y - 50, "-" + std::to_string(amount), color});
  if (units[unit].hp > 0) fx(fx::V{std::string(prefix(units[unit].team)) + "_hurt", pitch(units[unit]), false});

  // Being hurt while still aiming ends one's own turn.
  if (units[unit].id == active_id && state == State::Turn) enter_settle();
}

void Game::ink_burst(double x, double y, uint32_t count) {
  static constexpr const char* colors[] = {"#2a0a3a", "#4b1670", "#120018"};
  // Only the newest puffs would survive the particle cap, so older ones are never made.
  const uint32_t first = count > MAX_PUFFS ? count - MAX_PUFFS : 0;
  for (uint32_t k = first; k < count; ++k) {
    const double q1 = cosmetic(), q2 = cosmetic(), q3 = cosmetic(), q4 = cosmetic();
    const double theta = 2 * std::numbers::pi * q1;
    const double speed = 3 * q2;
    Particle p;
    p.kind = ParticleKind::Puff;
    p.x = x;
    p.y = y;
    p.vx = speed * std::cos(theta);
    p.vy = speed * std::sin(theta);
    p.life = 50 + 40 * q3;
    p.max_life = 90;
    p.size = 5 + 10 * q4;
    p.grav = 0.2;
    p.color = colors[k % 3];
    view.particles.push_back(std::move(p));
  }
}
