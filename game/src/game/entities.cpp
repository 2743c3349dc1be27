// The entity pass: what every projectile, creature, mine, crate and grave does in a tick.
// Each kind moves as its declaration says (weapons::Motion): crawlers, vortices and strikes
// have steps of their own; everything else flies (or lies) as a thrown body, with a mine's
// arming and trigger around that. Reaches and blasts are their weapon's, from the catalogue.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "game/game.hpp"

namespace {

constexpr double REST_SPEED = 0.6;
constexpr double CRATE_FALL = 1.4;
constexpr double CRAB_SPEED = 0.9;
constexpr int CRAB_CLIMB = 8;

double clamp8(double v) { return std::clamp(v, -8.0, 8.0); }

// Distance for the whirlpool's pull; an undefined one counts as 1.
double pull_distance(double dx, double dy) {
  double d = std::hypot(dx, dy);
  return d >= 1 ? d : 1;
}

Body body_of(const Ent& e) { return Body{e.x, e.y, e.vx, e.vy, e.bounce, e.wind}; }

void take_back(Ent& e, const Body& b) {
  e.x = b.x;
  e.y = b.y;
  e.vx = b.vx;
  e.vy = b.vy;
}

bool solid(const Game& g, double x, double y) { return terrain::solid_cell(g.terrain->grid(), x, y); }

// The catalogue row of the weapon that made an entity of this kind.
const weapons::Weapon& weapon_of(EntKind kind) { return weapons::at(game::row(kind).weapon % weapons::COUNT); }

// Takes the entity out of the list; its record, if it was still there.
std::optional<Ent> remove(Game& g, uint32_t id) {
  auto at = g.ent_index(id);
  if (!at) return std::nullopt;
  Ent gone = std::move(g.ents[*at]);
  g.ents.erase(g.ents.begin() + ptrdiff_t(*at));
  return gone;
}

void blow(Game& g, uint32_t id) {
  if (auto gone = remove(g, id)) g.explode_ent(*gone);
}

// The drawn position catches up with the real one.
void draw_here(Game& g, uint32_t id) {
  if (auto at = g.ent_index(id)) {
    Ent& e = g.ents[*at];
    e.rx = e.x;
    e.ry = e.y;
  }
}

// Looks of the entities that no effect carries: the engine that runs the entity pass makes
// them there, and a mirroring engine makes them from the entities it is shown (`mirror_looks`).

// One bubble swirling round a whirlpool, every third tick.
void whirl_swirl(Game& g, double x, double y) {
  const double theta = 2 * std::numbers::pi * g.cosmetic();
  const double rho = 60 + 170 * g.cosmetic();
  g.cosmetic();  // a third value is drawn and left unused
  const double r4 = g.cosmetic();
  Particle p;
  p.x = x + rho * std::cos(theta);
  p.y = y + rho * std::sin(theta);
  p.vx = -3 * std::sin(theta);
  p.vy = 3 * std::cos(theta);
  p.life = p.max_life = 40;
  p.size = 1 + 3.5 * r4;
  p.kind = ParticleKind::Bubble;
  g.view.particles.push_back(std::move(p));
}

// The purple trail a torpedo leaves every other tick.
void torpedo_trail(Game& g, double x, double y) {
  const double r = g.cosmetic();
  Particle p;
  p.x = x;
  p.y = y;
  p.vx = (r - 0.5) * 0.4;
  p.vy = -0.3;
  p.life = p.max_life = 40;
  p.size = 4 + 3 * r;
  p.color = "#3a1450";
  p.grav = 0.2;
  p.kind = ParticleKind::Puff;
  g.view.particles.push_back(std::move(p));
}

// Crawls along the rock on a lit fuse; falls as a body when there is none underfoot.
void step_crab(Game& g, uint32_t id) {
  Ent& e = g.ents[*g.ent_index(id)];
  e.fuse = e.fuse - 1;
  if (!e.rest) {
    Body b{e.x, e.y, e.vx, e.vy, 0, false};
    Outcome out = step_body(g.terrain->grid(), b, g.wind, nullptr);
    take_back(e, b);
    if (out == Outcome::Hit) {
      e.rest = true;
      e.vx = 0;
      e.vy = 0;
      while (solid(g, e.x, e.y)) e.y = e.y - 1;
    }
  } else if (!solid(g, e.x, e.y + 2)) {
    e.rest = false;
    e.vx = 0;
    e.vy = 0;
  } else {
    const double nx = e.x + CRAB_SPEED * e.dir;
    const terrain::Stride step = terrain::stride(g.terrain->grid(), nx, e.y, CRAB_CLIMB);
    if (step.result == terrain::Stride::Blocked || nx <= tuning::WALK_EDGE || nx >= tuning::WORLD_W - tuning::WALK_EDGE) {
      // Turn about with a little hop.
      e.dir = -e.dir;
      e.vx = e.dir;
      e.vy = -3;
      e.rest = false;
    } else {
      e.x = nx;
      e.y = step.y;
      if (step.result == terrain::Stride::Fall) e.rest = false;
    }
  }
  e.rx = e.x;
  e.ry = e.y;
  if (e.y > g.water_y) {
    const double x = e.x;
    remove(g, id);
    g.fx(fx::Splash{x});
  } else if (e.fuse <= 0) {
    blow(g, id);
  }
}

// Sucks units and loose things in along a spiral, then flings them out and hurts those caught:
// its weapon's radius is its reach and its weapon's damage what those caught lose.
void step_whirl(Game& g, uint32_t id) {
  Ent& e = g.ents[*g.ent_index(id)];
  const weapons::Weapon& w = weapon_of(e.kind);
  const double reach = w.radius;
  e.fuse = e.fuse - 1;
  const double wx = e.x, wy = e.y, fuse_left = e.fuse;
  for (Unit& u : g.units) {
    if (!u.placed || u.dead) continue;
    const double dx = wx - u.x, dy = wy - (u.y - 12);
    const double d = pull_distance(dx, dy);
    if (!(d < reach)) continue;
    if (fuse_left > 0) {
      u.vx = clamp8(u.vx + 0.33 * dx / d - 0.28 * dy / d);
      u.vy = clamp8(u.vy + 0.33 * dy / d + 0.28 * dx / d - 0.18);
    } else {
      u.vx = -7 * dx / d;
      u.vy = -5 - 7 * dy / d;
    }
    u.hurt = true;
    u.ground = false;
  }
  for (Ent& o : g.ents) {
    if (game::is_proj(o.kind)) continue;
    const double dx = wx - o.x, dy = wy - o.y;
    const double d = pull_distance(dx, dy);
    if (!(d < reach)) continue;
    o.rest = false;
    o.vx = clamp8(o.vx + 0.3 * dx / d - 0.25 * dy / d);
    o.vy = clamp8(o.vy + 0.25 * dx / d + 0.3 * dy / d - 0.18);
  }
  if (g.clock % 3 == 0) whirl_swirl(g, wx, wy);
  if (fuse_left <= 0) {
    std::vector<size_t> caught;
    for (size_t i = 0; i < g.units.size(); ++i) {
      const Unit& u = g.units[i];
      if (u.placed && !u.dead && pull_distance(wx - u.x, wy - (u.y - 12)) < reach) caught.push_back(i);
    }
    for (size_t i : caught) g.damage(i, int32_t(w.damage));
    remove(g, id);
    g.fx(fx::Sfx{"splash", 1.0});
    g.fx(fx::Shake{12});
  }
}

// Comes down at age 36, smashing a column of its weapon's blasts, and is gone after age 79.
void step_tentacle(Game& g, uint32_t id) {
  const Ent& e = g.ents[*g.ent_index(id)];
  const EntKind kind = e.kind;
  const weapons::Weapon& w = weapon_of(kind);
  const double x = e.x, bottom = e.y + 30;
  const int64_t age = e.age;
  if (age == 1) g.fx(fx::Sfx{std::string(w.sound), 1.0});
  if (age == 36) {
    if (bottom >= 20) {
      // The column never reaches below the world; the bound only guards against a wild y.
      for (double y = 20; y <= bottom && y < 1e5; y += 56) {
        bool near = false;
        for (const Unit& u : g.units)
          near = near || (u.placed && !u.dead && std::abs(u.x - x) < 44 && std::abs(u.y - 12 - y) < 44);
        if (near || solid(g, x, y) || y + 56 > bottom) g.explode(x, y, w.radius, w.damage);
      }
    }
    g.fx(fx::Shake{22});
  }
  if (age > 79) {
    // The first tentacle of its kind in this column goes.
    for (size_t i = 0; i < g.ents.size(); ++i)
      if (g.ents[i].kind == kind && g.ents[i].x == x) {
        g.ents.erase(g.ents.begin() + ptrdiff_t(i));
        break;
      }
  }
}

// One tick of flight for a thrown body, or of lying still. It may burst on contact.
// False when the entity is gone.
bool fly(Game& g, uint32_t id) {
  Ent& e = g.ents[*g.ent_index(id)];
  const EntKind kind = e.kind;
  const game::KindRow& row = game::row(kind);
  if (e.rest) {
    if (!solid(g, e.x, e.y + 2)) e.rest = false;
    return true;
  }
  if (row.shot.floats) {  // bubbles rise and ride the current
    e.vy = e.vy - 0.235;
    e.vx = e.vx * 0.99 + g.wind * 0.025;
  }
  HitTest hits;
  const bool bursts = row.bursts;
  if (bursts) {
    for (const Unit& u : g.units)
      if (!u.dead) hits.units.push_back({u.x, u.id, u.y});
    hits.owner = e.owner;
    hits.age = e.age;
  }
  Body b = body_of(e);
  const Outcome out = step_body(g.terrain->grid(), b, g.wind, bursts ? &hits : nullptr);
  take_back(e, b);
  if (game::is_crate(kind)) e.vy = std::min(e.vy, CRATE_FALL);  // on a parachute
  if (row.shot.turn == weapons::Turn::Heading) e.angle = std::atan2(e.vy, e.vx);
  if (row.shot.turn == weapons::Turn::Spin) e.angle = e.angle + e.vx * 0.08;

  if (out == Outcome::Hit && bursts) {
    blow(g, id);
    return false;
  }
  bool bounce_sound = false, bounce_blast = false;
  if (out == Outcome::Hit) {
    e.vx = 0;
    e.vy = 0;
  } else if (out == Outcome::Bounced) {
    const double speed = std::hypot(e.vx, e.vy);
    bounce_sound = speed > 1.2 && e.bounce > 0;
    if (row.shot.bounce_blasts > 0 && speed > 1.6 && e.blasts < row.shot.bounce_blasts) {
      e.blasts += 1;
      bounce_blast = true;
    }
  }
  if (out != Outcome::Free && std::hypot(e.vx, e.vy) < REST_SPEED && solid(g, e.x, e.y + 3)) {
    e.vx = 0;
    e.vy = 0;
    e.rest = true;
    while (solid(g, e.x, e.y)) e.y = e.y - 1;
  }
  const double ex = e.x, ey = e.y;
  if (bounce_sound) g.fx(fx::Sfx{"bounce", 1.0});
  if (bounce_blast) g.explode(ex, ey, weapon_of(kind).radius, weapon_of(kind).damage);
  if (row.shot.trail == weapons::Trail::Ink && g.clock % 2 == 0) torpedo_trail(g, ex, ey);
  return true;
}

// Lost in the brine or off the world, or burst at the end of its fuse. False when gone.
bool outlast(Game& g, uint32_t id, EntKind kind) {
  auto at = g.ent_index(id);  // the entity may have moved in the list during its flight
  if (!at) return false;
  Ent& f = g.ents[*at];
  if (f.y > g.water_y + 4 || f.y > 1400 || f.x < -300 || f.x > 3100) {
    const bool sank = f.y > g.water_y;
    const double x = f.x;
    remove(g, id);
    if (sank) g.fx(fx::Splash{x});
    return false;
  }
  if (game::row(kind).timed) {
    f.fuse = f.fuse - 1;
    if (f.fuse <= 0) {
      blow(g, id);
      return false;
    }
  }
  return true;
}

void step_thrown(Game& g, uint32_t id) {
  const EntKind kind = g.ents[*g.ent_index(id)].kind;
  if (fly(g, id) && outlast(g, id, kind)) draw_here(g, id);
}

// Arms after a while; then a unit close by sets it off, and it beeps down a short fuse.
void step_mine(Game& g, uint32_t id) {
  Ent& m = g.ents[*g.ent_index(id)];
  const EntKind kind = m.kind;
  if (m.arming > 0) m.arming -= 1;
  if (!fly(g, id) || !outlast(g, id, kind)) return;
  Ent& f = g.ents[*g.ent_index(id)];
  const double reach = weapon_of(kind).reach;
  if (!f.trig && f.arming <= 0) {
    for (const Unit& u : g.units)
      if (!u.dead && std::hypot(u.x - f.x, u.y - 10 - f.y) < reach) {
        f.trig = true;
        f.fuse = 70;
        break;
      }
  }
  if (f.trig) {
    f.fuse = f.fuse - 1;
    const double left = f.fuse;
    if (std::fmod(std::trunc(left), 14) == 0) g.fx(fx::Sfx{"beep", 1.0});
    if (left <= 0) {
      blow(g, id);
      return;
    }
  }
  draw_here(g, id);
}

}  // namespace

// The mirror is shown the entities but runs no entity pass: the trails and swirls come from
// what it draws, on its own clock's ticks, with its own cosmetic draws.
void Game::mirror_looks() {
  for (const Ent& e : ents) {
    const weapons::Trail trail = game::row(e.kind).shot.trail;
    if (trail == weapons::Trail::Ink && clock % 2 == 0) torpedo_trail(*this, e.rx, e.ry);
    if (trail == weapons::Trail::Swirl && clock % 3 == 0) whirl_swirl(*this, e.rx, e.ry);
  }
}

void Game::entity_pass() {
  std::vector<uint32_t> ids;
  ids.reserve(ents.size());
  for (const Ent& e : ents) ids.push_back(e.id);

  for (uint32_t id : ids) {
    auto at = ent_index(id);
    if (!at) continue;  // gone in an earlier entity's step
    Ent& e = ents[*at];
    e.age += 1;
    switch (game::motion(e.kind)) {
      case weapons::Motion::Crawl: step_crab(*this, id); break;
      case weapons::Motion::Vortex: step_whirl(*this, id); break;
      case weapons::Motion::Strike: step_tentacle(*this, id); break;
      case weapons::Motion::Mine: step_mine(*this, id); break;
      case weapons::Motion::Thrown: step_thrown(*this, id); break;
    }
  }
}
