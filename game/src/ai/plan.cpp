// Shot planning: every thrown shot on an angle and power grid is flown with the real
// integrator and wind and scored where it lands; then the instant and targeted weapons are
// weighed by simple rules, and the winner is spoilt with a little aiming error.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "game/game.hpp"

namespace ai {
namespace {

constexpr double NONE = 1e9;  // "no such thing" for distances, "never" for values
constexpr double LAUNCH_SPEED = 14.5;

// A unit as the scoring reads it: feet, hit points, and whether it is the planner itself.
struct Mark {
  double x, y;
  int32_t hp;
  bool self;
};

struct Scene {
  const Game& g;
  const Unit& me;
  const std::vector<uint8_t>& grid;
  std::vector<Mark> enemies, friends;
  HitTest enemy_hits;  // torpedoes burst on enemies only
  double water_y;
  double cx, cy;  // the planner's centre

  Scene(const Game& game, const Unit& unit)
      : g(game), me(unit), grid(game.terrain->grid()), water_y(game.water_y), cx(unit.x), cy(unit.y - 12) {
    bool self_seen = false;
    for (const Unit& u : g.units) {
      if (u.id == me.id) {
        // A hypothetical spot counts for the planner: use the record we were given.
        self_seen = true;
        if (!me.dead) friends.push_back({me.x, me.y, me.hp, true});
        continue;
      }
      if (u.dead) continue;
      if (u.team == me.team) {
        friends.push_back({u.x, u.y, u.hp, false});
      } else if (u.placed) {
        enemies.push_back({u.x, u.y, u.hp, false});
        enemy_hits.units.push_back({u.x, u.id, u.y});
      }
    }
    if (!self_seen && !me.dead) friends.push_back({me.x, me.y, me.hp, true});
  }

  bool holds(std::string_view weapon) const {
    if (me.team >= g.teams.size()) return false;
    return g.teams[me.team].ammo[weapons::widx(weapon)] != 0;  // -1 is unlimited
  }

  // What a blast of radius r and damage D at (px, py) is worth; a miss is valued by how
  // close it came to the nearest enemy.
  double blast_score(double px, double py, double r, double D) const {
    const double R = r + 14;
    double total = 0;
    double m = NONE;
    for (const Mark& e : enemies) {
      const double d = std::hypot(e.x - px, e.y - 12 - py);
      if (d < R) {
        const double s = D * std::max(1 - d / R, 0.25);
        if (s >= e.hp) total += 40;
        if (e.y > water_y - 120) total += 10;
        total += s;
      }
      m = std::min(m, d);
    }
    for (const Mark& f : friends) {
      const double d = std::hypot(f.x - px, f.y - 12 - py);
      if (d < R) total -= D * (1 - d / R) * (f.self ? 2.0 : 1.3) + 5;
    }
    return total > 0 ? total : -m / 20;
  }

  bool lost(const Body& b) const { return b.y > water_y || b.x < -100 || b.x > 2900; }

  // Flies one thrown shot and says where it ends, or nothing when it ends in the brine or
  // beyond the edges of the world.
  std::optional<std::pair<double, double>> fly(size_t w, double face, double ca, double sa, double p) const {
    const weapons::Weapon& wp = weapons::at(w);
    Body b;
    b.x = me.x + 16 * face * ca;
    b.y = me.y - 12 - 16 * sa;
    const double speed = p * LAUNCH_SPEED;
    b.vx = speed * (face * ca);
    b.vy = speed * (-sa);
    b.bounce = wp.bounce;
    b.wind = wp.wind;
    if (wp.id == "torpedo") {
      for (int t = 0; t < 420; ++t) {
        if (step_body(grid, b, g.wind, &enemy_hits) == Outcome::Hit || lost(b)) break;
      }
    } else {
      // Timed shots bounce until the catalogue fuse runs out, whatever the player's fuse says.
      const int ticks = int(wp.fuse * 60);
      for (int t = 0; t < ticks; ++t) {
        step_body(grid, b, g.wind, nullptr);
        if (lost(b)) break;
      }
    }
    if (lost(b)) return std::nullopt;
    return std::pair{b.x, b.y};
  }
};

}  // namespace

Plan plan_shot(const Game& g, const Unit& unit, bool quick) {
  const Scene sc(g, unit);
  const double angle_step = quick ? 0.15 : 0.075;
  const double power_step = quick ? 0.11 : 0.055;
  const size_t skip = weapons::widx("skip");

  Plan best;
  best.weapon = uint32_t(skip);
  best.aim = 0.5;
  best.power = 0.5;
  best.face = unit.face;
  best.score = -NONE;
  auto offer = [&](const Plan& p) {
    if (p.score > best.score) best = p;
  };

  // Thrown shots.
  std::vector<size_t> thrown = {weapons::widx("torpedo"), weapons::widx("urchin")};
  if (sc.holds("jelly")) thrown.push_back(weapons::widx("jelly"));
  for (size_t w : thrown) {
    const weapons::Weapon& wp = weapons::at(w);
    for (double face : {1.0, -1.0}) {
      for (double a = -0.7; a < 1.5; a += angle_step) {
        const double ca = std::cos(a), sa = std::sin(a);
        for (double p = 0.3; p <= 1.001; p += power_step) {
          const auto end = sc.fly(w, face, ca, sa, p);
          if (!end) continue;
          double value = sc.blast_score(end->first, end->second, wp.radius, wp.damage);
          if (wp.id == "torpedo") value += 2;
          if (wp.id == "jelly" && value > 0) value *= 1.3;
          Plan c;
          c.weapon = uint32_t(w);
          c.face = face;
          c.aim = a;
          c.power = p;
          c.score = value;
          offer(c);
        }
      }
    }
  }

  // Harpoon and slap, enemy by enemy.
  for (const Mark& e : sc.enemies) {
    const double dx = e.x - sc.cx, dy = (e.y - 12) - sc.cy;
    const double d = std::hypot(dx, dy);
    if (d > 650) continue;
    bool clear = true;
    if (d > 20) {
      for (double t = 20; t < d; t += 4) {
        if (terrain::solid_cell(sc.grid, sc.cx + dx * t / d, sc.cy + dy * t / d)) {
          clear = false;
          break;
        }
      }
    }
    const double toward = dx > 0 ? 1 : -1;
    Plan h;
    h.weapon = uint32_t(weapons::widx("harpoon"));
    h.aim = std::atan2(-dy, std::abs(dx));
    h.face = toward;
    h.power = 1;
    if (clear) {
      h.score = e.hp < 26 ? 65 : 25;
      if (e.y > sc.water_y - 150) h.score += 15;
    } else {
      h.score = -NONE;
    }
    offer(h);
    if (d < 30 && std::abs(dy) < 20 && best.score < 32) {
      Plan s;
      s.weapon = uint32_t(weapons::widx("slap"));
      s.score = 32;
      s.aim = 0;
      s.power = 1;
      s.face = toward;
      best = s;
    }
  }

  // Targeted drops on an enemy: the anchors and the kraken.
  auto strike = [&](std::string_view id, double r, double D, double gain, double cost) {
    if (!sc.holds(id) || sc.enemies.empty()) return;
    for (const Mark& e : sc.enemies) {
      Plan t;
      t.weapon = uint32_t(weapons::widx(id));
      t.tx = e.x;
      t.ty = e.y;
      t.aim = unit.aim;
      t.face = unit.face;
      t.power = 1;
      t.score = sc.blast_score(e.x, e.y - 8, r, D) * gain - cost;
      offer(t);
    }
  };
  strike("anchor", 42, 30, 1.5, 12);
  strike("kraken", 30, 22, 1.8, 15);

  auto in_place = [&](std::string_view id, double value) {
    Plan q;
    q.weapon = uint32_t(weapons::widx(id));
    q.aim = unit.aim;
    q.face = unit.face;
    q.power = 1;
    q.score = value;
    offer(q);
  };
  if (sc.holds("eel")) {
    int E = 0, F = 0;
    for (const Mark& e : sc.enemies)
      if (std::hypot(e.x - unit.x, e.y - unit.y) <= 280) ++E;
    for (const Mark& f : sc.friends)
      if (!f.self && std::hypot(f.x - unit.x, f.y - unit.y) <= 280) ++F;
    if (E > 0) in_place("eel", 22.0 * E - 25.0 * F);
  }
  if (sc.holds("seaquake")) {
    double value = 0;
    for (const Mark& e : sc.enemies) value += e.y > sc.water_y - 160 ? 30 : 10;
    for (const Mark& f : sc.friends) value -= f.y > sc.water_y - 160 ? 35 : 10;
    in_place("seaquake", value);
  }

  // Nothing could be scored at all: a plain lob towards the first enemy.
  if (best.weapon == skip) {
    double m = NONE;
    for (const Mark& e : sc.enemies) m = std::min(m, std::hypot(e.x - unit.x, e.y - unit.y));
    best = Plan{};
    best.weapon = uint32_t(weapons::widx("torpedo"));
    best.aim = 0.8;
    best.power = 0.7;
    best.face = !sc.enemies.empty() && sc.enemies.front().x < unit.x ? -1 : 1;
    best.score = -100 - m / 10;
  }

  // Nobody aims perfectly; the campaign's lobsters aim worse than a versus opponent.
  const double k = g.cfg.story ? 1.0 : 0.6;
  CosmeticRandom& random = *g.platform.random;
  const std::string_view chosen = weapons::at(best.weapon).id;
  if ((chosen == "anchor" || chosen == "kraken") && best.tx) {
    const double r = random.next();
    best.tx = *best.tx + k * (r - 0.5) * 30;
  } else {
    const double r1 = random.next();
    const double r2 = random.next();
    best.aim = best.aim + k * (r1 - 0.5) * 0.06;
    best.power = std::clamp(best.power + k * (r2 - 0.5) * 0.05, 0.1, 1.0);
  }
  return best;
}

}  // namespace ai
