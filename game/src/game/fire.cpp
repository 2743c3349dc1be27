// Using the selected weapon: launching shots, instant weapons, targeted weapons, and the
// steps every successful use shares (ammunition, voice, pose, the retreat). Each kind of use
// (weapons::Use) has a routine; what it makes, how far it reaches, what it costs and how it
// sounds are the weapon's row in the catalogue.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game/game.hpp"

namespace {

// Where the shot leaves and how fast, from the unit's aim, facing and the charged power.
struct Shot {
  double a, f;     // aim (up is positive) and facing
  double mx, my;   // muzzle, 16 px from the unit's centre along the aim
  double s;        // launch speed in px per tick
  double vx, vy;   // launch velocity
};

Shot shot_of(const Unit& u, double power) {
  Shot s;
  s.a = u.aim;
  s.f = u.face;
  double dx = s.f * std::cos(s.a);
  double dy = -std::sin(s.a);
  s.mx = u.x + 16 * s.f * std::cos(s.a);
  s.my = u.y - 12 - 16 * std::sin(s.a);
  s.s = std::max(power, 0.08) * tuning::LAUNCH_SPEED;
  s.vx = s.s * dx;
  s.vy = s.s * dy;
  return s;
}

std::optional<double> finite_or_none(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// An untimed shot still carries this fuse (ticks); nothing counts it down.
constexpr double UNTIMED_FUSE = 180;

// One use of a weapon: the shooter, its catalogue row, the launch and the target point.
// Each kind of use's routine says whether the use went ahead; a refused use costs nothing and
// the turn goes on.
struct Use {
  Game& g;
  size_t unit;  // the shooter's index
  size_t w;     // the weapon's catalogue row
  const weapons::Weapon& wp;
  Shot s;
  std::optional<double> tx, ty;

  Unit& me() { return g.units[unit]; }
  // A new entity of the weapon's kind, the shooter's.
  Ent& launch(double x, double y, double vx, double vy) {
    Ent& e = g.ents[g.add_ent(game::shot_kind(w).value_or(EntKind::Torpedo), x, y, vx, vy)];
    e.owner = g.units[unit].id;
    return e;
  }
  // The weapon's sound.
  void sound() { g.fx(fx::Sfx{std::string(wp.sound), 1.0}); }
  // Knocked off its feet.
  void knock(size_t i, double vx, double vy) {
    Unit& t = g.units[i];
    t.hurt = true;
    t.ground = false;
    t.vy = vy;
    t.vx = vx;
  }
};

// One body from the muzzle with the weapon's bounce and drift, on the player's fuse or its own.
bool fire_launch(Use& u) {
  Ent& e = u.launch(u.s.mx, u.s.my, u.s.vx, u.s.vy);
  e.wind = u.wp.wind;
  e.fuse = u.wp.player_fuse ? u.g.fuse * 60 : u.wp.fuse > 0 ? u.wp.fuse * 60 : UNTIMED_FUSE;
  e.bounce = u.wp.bounce;
  u.sound();
  return true;
}

bool fire_barrage(Use& u) {
  for (int i = 0; i < 8; ++i) {
    const double r = u.g.cosmetic();
    const double ai = u.s.a + (i - 3.5) * 0.07;
    const double si = u.s.s * (0.55 + 0.45 * r);
    Ent& e = u.launch(u.s.mx, u.s.my, u.s.f * std::cos(ai) * si, -std::sin(ai) * si);
    e.fuse = 360;
    e.wind = u.wp.wind;
  }
  u.sound();
  return true;
}

// A straight line in 3 px steps until rock, the brine, the world's side or a unit.
bool fire_harpoon(Use& u) {
  Game& g = u.g;
  const Shot& s = u.s;
  const double stepx = 3 * s.f * std::cos(s.a);
  const double stepy = -3 * std::sin(s.a);
  double x = s.mx, y = s.my;
  std::optional<size_t> hit;
  for (int step = 0; step < 300; ++step) {
    x += stepx;
    y += stepy;
    if (g.terrain->solid(x, y) || y > g.water_y || x < 0 || x > tuning::WORLD_W) break;
    for (size_t i = 0; i < g.units.size(); ++i) {
      const Unit& t = g.units[i];
      if (i == u.unit || t.dead) continue;
      if (std::abs(t.x - x) < 11 && t.y - 26 < y && y < t.y + 2) {
        hit = i;
        break;
      }
    }
    if (hit) break;
  }
  g.fx(fx::Ln{s.mx, s.my, x, y});
  u.sound();
  if (hit) {
    g.damage(*hit, int32_t(u.wp.damage));
    u.knock(*hit, 6 * s.f * std::cos(s.a), -3 - 3 * std::sin(s.a));
    g.fx(fx::Ink{x, y, 10});
  } else if (g.terrain->solid(x, y)) {
    g.explode(x, y, u.wp.radius, 0);
  }
  return true;
}

// Chain lightning: up to four hops, each to the nearest unit not struck yet, the first within
// the weapon's reach and the later ones within HOP_REACH.
constexpr double HOP_REACH = 220;

bool fire_chain(Use& u) {
  Game& g = u.g;
  const Unit& me = u.me();
  std::vector<uint32_t> visited{me.id};
  const double mx = me.x, my = me.y;
  double px = mx, py = my - 12;
  double reach = u.wp.reach;
  int hops = 0;
  for (; hops < 4; ++hops) {
    std::optional<size_t> best;
    double best_d = 0;
    for (size_t i = 0; i < g.units.size(); ++i) {
      const Unit& t = g.units[i];
      if (!t.placed || t.dead || std::find(visited.begin(), visited.end(), t.id) != visited.end()) continue;
      const double d = std::hypot(t.x - px, t.y - 12 - py);
      if (d < reach && (!best || d < best_d)) {
        best = i;
        best_d = d;
      }
    }
    if (!best) break;
    const double cx = g.units[*best].x, cy = g.units[*best].y - 12;
    g.fx(fx::Zap{px, py, cx, cy});
    g.damage(*best, int32_t(u.wp.damage));
    Unit& t = g.units[*best];
    u.knock(*best, t.vx + 3 * (t.x - px) / std::max(best_d, 1.0), t.vy - 3);
    visited.push_back(t.id);
    px = cx;
    py = cy;
    reach = HOP_REACH;
  }
  if (hops == 0)
    g.fx(fx::Zap{mx, my - 12, mx + 150 * u.s.f * std::cos(u.s.a), my - 12 - 150 * std::sin(u.s.a)});
  return true;
}

bool fire_slap(Use& u) {
  Game& g = u.g;
  bool any = false;
  const double x = u.me().x, y = u.me().y, f = u.s.f;
  for (size_t i = 0; i < g.units.size(); ++i) {
    const Unit& t = g.units[i];
    if (i == u.unit || t.dead) continue;
    const double ahead = (t.x - x) * f;
    if (std::abs(t.y - y) < 26 && -4 < ahead && ahead < 34) {
      g.damage(i, int32_t(u.wp.damage));
      u.knock(i, 7 * f, -6);
      any = true;
    }
  }
  u.sound();
  if (any) g.fx(fx::Ink{x + 20 * f, y - 12, 8});
  return true;
}

bool fire_quake(Use& u) {
  Game& g = u.g;
  for (size_t i = 0; i < g.units.size(); ++i) {
    if (!g.units[i].placed || g.units[i].dead) continue;
    const double r1 = g.cosmetic();
    const double r2 = g.cosmetic();
    u.knock(i, (r1 - 0.5) * 6, -4 - 4 * r2);
    g.damage(i, int32_t(u.wp.damage));
  }
  g.fx(fx::Quake{});
  return true;
}

bool fire_swarm(Use& u) {
  const double x = u.me().x, y = u.me().y;
  for (int i = 0; i < 5; ++i) {
    const double c = i % 2 == 1 ? -1 : 1;
    const double r1 = u.g.cosmetic();
    const double r2 = u.g.cosmetic();
    Ent& e = u.launch(x + 8 * c, y - 10, c * (1 + 0.4 * i), -3 - 2 * r1);
    e.dir = c;
    e.fuse = 180 + 140 * r2;
  }
  u.sound();
  return true;
}

bool fire_mine(Use& u) {
  Ent& e = u.launch(u.me().x + 10 * u.s.f, u.me().y - 8, u.s.f, -1);
  e.arming = 120;
  u.sound();
  return true;
}

bool fire_anchors(Use& u) {
  if (!u.tx) return false;
  const double tx = *u.tx;
  u.launch(tx - 40, -70, 0, 3);
  u.launch(tx, -40, 0, 3);
  u.launch(tx + 40, -70, 0, 3);
  u.sound();
  u.g.fx(fx::Ban{"Anchors away!", std::nullopt});
  return true;
}

// The strike's own entity sounds when it comes down (see the entity pass).
bool fire_strike(Use& u) {
  if (!u.tx) return false;
  Game& g = u.g;
  // The column is scanned in 4 px steps; with no rock above the brine the strike lands on it.
  double y = 0;
  while (y < g.water_y && !g.terrain->solid(*u.tx, y)) y += 4;
  Ent& e = u.launch(*u.tx, std::min(y, g.water_y), 0, 0);
  e.rest = true;
  return true;
}

bool fire_vortex(Use& u) {
  if (!u.tx || !u.ty) return false;
  Ent& e = u.launch(*u.tx, *u.ty, 0, 0);
  e.rest = true;
  e.fuse = 240;
  u.sound();
  return true;
}

bool fire_teleport(Use& u) {
  Game& g = u.g;
  if (!u.tx || !u.ty || g.terrain->solid(*u.tx, *u.ty) || g.terrain->solid(*u.tx, *u.ty - 24) || *u.ty > g.water_y) {
    g.fx(fx::Ban{"Can't ink-jet into rock!", std::nullopt});
    return false;
  }
  g.fx(fx::Ink{u.me().x, u.me().y - 12, 30});
  Unit& m = u.me();
  m.x = *u.tx;
  m.y = *u.ty;
  m.vx = 0;
  m.vy = 0;
  m.ground = false;
  g.fx(fx::Ink{*u.tx, *u.ty - 12, 30});
  u.sound();
  return true;
}

bool fire_wall(Use& u) {
  if (!u.tx || !u.ty) return false;
  Game& g = u.g;
  bool crowded = *u.ty > g.water_y - 10;
  for (const Unit& t : g.units)
    crowded = crowded || (t.placed && !t.dead && std::abs(t.x - *u.tx) < 62 && std::abs(t.y - 12 - *u.ty) < 30);
  if (crowded) {
    g.fx(fx::Ban{"Too crowded for coral!", std::nullopt});
    return false;
  }
  g.fx(fx::Build{*u.tx, *u.ty});
  return true;
}

// A nap ends the turn and costs nothing; it is no use of a weapon.
bool fire_nap(Use& u) {
  Game& g = u.g;
  g.fx(fx::Ban{u.me().name + " takes a nap. \U0001F4A4", std::nullopt});
  if (g.state == State::Turn || g.state == State::Retreat) g.enter_settle();
  return false;
}

bool use_weapon(Use& u) {
  using weapons::Use;
  switch (u.wp.use) {
    case Use::Launch: return fire_launch(u);
    case Use::Barrage: return fire_barrage(u);
    case Use::Harpoon: return fire_harpoon(u);
    case Use::Chain: return fire_chain(u);
    case Use::Slap: return fire_slap(u);
    case Use::Quake: return fire_quake(u);
    case Use::Swarm: return fire_swarm(u);
    case Use::Mine: return fire_mine(u);
    case Use::Anchors: return fire_anchors(u);
    case Use::Strike: return fire_strike(u);
    case Use::Vortex: return fire_vortex(u);
    case Use::Teleport: return fire_teleport(u);
    case Use::Wall: return fire_wall(u);
    case Use::Nap: return fire_nap(u);
  }
  return fire_nap(u);
}

}  // namespace

void Game::fire(size_t unit, std::optional<double> tx, std::optional<double> ty) {
  if (unit >= units.size() || cur >= teams.size()) return;
  TeamState& side = teams[cur];
  if (side.weapon >= weapons::COUNT) return;
  const size_t w = side.weapon;
  if (side.ammo[w] == 0) return;
  if (state != State::Turn) return;
  if (turn_freeze > 0) return;

  Unit& u = units[unit];
  // A NaN or infinite aim, facing or power can only come from a malformed outside call; it
  // would put non-finite positions into entities that travel to the peer, so the use is
  // refused as if it never happened.
  if (!std::isfinite(u.aim) || !std::isfinite(u.face) || !std::isfinite(power)) return;
  // The same goes for a target coordinate: a non-finite one is no target at all, so a weapon
  // that needs it is refused exactly as when the player gave no point.
  Use use{*this, unit, w, weapons::at(w), shot_of(u, power), finite_or_none(tx), finite_or_none(ty)};
  if (use_weapon(use)) after_use(unit, w);
}

// After a successful use: the ammunition, the shooter's line and pose, and the retreat.
void Game::after_use(size_t unit, size_t w) {
  TeamState& side = teams[cur];
  if (side.ammo[w] > 0) side.ammo[w] -= 1;
  Unit& me = units[unit];
  const weapons::Weapon& wp = weapons::at(w);
  const std::string prefix_text(prefix(me.team));
  if (!wp.generic_voice && prefix_text == "sq") {
    fx(fx::V{weapons::squid_line(wp), pitch(me), true});
  } else if (cosmetic() < 0.5) {
    fx(fx::V{prefix_text + "_fire", pitch(me), false});
  }
  me.anim = 24;
  power = 0;
  charging = false;
  input.fire = false;
  timer = 3;
  state = State::Retreat;
  tell(call::Hud{});
}

Body launch_body(const Unit& u, double power, size_t weapon) {
  const Shot s = shot_of(u, power);
  const weapons::Weapon& wp = weapons::at(weapon % weapons::COUNT);
  Body b;
  b.x = s.mx;
  b.y = s.my;
  b.vx = s.vx;
  b.vy = s.vy;
  b.bounce = wp.bounce;
  b.wind = wp.wind;
  return b;
}
