// Using the selected weapon: launching shots, instant weapons, targeted weapons, and the
// steps every successful use shares (ammunition, voice, pose, the retreat).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "game/game.hpp"

namespace {

constexpr double WORLD_W = 2800;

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
  s.s = std::max(power, 0.08) * 14.5;
  s.vx = s.s * dx;
  s.vy = s.s * dy;
  return s;
}

std::optional<double> finite_or_none(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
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
  tx = finite_or_none(tx);
  ty = finite_or_none(ty);

  const weapons::Weapon& wp = weapons::at(w);
  const std::string_view id = wp.id;
  const Shot s = shot_of(u, power);
  const int64_t shooter = u.id;

  auto launch = [&](std::string_view kind, double x, double y, double vx, double vy) -> Ent& {
    Ent& e = ents[add_ent(kind, x, y, vx, vy)];
    e.owner = shooter;
    return e;
  };
  auto sound = [&](const char* name) { fx(fx::Sfx{name, 1.0}); };

  if (id == "torpedo") {
    Ent& e = launch("torpedo", s.mx, s.my, s.vx, s.vy);
    e.wind = wp.wind;
    e.fuse = 180;
    e.bounce = 0;
    sound("fire");
  } else if (id == "urchin") {
    Ent& e = launch("urchin", s.mx, s.my, s.vx, s.vy);
    e.wind = wp.wind;
    e.fuse = fuse * 60;
    e.bounce = 0.45;
    sound("throw");
  } else if (id == "jelly") {
    Ent& e = launch("jelly", s.mx, s.my, s.vx, s.vy);
    e.wind = true;
    e.fuse = 180;
    e.bounce = 0.35;
    sound("throw");
  } else if (id == "puffer" || id == "nuke") {
    Ent& e = launch(id, s.mx, s.my, s.vx, s.vy);
    e.bounce = wp.bounce;
    e.fuse = wp.fuse * 60;
    e.wind = false;
    sound("throw");
  } else if (id == "bubbles") {
    for (int i = 0; i < 8; ++i) {
      double r = cosmetic();
      double ai = s.a + (i - 3.5) * 0.07;
      double si = s.s * (0.55 + 0.45 * r);
      Ent& e = launch("bubble", s.mx, s.my, s.f * std::cos(ai) * si, -std::sin(ai) * si);
      e.fuse = 360;
      e.wind = true;
    }
    sound("fire");
  } else if (id == "harpoon") {
    const double stepx = 3 * s.f * std::cos(s.a);
    const double stepy = -3 * std::sin(s.a);
    double x = s.mx, y = s.my;
    std::optional<size_t> hit;
    for (int step = 0; step < 300; ++step) {
      x += stepx;
      y += stepy;
      if (terrain->solid(x, y) || y > water_y || x < 0 || x > WORLD_W) break;
      for (size_t i = 0; i < units.size(); ++i) {
        const Unit& t = units[i];
        if (i == unit || t.dead) continue;
        if (std::abs(t.x - x) < 11 && t.y - 26 < y && y < t.y + 2) {
          hit = i;
          break;
        }
      }
      if (hit) break;
    }
    fx(fx::Ln{s.mx, s.my, x, y});
    sound("harpoon");
    if (hit) {
      damage(*hit, int32_t(wp.damage));
      Unit& t = units[*hit];
      t.hurt = true;
      t.ground = false;
      t.vy = -3 - 3 * std::sin(s.a);
      t.vx = 6 * s.f * std::cos(s.a);
      fx(fx::Ink{x, y, 10});
    } else if (terrain->solid(x, y)) {
      explode(x, y, wp.radius, 0);
    }
  } else if (id == "eel") {
    std::vector<uint32_t> visited{u.id};
    double px = u.x, py = u.y - 12;
    double reach = 280;
    int hops = 0;
    for (; hops < 4; ++hops) {
      std::optional<size_t> best;
      double best_d = 0;
      for (size_t i = 0; i < units.size(); ++i) {
        const Unit& t = units[i];
        if (!t.placed || t.dead || std::find(visited.begin(), visited.end(), t.id) != visited.end()) continue;
        double d = std::hypot(t.x - px, t.y - 12 - py);
        if (d < reach && (!best || d < best_d)) {
          best = i;
          best_d = d;
        }
      }
      if (!best) break;
      const double cx = units[*best].x, cy = units[*best].y - 12;
      fx(fx::Zap{px, py, cx, cy});
      damage(*best, int32_t(wp.damage));
      Unit& t = units[*best];
      t.hurt = true;
      t.ground = false;
      t.vy = t.vy - 3;
      t.vx = t.vx + 3 * (t.x - px) / std::max(best_d, 1.0);
      visited.push_back(t.id);
      px = cx;
      py = cy;
      reach = 220;
    }
    if (hops == 0) fx(fx::Zap{u.x, u.y - 12, u.x + 150 * s.f * std::cos(s.a), u.y - 12 - 150 * std::sin(s.a)});
  } else if (id == "slap") {
    bool any = false;
    const double x = u.x, y = u.y, f = s.f;
    for (size_t i = 0; i < units.size(); ++i) {
      const Unit& t = units[i];
      if (i == unit || t.dead) continue;
      double ahead = (t.x - x) * f;
      if (std::abs(t.y - y) < 26 && -4 < ahead && ahead < 34) {
        damage(i, int32_t(wp.damage));
        Unit& h = units[i];
        h.hurt = true;
        h.ground = false;
        h.vy = -6;
        h.vx = 7 * f;
        any = true;
      }
    }
    sound("slap");
    if (any) fx(fx::Ink{x + 20 * f, y - 12, 8});
  } else if (id == "seaquake") {
    for (size_t i = 0; i < units.size(); ++i) {
      if (!units[i].placed || units[i].dead) continue;
      double r1 = cosmetic();
      double r2 = cosmetic();
      Unit& t = units[i];
      t.vx = (r1 - 0.5) * 6;
      t.hurt = true;
      t.ground = false;
      t.vy = -4 - 4 * r2;
      damage(i, int32_t(wp.damage));
    }
    fx(fx::Quake{});
  } else if (id == "crabs") {
    for (int i = 0; i < 5; ++i) {
      double c = i % 2 == 1 ? -1 : 1;
      double r1 = cosmetic();
      double r2 = cosmetic();
      Ent& e = launch("crab", u.x + 8 * c, u.y - 10, c * (1 + 0.4 * i), -3 - 2 * r1);
      e.rot = c;
      e.fuse = 180 + 140 * r2;
    }
    sound("throw");
  } else if (id == "mine") {
    Ent& e = launch("mine", u.x + 10 * s.f, u.y - 8, s.f, -1);
    e.armed = 120;
    sound("throw");
  } else if (id == "anchor") {
    if (!tx) return;
    launch("anchor", *tx - 40, -70, 0, 3);
    launch("anchor", *tx, -40, 0, 3);
    launch("anchor", *tx + 40, -70, 0, 3);
    sound("drop");
    fx(fx::Ban{"Anchors away!", std::nullopt});
  } else if (id == "kraken") {
    if (!tx) return;
    // The column is scanned in 4 px steps; with no rock above the brine the strike lands on it.
    double y = 0;
    while (y < water_y && !terrain->solid(*tx, y)) y += 4;
    Ent& e = launch("tentacle", *tx, std::min(y, water_y), 0, 0);
    e.rest = true;
  } else if (id == "whirlpool") {
    if (!tx || !ty) return;
    Ent& e = launch("whirl", *tx, *ty, 0, 0);
    e.rest = true;
    e.fuse = 240;
    sound("teleport");
  } else if (id == "inkjet") {
    if (!tx || !ty || terrain->solid(*tx, *ty) || terrain->solid(*tx, *ty - 24) || *ty > water_y) {
      platform.host->banner("Can't ink-jet into rock!", std::nullopt);
      return;
    }
    fx(fx::Ink{u.x, u.y - 12, 30});
    Unit& m = units[unit];
    m.x = *tx;
    m.y = *ty;
    m.vx = 0;
    m.vy = 0;
    m.ground = false;
    fx(fx::Ink{*tx, *ty - 12, 30});
    sound("teleport");
  } else if (id == "coral") {
    if (!tx || !ty) return;
    bool crowded = *ty > water_y - 10;
    for (const Unit& t : units)
      crowded = crowded || (t.placed && !t.dead && std::abs(t.x - *tx) < 62 && std::abs(t.y - 12 - *ty) < 30);
    if (crowded) {
      platform.host->banner("Too crowded for coral!", std::nullopt);
      return;
    }
    fx(fx::Build{*tx, *ty});
  } else {
    // "skip", and any id this routine does not know: a nap that ends the turn and costs nothing.
    fx(fx::Ban{units[unit].name + " takes a nap. \U0001F4A4", std::nullopt});
    if (state == State::Turn || state == State::Retreat) enter_settle();
    return;
  }

  // After a successful use.
  if (side.ammo[w] > 0) side.ammo[w] -= 1;
  Unit& me = units[unit];
  const std::string prefix_text(prefix(me.team));
  if (!wp.generic_voice && prefix_text == "sq") {
    fx(fx::V{"sq_w" + std::string(id), pitch(me), true});
  } else if (cosmetic() < 0.5) {
    fx(fx::V{prefix_text + "_fire", pitch(me), false});
  }
  me.anim = 24;
  power = 0;
  charging = false;
  held_keys.erase("Fire");
  timer = 3;
  state = State::Retreat;
  platform.host->hud();
}
