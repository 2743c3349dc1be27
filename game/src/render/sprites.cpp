// Entities and units on the battlefield: sprite sheets, held weapons, fuses and lights.
#include <cmath>
#include <numbers>

#include "game/game.hpp"
#include "render/parts.hpp"
#include "render/scene.hpp"
#include "render/sheet.hpp"
#include "util/json_write.hpp"
#include "weapons/weapons.hpp"

namespace render {

namespace {

// A translucent 7 px disc with a pale outline and a small highlight up and to the left; global
// alpha goes back to 1 afterwards.
void draw_bubble(gfx::Draw& ctx, const Ent& e) {
  ctx.global_alpha(0.85);
  ctx.begin_path();
  ctx.arc(e.rx, e.ry, 7, 0, TAU);
  ctx.fill_style("rgba(150,220,255,0.25)");
  ctx.fill();
  ctx.stroke_style("#e8fbff");
  ctx.line_width(2);
  ctx.stroke();
  ctx.begin_path();
  ctx.arc(e.rx - 2.5, e.ry - 2.5, 1.8, 0, TAU);
  ctx.fill_style("#fff");
  ctx.fill();
  ctx.global_alpha(1);
}

void draw_crab(Scene& sc, const Game& g, gfx::Draw& ctx, const Ent& e, double t) {
  // The frame is offset by id so crabs don't walk in step; a negative dir mirrors the crab.
  if (const Sheet* s = sc.sheet(g, "crab_walk", 0)) s->draw(ctx, 10 * t + e.id, e.rx, e.ry + 2, 0.3125, e.dir < 0);
  // The fuse flickers every 10 ticks; the remainder keeps the sign of the fuse.
  ctx.fill_style(std::fmod(std::trunc(e.fuse), 20) < 10 ? "#ffd36b" : "#ff5a3c");
  ctx.begin_path();
  ctx.arc(e.rx - 4 * e.dir, e.ry - 30, 2.5, 0, TAU);
  ctx.fill();
}

// The picture is 110 px wide and e.y + 60 tall, its top at h·k - h - 60: at stretch 0 its bottom
// sits at y = -60, and at stretch 1 it reaches e.y.
void draw_tentacle(const Game& g, gfx::Draw& ctx, const Ent& e) {
  auto img = image(*g.platform.host, "tentacle");
  if (!img) return;
  const double k = tentacle_stretch(double(e.age));
  const double h = e.y + 60;
  ctx.draw_image(img, e.rx - 55, h * k - h - 60, 110, h);
}

bool is_mine(const Ent& e) { return game::motion(e.kind) == weapons::Motion::Mine; }

// Timed shots show their fuse, and a mine once it has been set off.
bool has_fuse_label(const Ent& e) { return game::row(e.kind).timed || (is_mine(e) && e.trig); }

// Scales the picture so its longer side equals the sprite's size: 64 × 32 at size 24 is drawn 24 ×
// 12. Falling crates get strings and a canopy; vortices spin and pulse at 0.8 height; projectiles
// turn with their angle about their centre; the rest stand on their anchor.
void draw_sprite(const Game& g, gfx::Draw& ctx, const Ent& e, const Sprite& sp, double t) {
  auto img = image(*g.platform.host, sp.image);
  if (!img) return;
  const double nw = img->width(), nh = img->height();
  const double k = sp.size / std::max(nw, nh);
  const double dw = k * nw, dh = k * nh;
  ctx.save();
  ctx.translate(e.rx, e.ry);
  if (game::is_crate(e.kind) && !e.rest) {
    ctx.stroke_style("#ddd");
    ctx.line_width(1);
    ctx.begin_path();
    ctx.move_to(-dw / 2, -dh);
    ctx.line_to(0, -34 - dh);
    ctx.line_to(dw / 2, -dh);
    ctx.stroke();
    ctx.fill_style("#f5d0ff");
    ctx.begin_path();
    ctx.ellipse(0, -36 - dh, 30, 16, 0, std::numbers::pi, TAU);
    ctx.fill();
  }
  if (game::row(e.kind).shot.look == weapons::Look::Vortex) {
    ctx.rotate(-6 * t);
    const double grow = 1 + 0.08 * std::sin(4 * t);
    ctx.scale(grow, 0.8 * grow);
    ctx.draw_image(img, -dw / 2, -dh / 2, dw, dh);
  } else if (game::is_proj(e.kind)) {
    ctx.rotate(e.angle);
    ctx.draw_image(img, -dw / 2, -dh / 2, dw, dh);
  } else {
    ctx.draw_image(img, -dw / 2, 2 - dh, dw, dh);
  }
  ctx.restore();

  // ceil rounds up: a fuse of 61 ticks reads 2, 60 reads 1. A mine's label flashes red for 7 of
  // every 14 ticks.
  if (has_fuse_label(e)) {
    // Fuse ticks shown as whole seconds; adding 0 turns a negative zero into "0".
    const std::string label = json::format_css_number(std::ceil(e.fuse / 60) + 0.0);
    ctx.font("bold 13px sans-serif");
    ctx.text_align("center");
    ctx.fill_style(is_mine(e) && std::fmod(e.fuse, 14) < 7 ? "#ff3030" : "#fff");
    ctx.fill_text(label, e.rx, e.ry - 18);
  }
  // An armed mine not yet set off blinks a red dot every other half second.
  if (is_mine(e) && !e.trig && e.arming <= 0 && std::fmod(std::floor(2 * t), 2) != 0) {
    ctx.fill_style("rgba(255,40,40,0.8)");
    ctx.begin_path();
    ctx.arc(e.rx, e.ry - 11, 3, 0, TAU);
    ctx.fill();
  }
}

// Only Cross-sight weapons are held, the icon's longer side 26 px. Facing left turns it by aim + π
// and flips it vertically, so it points along the aim without being upside down.
void draw_held_weapon(const Game& g, gfx::Draw& ctx, const Unit& u) {
  const weapons::Weapon& w = weapons::at(g.teams[g.cur].weapon);
  if (w.sight != weapons::Sight::Cross) return;
  auto icon = image(*g.platform.host, w.icon);
  if (!icon) return;
  const double nw = icon->width(), nh = icon->height();
  const double k = 26 / std::max(nw, nh);
  ctx.save();
  ctx.translate(u.rx, u.ry - 16);
  ctx.rotate(u.face > 0 ? -u.aim : u.aim + std::numbers::pi);
  if (u.face < 0) ctx.scale(1, -1);
  ctx.draw_image(icon, 4, -k * nh / 2, k * nw, k * nh);
  ctx.restore();
}

void draw_unit(Scene& sc, const Game& g, gfx::Draw& ctx, const Unit& u, double t) {
  const TeamCfg& team = g.cfg.teams[u.team];
  const double hue = team.kind == "squid" ? team.hue : 0;
  const UnitPicture pic = unit_picture(g, u);
  const Sheet* s = sc.sheet(g, pic.sheet, hue);
  // Nothing is drawn while the sheet's picture isn't loaded.
  if (!s) return;
  // Standing units breathe: width and height change in opposition by up to 3%, offset by id.
  const double squash = u.walking == 0 && u.ground ? 0.03 * std::sin(3 * t + u.id) : 0;
  ctx.save();
  ctx.translate(u.rx, u.ry + 2);
  ctx.scale(1 - squash, 1 + squash);
  // Winners hop up to 8 px once the match is over.
  if (g.state == State::Over && int64_t(u.team) == g.winner) ctx.translate(0, -8 * std::abs(std::sin(6 * t)));
  s->draw(ctx, pic.frame, 0, 0, u.boss ? 0.5375 : 0.3125, u.face < 0);
  ctx.restore();
  // Shown only for the active unit standing still on the ground during a turn.
  if (u.id == g.active_id && g.state == State::Turn && u.walking == 0 && u.ground) draw_held_weapon(g, ctx, u);
}

}  // namespace

// Sprite and Vortex looks share draw_sprite; kinds without a sprite row are skipped.
void draw_entities(Scene& sc, const Game& g, gfx::Draw& ctx, double t) {
  for (const Ent& e : g.ents) {
    switch (game::row(e.kind).shot.look) {
      case weapons::Look::Bubble: draw_bubble(ctx, e); break;
      case weapons::Look::Crab: draw_crab(sc, g, ctx, e, t); break;
      case weapons::Look::Tentacle: draw_tentacle(g, ctx, e); break;
      case weapons::Look::Sprite:
      case weapons::Look::Vortex:
        if (const Sprite* sp = sprite(e.kind)) draw_sprite(g, ctx, e, *sp, t);
        break;
    }
  }
}

void draw_units(Scene& sc, const Game& g, gfx::Draw& ctx, double t) {
  // Dead units and units not yet placed are not drawn.
  for (const Unit& u : g.units)
    if (!u.dead && u.placed) draw_unit(sc, g, ctx, u, t);
}

}  // namespace render
