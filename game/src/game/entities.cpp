// The entity pass: what every projectile, creature, mine, crate and grave does in a tick.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/game.hpp"

namespace game {

bool is_proj(std::string_view kind) {
  static constexpr std::string_view KINDS[] = {"torpedo", "urchin",   "anchor",   "puffer", "bubble", "jelly",
                                               "whirl",   "jellylet", "tentacle", "nuke",   "crab"};
  return std::find(std::begin(KINDS), std::end(KINDS), kind) != std::end(KINDS);
}

}  // namespace game

namespace {

constexpr double REST_SPEED = 0.6;
constexpr double CRATE_FALL = 1.4;
constexpr double CRAB_SPEED = 0.9;
constexpr double WHIRL_REACH = 230;
constexpr double MINE_REACH = 42;

bool bursts_on_contact(std::string_view t) {
  return t == "torpedo" || t == "anchor" || t == "jellylet" || t == "bubble";
}

bool burns_fuse(std::string_view t) {
  return t == "nuke" || t == "jelly" || t == "urchin" || t == "puffer" || t == "bubble";
}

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

}  // namespace

void Game::entity_pass() {
  std::vector<uint32_t> ids;
  ids.reserve(ents.size());
  for (const Ent& e : ents) ids.push_back(e.id);

  const std::vector<uint8_t>& grid = terrain->grid();
  auto solid = [&](double x, double y) { return terrain::solid_cell(grid, x, y); };
  auto remove = [&](uint32_t id) -> std::optional<Ent> {
    auto at = ent_index(id);
    if (!at) return std::nullopt;
    Ent gone = std::move(ents[*at]);
    ents.erase(ents.begin() + ptrdiff_t(*at));
    return gone;
  };
  auto blow = [&](uint32_t id) {
    if (auto gone = remove(id)) explode_ent(*gone);
  };

  for (uint32_t id : ids) {
    auto at = ent_index(id);
    if (!at) continue;
    ents[*at].age += 1;
    const std::string kind = ents[*at].t;

    if (kind == "crab") {
      Ent& e = ents[*at];
      e.fuse = e.fuse - 1;
      if (!e.rest) {
        Body b{e.x, e.y, e.vx, e.vy, 0, false};
        Outcome out = step_body(grid, b, wind, nullptr);
        take_back(e, b);
        if (out == Outcome::Hit) {
          e.rest = true;
          e.vx = 0;
          e.vy = 0;
          while (solid(e.x, e.y)) e.y = e.y - 1;
        }
      } else if (!solid(e.x, e.y + 2)) {
        e.rest = false;
        e.vx = 0;
        e.vy = 0;
      } else {
        double nx = e.x + CRAB_SPEED * e.rot;
        double ny = e.y;
        bool blocked = false, walks_off = false;
        if (solid(nx, e.y)) {
          int k = 1;
          while (k <= 8 && solid(nx, e.y - k)) ++k;
          if (k > 8)
            blocked = true;
          else
            ny = e.y - k;
        } else {
          int k = 1;
          while (k <= 8 && !solid(nx, e.y + k)) ++k;
          if (k > 8) {
            ny = e.y + 2;
            walks_off = true;
          } else {
            ny = e.y + k - 1;
          }
        }
        if (blocked || nx <= 5 || nx >= 2795) {
          // Turn about with a little hop.
          e.rot = -e.rot;
          e.vx = e.rot;
          e.vy = -3;
          e.rest = false;
        } else {
          e.x = nx;
          e.y = ny;
          if (walks_off) e.rest = false;
        }
      }
      e.rx = e.x;
      e.ry = e.y;
      if (e.y > water_y) {
        double x = e.x;
        remove(id);
        fx(fx::Splash{x});
      } else if (e.fuse <= 0) {
        blow(id);
      }
      continue;
    }

    if (kind == "whirl") {
      Ent& e = ents[*at];
      e.fuse = e.fuse - 1;
      const double wx = e.x, wy = e.y, fuse_left = e.fuse;
      for (Unit& u : units) {
        if (!u.placed || u.dead) continue;
        double dx = wx - u.x, dy = wy - (u.y - 12);
        double d = pull_distance(dx, dy);
        if (!(d < WHIRL_REACH)) continue;
        if (fuse_left > 0) {
          // Sucked in along a spiral.
          u.vx = clamp8(u.vx + 0.33 * dx / d - 0.28 * dy / d);
          u.vy = clamp8(u.vy + 0.33 * dy / d + 0.28 * dx / d - 0.18);
        } else {
          u.vx = -7 * dx / d;
          u.vy = -5 - 7 * dy / d;
        }
        u.hurt = true;
        u.ground = false;
      }
      for (Ent& o : ents) {
        if (game::is_proj(o.t)) continue;
        double dx = wx - o.x, dy = wy - o.y;
        double d = pull_distance(dx, dy);
        if (!(d < WHIRL_REACH)) continue;
        o.rest = false;
        o.vx = clamp8(o.vx + 0.3 * dx / d - 0.25 * dy / d);
        o.vy = clamp8(o.vy + 0.25 * dx / d + 0.3 * dy / d - 0.18);
      }
      if (clock % 3 == 0) {
        double theta = 2 * std::numbers::pi * cosmetic();
        double rho = 60 + 170 * cosmetic();
        cosmetic();  // a third value is drawn and left unused
        double r4 = cosmetic();
        Particle p;
        p.x = wx + rho * std::cos(theta);
        p.y = wy + rho * std::sin(theta);
        p.vx = -3 * std::sin(theta);
        p.vy = 3 * std::cos(theta);
        p.life = p.max_life = 40;
        p.size = 1 + 3.5 * r4;
        p.kind = ParticleKind::Bubble;
        view.particles.push_back(std::move(p));
      }
      if (fuse_left <= 0) {
        std::vector<size_t> caught;
        for (size_t i = 0; i < units.size(); ++i) {
          const Unit& u = units[i];
          if (u.placed && !u.dead && pull_distance(wx - u.x, wy - (u.y - 12)) < WHIRL_REACH) caught.push_back(i);
        }
        for (size_t i : caught) damage(i, 10);
        remove(id);
        platform.host->sfx("splash", 1.0);
        view.shake = 12;
      }
      continue;
    }

    if (kind == "tentacle") {
      const Ent& e = ents[*at];
      const double x = e.x, bottom = e.y + 30;
      const int64_t age = e.age;
      if (age == 1) platform.host->sfx("drop", 1.0);
      if (age == 36) {
        if (bottom >= 20) {
          // The column never reaches below the world; the bound only guards against a wild y.
          for (double y = 20; y <= bottom && y < 1e5; y += 56) {
            bool near = false;
            for (const Unit& u : units)
              near = near || (u.placed && !u.dead && std::abs(u.x - x) < 44 && std::abs(u.y - 12 - y) < 44);
            if (near || solid(x, y) || y + 56 > bottom) explode(x, y, 30, 22);
          }
        }
        view.shake = 22;
      }
      if (age > 79) {
        for (size_t i = 0; i < ents.size(); ++i)
          if (ents[i].t == "tentacle" && ents[i].x == x) {
            ents.erase(ents.begin() + ptrdiff_t(i));
            break;
          }
      }
      continue;
    }

    if (kind == "mine" && ents[*at].armed > 0) ents[*at].armed -= 1;

    // The common step.
    Ent& e = ents[*at];
    if (e.rest) {
      if (!solid(e.x, e.y + 2)) e.rest = false;
    } else {
      if (kind == "bubble") {
        e.vy = e.vy - 0.235;
        e.vx = e.vx * 0.99 + wind * 0.025;
      }
      HitTest hits;
      const bool bursts = bursts_on_contact(kind);
      if (bursts) {
        for (const Unit& u : units)
          if (!u.dead) hits.units.push_back({u.x, u.id, u.y});
        hits.owner = e.owner;
        hits.age = e.age;
      }
      Body b = body_of(e);
      Outcome out = step_body(grid, b, wind, bursts ? &hits : nullptr);
      take_back(e, b);
      if (kind.starts_with("crate")) e.vy = std::min(e.vy, CRATE_FALL);
      if (kind == "torpedo") e.rot = std::atan2(e.vy, e.vx);
      if (kind == "jelly" || kind == "urchin") e.rot = e.rot + e.vx * 0.08;

      if (out == Outcome::Hit && bursts) {
        blow(id);
        continue;
      }
      bool bounce_sound = false, bounce_blast = false;
      if (out == Outcome::Hit) {
        e.vx = 0;
        e.vy = 0;
      } else if (out == Outcome::Bounced) {
        double speed = std::hypot(e.vx, e.vy);
        bounce_sound = speed > 1.2 && e.bounce > 0;
        if (kind == "puffer" && speed > 1.6 && e.armed < 4) {
          e.armed += 1;
          bounce_blast = true;
        }
      }
      if (out != Outcome::Free && std::hypot(e.vx, e.vy) < REST_SPEED && solid(e.x, e.y + 3)) {
        e.vx = 0;
        e.vy = 0;
        e.rest = true;
        while (solid(e.x, e.y)) e.y = e.y - 1;
      }
      const double ex = e.x, ey = e.y;
      if (bounce_sound) fx(fx::Sfx{"bounce", 1.0});
      if (bounce_blast) explode(ex, ey, 28, 14);
      if (kind == "torpedo" && clock % 2 == 0) {
        double r = cosmetic();
        Particle p;
        p.x = ex;
        p.y = ey;
        p.vx = (r - 0.5) * 0.4;
        p.vy = -0.3;
        p.life = p.max_life = 40;
        p.size = 4 + 3 * r;
        p.color = "#3a1450";
        p.grav = 0.2;
        p.kind = ParticleKind::Puff;
        view.particles.push_back(std::move(p));
      }
    }

    // The end checks; the entity may have moved in the list during the step.
    at = ent_index(id);
    if (!at) continue;
    Ent& f = ents[*at];
    if (f.y > water_y + 4 || f.y > 1400 || f.x < -300 || f.x > 3100) {
      bool sank = f.y > water_y;
      double x = f.x;
      remove(id);
      if (sank) fx(fx::Splash{x});
      continue;
    }
    if (burns_fuse(kind)) {
      f.fuse = f.fuse - 1;
      if (f.fuse <= 0) {
        blow(id);
        continue;
      }
    }
    if (kind == "mine") {
      if (!f.trig && f.armed <= 0) {
        for (const Unit& u : units)
          if (!u.dead && std::hypot(u.x - f.x, u.y - 10 - f.y) < MINE_REACH) {
            f.trig = true;
            f.fuse = 70;
            break;
          }
      }
      if (f.trig) {
        f.fuse = f.fuse - 1;
        const double left = f.fuse;
        if (std::fmod(std::trunc(left), 14) == 0) fx(fx::Sfx{"beep", 1.0});
        if (left <= 0) {
          blow(id);
          continue;
        }
      }
    }
    if (auto now = ent_index(id)) {
      Ent& g = ents[*now];
      g.rx = g.x;
      g.ry = g.y;
    }
  }
}
