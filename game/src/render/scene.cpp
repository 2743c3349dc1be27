// The battlefield on screen: the camera and motes of the tick, and the frame's layers in order.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/game.hpp"
#include "render/parts.hpp"
#include "render/scene.hpp"
#include "render/sheet.hpp"
#include "util/json_write.hpp"
#include "weapons/weapons.hpp"

using render::Scene;
using render::TAU;

namespace {


// Replaces NaN or an infinity with 0, so a picture of zero height, which makes the scale below
// infinite, still gives finite drawing coordinates.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }
// Fractional part in [0, 1), also for negative input: frac(-0.25) is 0.75.
double frac(double v) { return v - std::floor(v); }

// Starts a fresh path holding one full circle and leaves filling or stroking to the caller, which
// may add more subpaths first, as the crosshair lines in draw_aids do.
void circle(gfx::Draw& ctx, double x, double y, double r) {
  ctx.begin_path();
  ctx.arc(x, y, r, 0, TAU);
}

// Scales the theme's picture to 1.2 times the window height, leaving 0.2 H to pan through by the
// camera's share of the world. For H = 600 and a picture 1000 tall, s = 0.72 and dh = 720, and a
// camera halfway down the world gives dy = -0.5 × 120 = -60. Without a loaded picture the window
// gets a flat colour instead.
void draw_background(const Game& g, gfx::Draw& ctx, double W, double H) {
  auto bg = render::image(*g.platform.host, "bg_" + g.cfg.theme);
  if (bg) {
    const double nw = bg->width(), nh = bg->height();
    const double s = finite_or_zero(1.2 * H / nh);
    const double dh = finite_or_zero(s * nh), dw = finite_or_zero(s * nw);
    const double dy = finite_or_zero((g.view.cam_y / -tuning::WORLD_H) * (dh - H));
    // A picture at least as wide as the window pans horizontally by the same rule; a narrower one
    // is stretched to the window's width at height dh.
    if (dw >= W) {
      const double dx = finite_or_zero((g.view.cam_x / -tuning::WORLD_W) * std::max(0.0, dw - W));
      ctx.draw_image(bg, dx, dy, dw, dh);
    } else {
      ctx.draw_image(bg, 0, dy, W, dh);
    }
  } else {
    ctx.fill_style("#0a2a4a");
    ctx.fill_rect(0, 0, W, H);
  }
}

constexpr gfx::Stop RAY_STOPS[] = {{0, "rgba(180,230,255,0.07)"}, {1, "rgba(180,230,255,0)"}};

// Five rays (i = 0, 397, …, 1588), each a slanted quadrilateral drifting 12 px right per second
// and wrapping every 1.4 W, shifted 0.2 W left. The additive composite is undone by restore.
void draw_rays(gfx::Draw& ctx, double W, double H, double t) {
  ctx.save();
  ctx.composite("lighter");
  for (double i = 0; i <= 1588; i += 397) {
    ctx.linear_gradient(0, 0, 0, H, RAY_STOPS);
    const double x0 = std::fmod(12 * t + i, 1.4 * W) - 0.2 * W;
    ctx.begin_path();
    ctx.move_to(x0, 0);
    ctx.line_to(x0 + 90, 0);
    ctx.line_to(x0 - 70, H);
    ctx.line_to(x0 - 260, H);
    ctx.close_path();
    ctx.fill();
  }
  ctx.restore();
}

// Shows the active unit where it would land if placed at the pointer. Without a landing spot the
// ghost sits at the pointer itself, fainter (0.3 rather than 0.8), with its name in red. A drop of
// more than 4 px gets a dashed line down to the spot.
void draw_ghost(Scene& sc, const Game& g, gfx::Draw& ctx, double t) {
  const TeamCfg& team = g.cfg.teams[g.cur];
  const Unit* active = g.unit_by_id(g.active_id);
  if (team.ctrl != Ctrl::Human || !active) return;
  const auto spot = g.place_spot(g.view.ptr_x, g.view.ptr_y);
  const double yg = spot ? *spot : g.view.ptr_y;
  if (spot && *spot - g.view.ptr_y > 4) {
    static constexpr double DASH[] = {6, 6};
    ctx.stroke_style("#ffffff55");
    ctx.line_width(2);
    ctx.line_dash(DASH);
    ctx.begin_path();
    ctx.move_to(g.view.ptr_x, g.view.ptr_y);
    ctx.line_to(g.view.ptr_x, *spot);
    ctx.stroke();
    // Clearing the dash keeps later strokes in this frame solid.
    ctx.line_dash({});
  }
  ctx.global_alpha(spot ? 0.8 : 0.3);
  const bool squid = team.kind == "squid";
  // Squids use their team's hue and lobsters hue 0, the same keys prepare builds, so this reuses a
  // prepared sheet.
  if (const render::Sheet* s = sc.sheet(g, squid ? "squid_idle" : "lobster_idle", squid ? team.hue : 0))
    s->draw(ctx, 5 * t, g.view.ptr_x, yg + 2, active->boss ? 0.5375 : 0.3125, false);
  ctx.global_alpha(1);
  ctx.font(render::FONT_14);
  ctx.text_align("center");
  ctx.line_width(3);
  ctx.stroke_style("#000a");
  ctx.stroke_text(active->name, g.view.ptr_x, yg - 60);
  ctx.fill_style(spot ? std::string_view(team.color) : "#ff5a5a");
  ctx.fill_text(active->name, g.view.ptr_x, yg - 60);
}

// Cross sights put a crosshair 75 px along the aim from 12 px above the unit; the aim counts y
// upward, hence the minus, and face mirrors it. Slab and Ring sights follow the pointer and appear
// only on human turns.
void draw_aids(const Game& g, gfx::Draw& ctx, const Unit& u, double t) {
  const TeamCfg& team = g.cfg.teams[g.cur];
  const weapons::Weapon& w = weapons::at(g.teams[g.cur].weapon);
  const double a = u.aim, f = u.face, ux = u.rx, uy = u.ry - 12;
  if (w.sight == weapons::Sight::Cross) {
    const double cx = ux + f * std::cos(a) * 75, cy = uy - std::sin(a) * 75;
    circle(ctx, cx, cy, 8);
    ctx.move_to(cx - 12, cy);
    ctx.line_to(cx + 12, cy);
    ctx.move_to(cx, cy - 12);
    ctx.line_to(cx, cy + 12);
    ctx.stroke_style(team.color);
    ctx.line_width(2.5);
    ctx.stroke();
    if (g.power > 0) {
      // One dot per 1/14 of power: at power 0.5, k runs 0 to 6, giving seven dots from 22 to 52 px
      // out, radius 2 to 4.7, hue falling from 300 to 192.
      for (int k = 0; k < 14 * g.power; ++k) {
        const double d = 22 + 5 * k;
        ctx.fill_style("hsl(" + json::format_css_number(300 - 18 * k) + ",100%,60%)");
        circle(ctx, ux + f * std::cos(a) * d, uy - std::sin(a) * d, 2 + 0.45 * k);
        ctx.fill();
      }
    }
  } else if (w.sight == weapons::Sight::Slab && team.ctrl == Ctrl::Human) {
    ctx.begin_path();
    ctx.ellipse(g.view.ptr_x, g.view.ptr_y, 54, 9, 0, 0, TAU);
    ctx.fill_style("rgba(255,150,170,0.35)");
    ctx.fill();
    ctx.stroke_style(team.color);
    ctx.line_width(2);
    ctx.stroke();
  } else if (w.sight == weapons::Sight::Ring && team.ctrl == Ctrl::Human) {
    circle(ctx, g.view.ptr_x, g.view.ptr_y, 16 + 3 * std::sin(6 * t));
    ctx.move_to(g.view.ptr_x - 24, g.view.ptr_y);
    ctx.line_to(g.view.ptr_x + 24, g.view.ptr_y);
    ctx.move_to(g.view.ptr_x, g.view.ptr_y - 24);
    ctx.line_to(g.view.ptr_x, g.view.ptr_y + 24);
    ctx.stroke_style(team.color);
    ctx.line_width(2);
    ctx.stroke();
  }
}

// A unit's name, hit points and (for the active unit, early in its turn) the bobbing arrow,
// above its head, enlarged `k` times about its anchor (see label_scale).
void draw_label(const Game& g, gfx::Draw& ctx, const Unit& u, double k) {
  const std::string& color = g.cfg.teams[u.team].color;
  // With k ≠ 1 the origin moves to the anchor and coordinates become relative to it, so the scale
  // enlarges the label about its anchor; restore at the end undoes both.
  const bool enlarged = k != 1;
  double x = u.rx, y0 = u.ry - (u.boss ? 90 : 54);
  if (enlarged) {
    ctx.save();
    ctx.translate(x, y0);
    ctx.scale(k, k);
    x = 0;
    y0 = 0;
  }
  ctx.font(render::FONT_12);
  ctx.text_align("center");
  ctx.line_width(3);
  ctx.stroke_style("#000a");
  ctx.stroke_text(u.name, x, y0 - 16);
  ctx.fill_style(color);
  ctx.fill_text(u.name, x, y0 - 16);
  const std::string hp = std::to_string(u.hp);
  const auto measured = ctx.measure_text(hp);
  // The hit-point box is the text's width plus 10, or 10 alone when measuring fails or gives a
  // non-finite width.
  const double wb = measured && std::isfinite(*measured) ? *measured + 10 : 10;
  ctx.fill_style("#000a");
  ctx.fill_rect(x - wb / 2, y0 - 12, wb, 15);
  ctx.fill_style(color);
  ctx.fill_text(hp, x, y0);
  // The arrow shows for the first 240 ticks of the active unit's turn and bobs ±5 px, one cycle
  // every 12π (about 38) ticks.
  if (u.id == g.active_id && g.state == State::Turn && g.clock - g.turn_clock <= 239) {
    const double b = 5 * std::sin(double(g.clock) / 6);
    ctx.begin_path();
    ctx.move_to(x - 10, y0 - 46 + b);
    ctx.line_to(x + 10, y0 - 46 + b);
    ctx.line_to(x, y0 - 30 + b);
    ctx.close_path();
    ctx.fill_style(color);
    ctx.fill();
    ctx.stroke_style("#000");
    ctx.line_width(2);
    ctx.stroke();
  }
  if (enlarged) ctx.restore();
}

// Drawn in window coordinates. The darkening grows with blind, 0.5 at blind 45, up to 0.93; nine
// blobs sit at fixed spread-out positions from fractional parts of multiples of 0.37 and 0.61,
// their radius pulsing ±10%.
void draw_veil(const Game& g, gfx::Draw& ctx, double W, double H, double t) {
  ctx.fill_style("rgba(12,0,22," + json::format_css_number(std::min(g.view.blind / 90, 0.93)) + ")");
  ctx.fill_rect(0, 0, W, H);
  ctx.fill_style("rgba(40,10,60," + json::format_css_number(std::min(g.view.blind / 120, 0.8)) + ")");
  for (int n = 0; n < 9; ++n) {
    circle(ctx, frac(0.37 * n) * W, frac(0.61 * n) * H, 0.18 * H * (1 + 0.1 * std::sin(t + n)));
    ctx.fill();
  }
}

// The boiling brine: a dim back layer behind the seabed, the bright front one with its bubbles.
void draw_brine(double level, gfx::Draw& ctx, double t, bool back) {
  static constexpr gfx::Stop BACK[] = {{0, "rgba(255,120,40,0.55)"}, {1, "rgba(120,20,0,0.6)"}};
  static constexpr gfx::Stop FRONT[] = {
      {0, "rgba(255,150,60,0.85)"}, {0.15, "rgba(220,70,20,0.9)"}, {1, "rgba(60,5,0,1)"}};
  // The back layer sits 8 px higher and its second wave runs at 1.3 rather than 2.0, so the two
  // surfaces drift apart.
  const double L = back ? level - 8 : level;
  const double k = back ? 1.3 : 2.0;
  if (back) {
    ctx.linear_gradient(0, L, 0, 1500, BACK);
  } else {
    ctx.linear_gradient(0, L, 0, 1500, FRONT);
  }
  ctx.begin_path();
  ctx.move_to(-400, 1700);
  // The surface is traced from x = -400 to 3200 in 20 px steps and closed down to y = 1700, below
  // the gradient's end at 1500.
  for (double x = -400; x <= 3200; x += 20)
    ctx.line_to(x, L + 3 * std::sin(0.04 * x - 2.4 * t) + 6 * std::sin(k * t + 0.015 * x));
  ctx.line_to(3200, 1700);
  ctx.fill();
  if (back) return;
  ctx.fill_style("rgba(255,220,150,0.7)");
  // Forty bubbles, each rising 44 px from 40 px below the surface every 1.25 s, staggered by n and
  // shrinking as they rise.
  for (int n = 0; n < 40; ++n) {
    const double p = frac(0.8 * t + 0.37 * n);
    circle(ctx, std::fmod(211.7 * n, 3200) - 200 + 6 * std::sin(t + n), L + 40 - 44 * p,
           2 + 1.5 * (n % 3) * (1 - p));
    ctx.fill();
  }
  ctx.fill_style("rgba(255,255,255,0.05)");
  for (int n = 0; n < 12; ++n) {
    const double p = frac(0.3 * t + 0.21 * n);
    circle(ctx, std::fmod(331.0 * n, tuning::WORLD_W) + 20 * std::sin(t + n), L - 120 * p, 20 + 40 * p);
    ctx.fill();
  }
}

}  // namespace

namespace render {

// Nothing is drawn without a screen. Background, tint and rays use window coordinates; the world
// transform then centres the view, shakes it by up to ±shake/2 from two cosmetic draws per frame,
// scales and moves to the camera, and the layers follow back to front.
void Scene::render(const Game& g) {
  if (!g.platform.screen) return;
  gfx::Draw& ctx = *g.platform.screen;
  const double W = ctx.width(), H = ctx.height();
  const double t = double(g.clock) / 60;
  const View& v = g.view;
  // Labels compensate only for the window's fit, not the player's zoom, hence scale divided by
  // user_zoom.
  const double labels = render::label_scale(v.scale / v.user_zoom);

  draw_background(g, ctx, W, H);
  ctx.fill_style(g.terrain->theme().tint);
  ctx.fill_rect(0, 0, W, H);
  draw_rays(ctx, W, H, t);

  ctx.save();
  const double r1 = g.cosmetic(), r2 = g.cosmetic();
  ctx.translate(W / 2 + v.shake * (r1 - 0.5), H / 2 + v.shake * (r2 - 0.5));
  ctx.scale(v.scale, v.scale);
  ctx.translate(-v.cam_x, -v.cam_y);

  ctx.fill_style("rgba(200,240,255,0.35)");
  for (const Particle& m : v.motes) {
    circle(ctx, m.x, m.y, m.size);
    ctx.fill();
  }
  draw_brine(g.water_y, ctx, t, true);
  gfx::Surface& picture = g.terrain->picture();
  ctx.draw_surface(picture, 0, 0, picture.width(), picture.height());
  draw_entities(*this, g, ctx, t);
  draw_units(*this, g, ctx, t);
  if (g.state == State::Place) draw_ghost(*this, g, ctx, t);
  for (const Particle& p : v.particles) draw_particle(p, ctx, *g.platform.random, labels);
  // Reset so the front brine is drawn at full alpha whatever the particles left set.
  ctx.global_alpha(1);
  draw_brine(g.water_y, ctx, t, false);
  if (g.state == State::Turn)
    if (const Unit* a = g.unit_by_id(g.active_id); a && !a->dead) {
      draw_aids(g, ctx, *a, t);
      // Only for the player at this machine: never the computer's or a mirrored turn.
      if (aim_guide && g.is_human_turn() && g.auth()) render::draw_aim_guide(g, ctx, *a);
      if (charge_meter) render::draw_charge_meter(g, ctx, *a);
    }
  // Labels come after the front brine so they stay above it.
  for (const Unit& u : g.units)
    if (!u.dead && u.placed) draw_label(g, ctx, u, labels);
  ctx.restore();

  // After restore, so the veil covers the whole window whatever the camera.
  if (v.blind > 0) draw_veil(g, ctx, W, H, t);
}

}  // namespace render
