// The particle layer: each of the nine kinds drawn by its own recipe.
#include <algorithm>
#include <cmath>

#include "game/game.hpp"
#include "render/parts.hpp"

namespace render {

namespace {

// The offsets run from the centre at radius 0 to the outer radius, going from white to transparent
// purple at the edge.
constexpr gfx::Stop FLASH_STOPS[] = {
    {0, "#fff"}, {0.3, "#ffb3f0"}, {0.7, "rgba(160,60,220,0.6)"}, {1, "rgba(80,0,120,0)"}};

struct BoltPass {
  std::string_view color;
  double width;
};
// The passes go from a wide faint halo to a thin white core, drawn in that order so the core ends
// up on top.
constexpr BoltPass BOLT_PASSES[] = {{"rgba(255,240,120,0.35)", 6}, {"#fff36b", 2.5}, {"#ffffff", 1}};

// Three strokes with fresh kinks for every point of every pass, so the bolt flickers.
void draw_bolt(const Particle& p, gfx::Draw& ctx, CosmeticRandom& random) {
  // Each of the 8 inner points sits j/9 of the way along, with e = (next - 0.5) * 22 moving y by e
  // and x by 0.3e - 4e·dy/200; when dy is 200, x moves by -3.7e.
  const double dx = p.x2 - p.x, dy = p.y2 - p.y;
  for (const BoltPass& pass : BOLT_PASSES) {
    ctx.stroke_style(pass.color);
    ctx.line_width(pass.width);
    ctx.begin_path();
    ctx.move_to(p.x, p.y);
    for (int j = 1; j <= 8; ++j) {
      const double e = (random.next() - 0.5) * 22;
      ctx.line_to(p.x + dx * j / 9 + 0.3 * e - 4 * e * dy / 200, p.y + dy * j / 9 + e);
    }
    ctx.line_to(p.x2, p.y2);
    ctx.stroke();
  }
}

// Leaves the path open so the caller can fill or stroke it.
void circle(gfx::Draw& ctx, double x, double y, double r) {
  ctx.begin_path();
  ctx.arc(x, y, r, 0, TAU);
}

}  // namespace

// Only a fit strictly between 0 and 1 enlarges, for example 0.5 gives 2; NaN, zero, negative
// values and fits of 1 or more give 1.
double label_scale(double fit) { return std::isfinite(fit) && fit > 0 && fit < 1 ? 1 / fit : 1; }

void draw_particle(const Particle& p, gfx::Draw& ctx, CosmeticRandom& random, double text_scale) {
  // r is the fraction of life left; NaN (as from 0/0) and negative values are clamped to 0.
  double r = p.life / p.max_life;
  if (!(r >= 0)) r = 0;
  switch (p.kind) {
    case ParticleKind::Puff:
      ctx.global_alpha(0.85 * r);
      ctx.fill_style(p.color);
      circle(ctx, p.x, p.y, p.size);
      ctx.fill();
      break;
    case ParticleKind::Bubble:
      // A bubble stays at full 0.7 alpha until less than half its life is left.
      ctx.global_alpha(0.7 * std::min(2 * r, 1.0));
      ctx.stroke_style("#dff6ff");
      ctx.line_width(1.2);
      circle(ctx, p.x, p.y, p.size + 1);
      ctx.stroke();
      break;
    case ParticleKind::Flash: {
      // The outer radius grows from 0.8 times size at birth to 1.2 times size at death.
      const double outer = (1.2 - 0.4 * r) * p.size;
      // A gradient that cannot be made (non-finite or negative radius) skips the flash.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(outer) || outer < 0) break;
      ctx.global_alpha(r);
      ctx.radial_gradient(p.x, p.y, 0, p.x, p.y, outer, FLASH_STOPS);
      circle(ctx, p.x, p.y, p.size);
      ctx.fill();
      break;
    }
    case ParticleKind::Text: {
      ctx.global_alpha(std::min(2 * r, 1.0));
      // Scaling happens around the anchor point: the text is translated there and then drawn at
      // the origin.
      const bool enlarged = text_scale != 1;
      double x = p.x, y = p.y;
      if (enlarged) {
        ctx.save();
        ctx.translate(p.x, p.y);
        ctx.scale(text_scale, text_scale);
        x = 0;
        y = 0;
      }
      ctx.font(FONT_20);
      ctx.text_align("center");
      ctx.stroke_style("#000");
      // The outline is stroked before the fill, so only the outer half of the 4-wide black line
      // shows around the glyphs.
      ctx.line_width(4);
      ctx.stroke_text(p.text, x, y);
      ctx.fill_style(p.color);
      ctx.fill_text(p.text, x, y);
      if (enlarged) ctx.restore();
      break;
    }
    case ParticleKind::Debris:
    case ParticleKind::Spark:
      ctx.global_alpha(r);
      ctx.fill_style(p.color);
      ctx.fill_rect(p.x - p.size / 2, p.y - p.size / 2, p.size, p.size);
      break;
    case ParticleKind::Ring:
      ctx.global_alpha(r);
      ctx.stroke_style(p.color);
      ctx.line_width(4 * r);
      // The ring grows from radius 5 at birth to size + 5 at death, while its line thins to
      // nothing.
      circle(ctx, p.x, p.y, (1 - r) * p.size + 5);
      ctx.stroke();
      break;
    case ParticleKind::Streak:
      ctx.global_alpha(r);
      ctx.stroke_style(p.color);
      ctx.line_width(p.size);
      ctx.begin_path();
      ctx.move_to(p.x, p.y);
      ctx.line_to(p.x2, p.y2);
      ctx.stroke();
      break;
    case ParticleKind::Bolt:
      ctx.global_alpha(r);
      draw_bolt(p, ctx, random);
      break;
  }
}

}  // namespace render
