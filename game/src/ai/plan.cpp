// Shot planning: every thrown shot on an angle and power grid is flown with the real
// integrator and wind and scored where it lands; then the instant and targeted weapons are
// weighed by simple rules, and the winner is spoilt with a little aiming error. Which rule
// weighs a weapon is its role in the catalogue, and its blast, damage and reach are its row's.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "ai/ai.hpp"
#include "game/game.hpp"

namespace ai {
namespace {

constexpr double NONE = 1e9;  // "no such thing" for distances, "never" for values
using tuning::GRAVITY;
using tuning::LAUNCH_SPEED;
using tuning::MAX_SUBSTEPS;
using tuning::WIND_PUSH;
using weapons::Role;

// A unit as the scoring reads it: feet, hit points, and whether it is the planner itself.
struct Mark {
  double x, y;
  int32_t hp;
  bool self;
};

// How each level of play plans: the aiming error (times the usual one), whether it weighs
// only the thrown weapons, and whether a planned flight that meets one of its own team is
// given up (a torpedo would burst on that friend; a lobbed shot is not risked either).
struct Skill {
  double aim_error;
  bool throws_only;
  bool spares_friends;
};
constexpr Skill SKILLS[] = {
    {3.0, true, false},    // Level::Easy
    {1.0, false, false},   // Level::Normal: the computer as it always played
    {0.35, false, true},   // Level::Hard
};

Skill skill_of(const Game& g, const Unit& unit) {
  const Level level = unit.team < g.cfg.teams.size() ? g.cfg.teams[unit.team].level : Level::Normal;
  return SKILLS[size_t(level)];
}

// A shot leaving the planner passes through it at first, as in real flight (see HitTest).
constexpr int64_t OWNER_GRACE = 21;

// The body integrator of real flight, flown many thousand times per plan. It does exactly
// what step_body does, operation for operation, so a planned shot flies as the real one will
// (a test holds the two side by side); it only remembers the surface normal of every cell
// it has touched, which cannot change while a plan is made, and tests the enemies' hit
// boxes from a flat array.
class Flight {
 public:
  Flight(const std::vector<uint8_t>& grid, double wind) : grid_(grid), wind_(wind), normals_(CACHE) {}

  void add_target(double x, double y) { targets_.push_back({x, y - 24, y + 1}); }
  // A unit of the planner's own team that ends any flight meeting it (planners that spare
  // their friends); `self` for the planner, whom only a torpedo past its grace can meet.
  void add_friend(double x, double y, bool self) { friends_.push_back({{x, y - 24, y + 1}, self}); }

  // Before each flight: whether this one may meet the planner itself.
  void begin_shot(bool meets_self) {
    meets_self_ = meets_self;
    age_ = 0;
    met_friend_ = false;
  }
  // The last flight ended on a friend.
  bool met_friend() const { return met_friend_; }

  // Ticks plus sub-steps flown so far: what the flights have cost, in a unit that does not
  // depend on the machine.
  int64_t work() const { return work_; }

  struct Tick {
    Outcome outcome;
    // The tick did not depend on the sideways speed, nor will any later tick that starts
    // from the same position and fall speed: no current pushes the body; the sideways speed
    // is too small to move it (x + vx is x); the speed is far below a second sub-step; and
    // any contact was with level rock (normal x exactly 0), which only damps the sideways
    // speed. Damping keeps all of this true from then on.
    bool vx_free;
  };

  Tick step(Body& b, bool hits) {
    work_ += 1;
    age_ += 1;
    b.vy = b.vy + GRAVITY;
    const bool pushed = b.wind && wind_ * WIND_PUSH != 0;
    if (b.wind) b.vx = b.vx + wind_ * WIND_PUSH;
    const double n = std::min(std::max(1.0, std::ceil(std::hypot(b.vx, b.vy) / 3)), MAX_SUBSTEPS);
    const double sx = b.vx / n, sy = b.vy / n;
    bool vx_free = !pushed && std::abs(b.vx) + std::abs(b.vy) <= 2.9 && b.x + sx == b.x;
    work_ += int64_t(n);
    for (int i = 0; i < n; ++i) {
      const double cx = b.x + sx, cy = b.y + sy;
      if (!friends_.empty() && meets_friend(cx, cy)) {
        b.x = cx;
        b.y = cy;
        met_friend_ = true;
        return {Outcome::Hit, false};
      }
      const bool unit = hits && touches(cx, cy);
      const bool rock = terrain::solid_cell(grid_, cx, cy);
      if (!unit && !rock) {
        b.x = cx;
        b.y = cy;
        continue;
      }
      if (unit || b.bounce <= 0) {
        b.x = cx;
        b.y = cy;
        return {Outcome::Hit, false};
      }
      const auto [nx, ny] = normal(cx, cy);
      vx_free = vx_free && nx == 0;
      const double bf = b.bounce;
      const double d = b.vx * nx + b.vy * ny;
      if (d < 0) {
        b.vx = bf * (b.vx - 2 * d * nx);
        b.vy = bf * (b.vy - 2 * d * ny);
      } else {
        b.vx = b.vx * bf;
        b.vy = -b.vy * bf;
      }
      return {Outcome::Bounced, vx_free};
    }
    return {Outcome::Free, vx_free};
  }

 private:
  static constexpr size_t CACHE = 4096;  // a power of two

  struct Target {
    double x, top, bottom;
  };
  struct Slot {
    int64_t key = -1;
    double nx = 0, ny = 0;
  };
  struct Friend {
    Target box;
    bool self;
  };

  bool touches(double px, double py) const {
    for (const Target& t : targets_)
      if (std::abs(t.x - px) < 10 && t.top < py && py < t.bottom) return true;
    return false;
  }
  bool meets_friend(double px, double py) const {
    for (const Friend& f : friends_) {
      if (f.self && !(meets_self_ && age_ >= OWNER_GRACE)) continue;
      if (std::abs(f.box.x - px) < 10 && f.box.top < py && py < f.box.bottom) return true;
    }
    return false;
  }

  // The surface normal at a contact: from the rock towards the open cells of the 11 x 11
  // cells around it. Only the contact cell decides it, as long as every neighbour's
  // coordinate truncates to the contact cell's plus the offset: safely inside the grid and
  // not a hair below a whole number, where adding the offset could round up.
  std::pair<double, double> normal(double cx, double cy) {
    const bool keyed = cx >= 6 && cy >= 6 && cx < terrain::W - 6 && cy < terrain::H - 6 &&
                       cx - std::floor(cx) < 0.999999 && cy - std::floor(cy) < 0.999999;
    if (!keyed) return estimate(cx, cy);
    const int64_t key = int64_t(cy) * terrain::W + int64_t(cx);
    Slot& slot = normals_[size_t(key * 2654435761u) & (CACHE - 1)];
    if (slot.key != key) {
      const auto [nx, ny] = estimate(cx, cy);
      slot = {key, nx, ny};
    }
    return {slot.nx, slot.ny};
  }

  std::pair<double, double> estimate(double cx, double cy) const {
    double nx = 0, ny = 0;
    for (int oy = -5; oy <= 5; ++oy)
      for (int ox = -5; ox <= 5; ++ox)
        if (!terrain::solid_cell(grid_, cx + ox, cy + oy)) {
          nx += ox;
          ny += oy;
        }
    double len = std::hypot(nx, ny);
    if (len == 0) len = 1;
    return {nx / len, ny / len};
  }

  const std::vector<uint8_t>& grid_;
  double wind_;
  std::vector<Slot> normals_;
  std::vector<Target> targets_;
  std::vector<Friend> friends_;
  bool meets_self_ = false;
  int64_t age_ = 0;  // ticks the current flight has flown, as a fired entity's age
  bool met_friend_ = false;
  int64_t work_ = 0;
};

// What a plan reads of the match, gathered once. Of the match it keeps only a reference to
// the grid, so a plan spread over several ticks can keep it as long as the grid stands
// unchanged (see SpreadPlan::Work).
struct Scene {
  const Unit& me;
  const std::vector<uint8_t>& grid;
  double wind;
  std::array<int32_t, weapons::COUNT> ammo{};  // the planner's team's
  std::vector<Mark> enemies, friends;
  HitTest enemy_hits;  // torpedoes burst on enemies only
  Skill skill;
  HitTest friend_hits;  // planners that spare friends: the friends a lobbed shot must miss
  HitTest unit_hits;    // and every unit a torpedo bursts on, itself after its grace
  Flight flight;
  double water_y;
  double cx, cy;  // the planner's centre
  bool met_friend = false;  // the last flight was given up on meeting a friend

  Scene(const Game& g, const Unit& unit)
      : me(unit),
        grid(g.terrain->grid()),
        wind(g.wind),
        skill(skill_of(g, unit)),
        flight(g.terrain->grid(), g.wind),
        water_y(g.water_y),
        cx(unit.x),
        cy(unit.y - 12) {
    if (me.team < g.teams.size()) ammo = g.teams[me.team].ammo;
    bool self_seen = false;
    for (const Unit& u : g.units) {
      if (u.id == me.id) {
        // A hypothetical spot counts for the planner: use the record we were given.
        self_seen = true;
        if (!me.dead) add_friend(me.x, me.y, me.hp, me.id, true);
        continue;
      }
      if (u.dead) continue;
      if (u.team == me.team) {
        add_friend(u.x, u.y, u.hp, u.id, false);
      } else if (u.placed) {
        enemies.push_back({u.x, u.y, u.hp, false});
        enemy_hits.units.push_back({u.x, u.id, u.y});
        unit_hits.units.push_back({u.x, u.id, u.y});
        flight.add_target(u.x, u.y);
      }
    }
    if (!self_seen && !me.dead) add_friend(me.x, me.y, me.hp, me.id, true);
    unit_hits.owner = me.id;
  }

  void add_friend(double x, double y, int32_t hp, uint32_t id, bool self) {
    friends.push_back({x, y, hp, self});
    if (!skill.spares_friends) return;
    flight.add_friend(x, y, self);
    unit_hits.units.push_back({x, id, y});
    if (!self) friend_hits.units.push_back({x, id, y});
  }

  // Where a flight that stopped on a unit stopped: on one of the planner's own team (the
  // planner itself only after its grace, as a real shot meets it).
  bool on_friend(double px, double py, int64_t age) const {
    for (const Mark& f : friends) {
      if (f.self && age < OWNER_GRACE) continue;
      if (std::abs(f.x - px) < 10 && f.y - 24 < py && py < f.y + 1) return true;
    }
    return false;
  }

  bool holds(size_t weapon) const { return ammo[weapon] != 0; }  // -1 is unlimited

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

  bool lost(const Body& b) const { return b.y > water_y || b.x < -100 || b.x > tuning::WORLD_W + 100; }

  // Flies one thrown shot and says where it ends, or nothing when it ends in the brine or
  // beyond the edges of the world.
  std::optional<std::pair<double, double>> fly(size_t w, double face, double ca, double sa, double p,
                                               Search search) {
    met_friend = false;
    const weapons::Weapon& wp = weapons::at(w);
    Body b;
    b.x = me.x + 16 * face * ca;
    b.y = me.y - 12 - 16 * sa;
    const double speed = p * LAUNCH_SPEED;
    b.vx = speed * (face * ca);
    b.vy = speed * (-sa);
    b.bounce = wp.bounce;
    b.wind = wp.wind;
    // A shot that bursts on contact flies until it meets something; any other bounces out its fuse.
    const auto kind = game::shot_kind(w);
    const bool bursts = kind && game::row(*kind).bursts;
    flight.begin_shot(bursts);
    if (bursts) {
      HitTest* hits = skill.spares_friends ? &unit_hits : &enemy_hits;
      for (int t = 0; t < 420; ++t) {
        hits->age = t + 1;  // a fired entity has aged a tick when it first moves
        const Outcome o = search == Search::exhaustive ? step_body(grid, b, wind, hits)
                                                       : flight.step(b, true).outcome;
        if (o == Outcome::Hit) {
          met_friend = search == Search::exhaustive ? skill.spares_friends && on_friend(b.x, b.y, t + 1)
                                                    : flight.met_friend();
          break;
        }
        if (lost(b)) break;
      }
    } else {
      // Timed shots bounce until the catalogue fuse runs out, whatever the player's fuse says.
      const int ticks = int(wp.fuse * 60);
      const HitTest* friends_in_way = skill.spares_friends ? &friend_hits : nullptr;
      if (search == Search::exhaustive) {
        for (int t = 0; t < ticks; ++t) {
          if (step_body(grid, b, wind, friends_in_way) == Outcome::Hit) {
            met_friend = true;
            break;
          }
          if (lost(b)) break;
        }
      } else {
        settle(b, ticks);
        met_friend = flight.met_friend();
      }
    }
    if (met_friend || lost(b)) return std::nullopt;
    return std::pair{b.x, b.y};
  }

  // A bouncing shot usually comes to rest long before its fuse ends. Once its motion
  // repeats exactly, the rest of the fuse is known without flying it: the flight is a pure
  // function of the body's state, so a repeated state repeats everything after it.
  void settle(Body& b, int ticks) {
    Body back1 = b, back2 = b;  // the states one and two ticks ago
    bool free1 = false, free2 = false;
    for (int t = 0; t < ticks; ++t) {
      back2 = back1;
      back1 = b;
      free2 = free1;
      const Flight::Tick k = flight.step(b, false);
      free1 = k.vx_free;
      if (lost(b) || flight.met_friend()) return;
      if (t < 2) continue;
      const int left = ticks - 1 - t;
      // The whole state again: a fixed point or a two-tick cycle.
      if (same(b, back1, true)) return;
      if (same(b, back2, true)) {
        if (left % 2 == 1) b = back1;
        return;
      }
      // The position and fall speed again, where the sideways speed provably no longer
      // matters (see Flight::Tick::vx_free).
      if (free1 && same(b, back1, false)) return;
      if (free1 && free2 && same(b, back2, false)) {
        if (left % 2 == 1) b = back1;
        return;
      }
    }
  }
  static bool same(const Body& a, const Body& b, bool with_vx) {
    return a.x == b.x && a.y == b.y && a.vy == b.vy && (!with_vx || a.vx == b.vx);
  }
};

}  // namespace

std::optional<std::pair<double, double>> shot_end(const Game& g, const Unit& unit, size_t weapon, double face,
                                                  double aim, double power, Search search) {
  Scene sc(g, unit);
  return sc.fly(weapon, face, std::cos(aim), std::sin(aim), power, search);
}

Plan plan_shot(const Game& g, const Unit& unit, bool quick) { return plan_shot(g, unit, quick, Search::fast); }

namespace {

// The best plan so far; a plan replaces it only with a higher score.
struct Best {
  Plan plan;
  void offer(const Plan& p) {
    if (p.score > plan.score) plan = p;
  }
};

// Thrown shots over a grid of angles and powers, both ways, each flown and scored where it
// ends: every weapon whose role is Thrown, in catalogue order, those unlimited by default
// always and the others while the team holds some. The walk over the grid can stop after any
// shot and carry on later from where it stopped; the angles and powers are stepped exactly as
// one uninterrupted walk steps them.
struct ThrownGrid {
  std::vector<size_t> weapons;
  double angle_step, power_step;
  size_t w = 0;        // index into `weapons`
  int side = 0;        // 0 faces right, 1 left
  double a = -0.7;     // radians
  double p = 0.3;      // power
  double ca = 0, sa = 0;
  bool fresh_angle = true;

  ThrownGrid(const Scene& sc, bool quick) : angle_step(quick ? 0.15 : 0.075), power_step(quick ? 0.11 : 0.055) {
    for (size_t i = 0; i < weapons::COUNT; ++i) {
      const weapons::Weapon& wp = weapons::at(i);
      if (wp.plan.role == Role::Thrown && (weapons::always_at_hand(wp) || sc.holds(i))) weapons.push_back(i);
    }
  }

  bool done() const { return w >= weapons.size(); }

  // Weighs more shots until their flights have cost `budget` (see Flight::work; a negative
  // budget: all of them); true once all are weighed. A shot is never cut short, and a
  // positive budget always weighs at least one.
  bool weigh(Scene& sc, Best& best, Search search, int64_t budget) {
    const int64_t start = sc.flight.work();
    int64_t shots = 0;  // each shot costs at least one, however it is flown
    while (!done()) {
      if (!(a < 1.5)) {  // this side is done: the other side, then the next weapon
        a = -0.7;
        p = 0.3;
        fresh_angle = true;
        if (++side == 2) {
          side = 0;
          ++w;
        }
        continue;
      }
      if (fresh_angle) {
        ca = std::cos(a);
        sa = std::sin(a);
        fresh_angle = false;
      }
      if (!(p <= 1.001)) {
        a += angle_step;
        p = 0.3;
        fresh_angle = true;
        continue;
      }
      if (budget >= 0 && sc.flight.work() - start + shots >= budget) return false;
      shot(sc, best, search);
      ++shots;
      p += power_step;
    }
    return true;
  }

  void shot(Scene& sc, Best& best, Search search) const {
    const size_t wi = weapons[w];
    const weapons::Weapon& wp = weapons::at(wi);
    const double face = side == 0 ? 1.0 : -1.0;
    const auto end = sc.fly(wi, face, ca, sa, p, search);
    if (!end) return;
    double value = sc.blast_score(end->first, end->second, wp.radius, wp.damage);
    if (wp.plan.bonus != 0) value += wp.plan.bonus;
    if (wp.plan.gain != 1 && value > 0) value *= wp.plan.gain;
    Plan c;
    c.weapon = uint32_t(wi);
    c.face = face;
    c.aim = a;
    c.power = p;
    c.score = value;
    best.offer(c);
  }
};

// A friend whose body a harpoon passing (px, py) would strike first.
bool friend_on_line(const Scene& sc, double px, double py) {
  for (const Mark& f : sc.friends)
    if (!f.self && std::abs(f.x - px) < 11 && f.y - 26 < py && py < f.y + 2) return true;
  return false;
}

// Line weapons along a clear line to each enemy (a sure kill within the weapon's damage is worth
// most), and slaps for one right beside.
void weigh_close(const Scene& sc, Best& best) {
  std::vector<size_t> lines, slaps;
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& wp = weapons::at(i);
    if (!weapons::always_at_hand(wp) && !sc.holds(i)) continue;
    if (wp.plan.role == Role::Line) lines.push_back(i);
    if (wp.plan.role == Role::Slap) slaps.push_back(i);
  }
  for (const Mark& e : sc.enemies) {
    const double dx = e.x - sc.cx, dy = (e.y - 12) - sc.cy;
    const double d = std::hypot(dx, dy);
    if (d > 650) continue;
    bool clear = true;
    if (d > 20) {
      for (double t = 20; t < d; t += 4) {
        const double px = sc.cx + dx * t / d, py = sc.cy + dy * t / d;
        if (terrain::solid_cell(sc.grid, px, py) || (sc.skill.spares_friends && friend_on_line(sc, px, py))) {
          clear = false;
          break;
        }
      }
    }
    const double toward = dx > 0 ? 1 : -1;
    for (size_t line : lines) {
      Plan h;
      h.weapon = uint32_t(line);
      h.aim = std::atan2(-dy, std::abs(dx));
      h.face = toward;
      h.power = 1;
      if (clear) {
        h.score = e.hp <= weapons::at(line).damage ? 65 : 25;
        if (e.y > sc.water_y - 150) h.score += 15;
      } else {
        h.score = -NONE;
      }
      best.offer(h);
    }
    for (size_t slap : slaps) {
      if (d < 30 && std::abs(dy) < 20 && best.plan.score < 32) {
        Plan s;
        s.weapon = uint32_t(slap);
        s.score = 32;
        s.aim = 0;
        s.power = 1;
        s.face = toward;
        best.plan = s;
      }
    }
  }
}

// Targeted drops on each enemy, scored by the weapon's own blast.
void weigh_strikes(const Scene& sc, const Unit& unit, Best& best) {
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& wp = weapons::at(i);
    if (wp.plan.role != Role::Strike || !sc.holds(i) || sc.enemies.empty()) continue;
    for (const Mark& e : sc.enemies) {
      Plan t;
      t.weapon = uint32_t(i);
      t.tx = e.x;
      t.ty = e.y;
      t.aim = unit.aim;
      t.face = unit.face;
      t.power = 1;
      t.score = sc.blast_score(e.x, e.y - 8, wp.radius, wp.damage) * wp.plan.gain - wp.plan.cost;
      best.offer(t);
    }
  }
}

// Weapons used where the unit stands: a chain counts who is within its reach, a quake who is
// near the brine.
void weigh_in_place(const Scene& sc, const Unit& unit, Best& best) {
  auto in_place = [&](size_t weapon, double value) {
    Plan q;
    q.weapon = uint32_t(weapon);
    q.aim = unit.aim;
    q.face = unit.face;
    q.power = 1;
    q.score = value;
    best.offer(q);
  };
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& wp = weapons::at(i);
    if (wp.plan.role == Role::Chain && sc.holds(i)) {
      int E = 0, F = 0;
      for (const Mark& e : sc.enemies)
        if (std::hypot(e.x - unit.x, e.y - unit.y) <= wp.reach) ++E;
      for (const Mark& f : sc.friends)
        if (!f.self && std::hypot(f.x - unit.x, f.y - unit.y) <= wp.reach) ++F;
      if (E > 0) in_place(i, 22.0 * E - 25.0 * F);
    }
  }
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    if (weapons::at(i).plan.role == Role::Quake && sc.holds(i)) {
      double value = 0;
      for (const Mark& e : sc.enemies) value += e.y > sc.water_y - 160 ? 30 : 10;
      for (const Mark& f : sc.friends) value -= f.y > sc.water_y - 160 ? 35 : 10;
      in_place(i, value);
    }
  }
}

// Nothing could be scored at all: a plain lob towards the first enemy.
Plan plain_lob(Scene& sc, const Unit& unit) {
  double m = NONE;
  for (const Mark& e : sc.enemies) m = std::min(m, std::hypot(e.x - unit.x, e.y - unit.y));
  Plan lob;
  lob.weapon = uint32_t(weapons::TORPEDO);
  lob.aim = 0.8;
  lob.power = 0.7;
  lob.face = !sc.enemies.empty() && sc.enemies.front().x < unit.x ? -1 : 1;
  lob.score = -100 - m / 10;
  // A planner that spares its friends naps rather than lob into one of them.
  if (sc.skill.spares_friends) {
    sc.fly(lob.weapon, lob.face, std::cos(lob.aim), std::sin(lob.aim), lob.power, Search::fast);
    if (sc.met_friend) lob.weapon = uint32_t(weapons::SKIP);
  }
  return lob;
}

// Nobody aims perfectly; the campaign's lobsters aim worse than a versus opponent, and each
// level of play has its own share of the error.
void spoil_aim(const Game& g, const Skill& skill, Plan& best) {
  const double k = (g.cfg.story ? 1.0 : 0.6) * skill.aim_error;
  CosmeticRandom& random = *g.platform.random;
  if (weapons::at(best.weapon % weapons::COUNT).plan.role == Role::Strike && best.tx) {
    const double r = random.next();
    best.tx = *best.tx + k * (r - 0.5) * 30;
  } else {
    const double r1 = random.next();
    const double r2 = random.next();
    best.aim = best.aim + k * (r1 - 0.5) * 0.06;
    best.power = std::clamp(best.power + k * (r2 - 0.5) * 0.05, 0.1, 1.0);
  }
}

Best starting_best(const Unit& unit) {
  Best best;
  best.plan.weapon = uint32_t(weapons::SKIP);
  best.plan.aim = 0.5;
  best.plan.power = 0.5;
  best.plan.face = unit.face;
  best.plan.score = -NONE;
  return best;
}

// Everything after the thrown shots: they are weighed first, so `best` holds their winner.
Plan finish_plan(const Game& g, Scene& sc, const Unit& unit, Best best) {
  // The starting plan faces the way the unit faces now.
  if (best.plan.weapon == uint32_t(weapons::SKIP)) best.plan.face = unit.face;
  if (!sc.skill.throws_only) {
    weigh_close(sc, best);
    weigh_strikes(sc, unit, best);
    weigh_in_place(sc, unit, best);
  }
  if (best.plan.weapon == uint32_t(weapons::SKIP)) best.plan = plain_lob(sc, unit);
  spoil_aim(g, sc.skill, best.plan);
  return best.plan;
}

// What a plan reads of the match besides the grid, with `unit` as the planner.
struct Inputs {
  struct Seen {
    uint32_t id, team;
    bool dead, placed;
    double x, y;
    int32_t hp;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> units;
  Seen self;
  double wind, water_y;
  std::array<int32_t, weapons::COUNT> ammo{};
  bool operator==(const Inputs&) const = default;

  Inputs(const Game& g, const Unit& unit)
      : self{uint32_t(unit.id), uint32_t(unit.team), unit.dead, unit.placed, unit.x, unit.y, int32_t(unit.hp)},
        wind(g.wind),
        water_y(g.water_y) {
    for (const Unit& u : g.units) {
      if (u.id == unit.id) continue;
      // The plan reads nothing more of the dead and of enemies not yet placed: a body
      // still sinking does not make the plan stale.
      const bool read = !u.dead && (u.team == unit.team || u.placed);
      units.push_back({uint32_t(u.id), uint32_t(u.team), u.dead, u.placed, read ? u.x : 0, read ? u.y : 0,
                       read ? int32_t(u.hp) : 0});
    }
    if (unit.team < g.teams.size()) ammo = g.teams[unit.team].ammo;
  }
};

}  // namespace

Plan plan_shot(const Game& g, const Unit& unit, bool quick, Search search) {
  Scene sc(g, unit);
  Best best = starting_best(unit);
  ThrownGrid(sc, quick).weigh(sc, best, search, -1);
  return finish_plan(g, sc, unit, best);
}

struct SpreadPlan::Work {
  Unit there;                            // the planner as it will stand
  const std::vector<uint8_t>* grid;      // the grid the plan reads
  uint64_t revision;                     // the grid's revision when the plan started
  Inputs inputs;
  Scene scene;
  ThrownGrid thrown;
  Best best;

  Work(const Game& g, const Unit& unit, bool quick)
      : there(unit),
        grid(&g.terrain->grid()),
        revision(g.terrain->revision()),
        inputs(g, unit),
        scene(g, there),
        thrown(scene, quick),
        best(starting_best(unit)) {}

  // The grid the plan reads is still there, unchanged.
  bool grid_unchanged(const Game& g) const { return &g.terrain->grid() == grid && g.terrain->revision() == revision; }
};

SpreadPlan::SpreadPlan(const Game& g, const Unit& there, bool quick) : work_(std::make_shared<Work>(g, there, quick)) {}

double SpreadPlan::x() const { return work_->there.x; }
double SpreadPlan::y() const { return work_->there.y; }
bool SpreadPlan::done() const { return work_->thrown.done(); }
int64_t SpreadPlan::work() const { return work_->scene.flight.work(); }

bool SpreadPlan::step(const Game& g, int64_t budget) {
  Work& w = *work_;
  // A changed grid may be gone or half-made: the plan is no longer worth stepping.
  if (!w.grid_unchanged(g)) return w.thrown.done();
  if (budget <= 0) return w.thrown.done();
  return w.thrown.weigh(w.scene, w.best, Search::fast, budget);
}

bool SpreadPlan::matches(const Game& g, const Unit& unit) const {
  const Work& w = *work_;
  return w.grid_unchanged(g) && Inputs(g, unit) == w.inputs;
}

Plan SpreadPlan::finish(const Game& g, const Unit& unit) {
  Work& w = *work_;
  w.thrown.weigh(w.scene, w.best, Search::fast, -1);
  Scene here(g, unit);
  return finish_plan(g, here, unit, w.best);
}

}  // namespace ai
