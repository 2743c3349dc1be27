// Sprite sheets: the page's pictures by name, their recoloured copies and one frame of them.
#include "render/sheet.hpp"

#include "render/scene.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "game/game.hpp"
#include "util/json_write.hpp"

namespace render {

// Asks the host on every call; a picture whose width is not positive counts as not loaded and
// gives null, so callers try again on a later frame.
std::shared_ptr<gfx::Image> image(Host& host, std::string_view name) {
  auto img = host.image(name);
  if (!img || !(img->width() > 0)) return nullptr;
  return img;
}

// For example ("squid_idle", 120) gives "squid_idle:120"; each hue of a name is a separate cache
// entry.
std::string sheet_key(std::string_view name, double hue) {
  return std::string(name) + ':' + json::format_css_number(hue);
}

namespace {

// Clamped to a byte, halves to even (the default rounding mode), a non-number to 0.
uint8_t channel(double v) {
  // True only for NaN. nearbyint follows the rounding mode, so 126.5 becomes 126 and 127.5 becomes
  // 128.
  if (!(v == v)) return 0;
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return uint8_t(std::nearbyint(v));
}

}  // namespace

// Each output reads the original r, g and b, copied before any channel is written; the fourth byte
// is never touched. At 0 degrees, c = 1 and s = 0 give the identity, e.g. m[0] = 0.213 + 0.787 =
// 1.
void hue_rotate(uint8_t* rgba, size_t pixels, double degrees) {
  const double th = degrees * std::numbers::pi / 180;
  const double c = std::cos(th), s = std::sin(th);
  const double m[9] = {
      0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s,
      0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s,
      0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s,
  };
  for (size_t p = 0; p < pixels; ++p) {
    uint8_t* px = rgba + p * 4;
    const double r = px[0], g = px[1], b = px[2];
    px[0] = channel(m[0] * r + m[1] * g + m[2] * b);
    px[1] = channel(m[3] * r + m[4] * g + m[5] * b);
    px[2] = channel(m[6] * r + m[7] * g + m[8] * b);
  }
}

// 13.7 with 8 frames shows frame 5. fmod keeps the sign, so negative values, and NaN or zero
// frames, where fmod gives NaN, fall to frame 0.
size_t Sheet::frame_index(double frame) const {
  double i = std::fmod(std::floor(frame), frames);
  return i >= 0 ? size_t(i) : 0;
}

// Column i of the strip is drawn scale times its size with its bottom centre at the translated
// origin, so the mirror flips about that point. A 200 × 160 frame at 0.3125 covers x -31.25 to
// 31.25 and y -50 to 0.
void Sheet::draw(gfx::Draw& ctx, double frame, double x, double y, double scale, bool mirrored) const {
  ctx.save();
  ctx.translate(x, y);
  if (mirrored) ctx.scale(-1, 1);
  double i = double(frame_index(frame));
  ctx.draw_surface_part(*canvas, i * w, 0, w, h, -w * scale / 2, -h * scale, w * scale, h * scale);
  ctx.restore();
}

// Which picture a unit shows, first matching row wins.
UnitPicture unit_picture(const Game& g, const Unit& u) {
  const double t = double(g.clock) / 60;
  const std::string& kind = g.cfg.teams[u.team].kind;
  const bool squid = kind == "squid";
  const bool winner = g.state == State::Over && int64_t(u.team) == g.winner;
  const bool active = u.id == g.active_id && g.state != State::Over;
  if (u.boss) return {"baron", 0};
  if (winner) return {squid ? "squid_win" : "lobster_win", 0};
  if (!u.ground) {
    if (squid && u.vy > 5) return {"squid_flail", 14 * t};
    if (u.hurt) return {kind + "_hurt", 0};
    return {squid ? "squid_jump" : "lobster_jump", 0};
  }
  // The throw frame counts up as anim falls: 24 gives 0, 6 gives 3.
  if (u.anim > 0 && squid) return {"squid_throw", (24 - u.anim) / 6};
  if (u.walking == 0 && active && g.view.idle > 420 && squid) return {"squid_bored", 4 * t};
  // Adding the id offsets each unit's idle cycle so units don't move in step.
  if (u.walking == 0) return {kind + "_idle", 5 * t + u.id};
  return {kind + "_walk", 9 * t};
}

// Lists the names unit_picture builds for the kind, so prepare can cover them; an unknown kind
// gets an empty list. Statics keep the returned references valid.
const std::vector<std::string_view>& unit_sheets(std::string_view kind) {
  static const std::vector<std::string_view> squid = {"squid_idle",  "squid_walk",  "squid_jump",  "squid_flail",
                                                      "squid_hurt",  "squid_throw", "squid_bored", "squid_win"};
  static const std::vector<std::string_view> lobster = {"lobster_idle", "lobster_walk", "lobster_jump", "lobster_hurt",
                                                        "lobster_win"};
  static const std::vector<std::string_view> none;
  if (kind == "squid") return squid;
  if (kind == "lobster") return lobster;
  return none;
}

namespace {

// One row per entity kind, from its declaration: its picture and size, or size 0 for a kind
// drawn otherwise.
constexpr auto SPRITES = [] {
  // Built at compile time; row i mirrors game::KINDS[i], so an EntKind's value indexes it.
  std::array<Sprite, game::KINDS.size()> rows{};
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = {game::KINDS[i].name, game::KINDS[i].picture, game::KINDS[i].shot.size};
  return rows;
}();

// The fallback is returned when the manifest or the name's entry is not an object, or the key is
// absent or not a number.
double manifest_number(const json::Value& manifest, std::string_view name, std::string_view key, double fallback) {
  if (manifest.kind != json::Kind::Object) return fallback;
  const json::Value* entry = manifest.find(name);
  if (!entry || entry->kind != json::Kind::Object) return fallback;
  const json::Value* v = entry->find(key);
  return v && v->is_number() ? v->num : fallback;
}

}  // namespace

const Sprite* sprite(EntKind kind) {
  const size_t i = size_t(kind);
  return i < SPRITES.size() && SPRITES[i].size > 0 ? &SPRITES[i] : nullptr;
}

// Quadratic ease-in over 36 ticks (age 18 gives 0.25), fully down until 56, then linear retraction
// reaching 0 at 80 and held there.
double tentacle_stretch(double age) {
  if (age < 36) return (age / 36) * (age / 36);
  if (age < 56) return 1;
  return std::max(0.0, 1 - (age - 56) / 24);
}

}  // namespace render

const render::Sheet* render::Scene::sheet(const Game& g, std::string_view name, double hue) {
  const Platform& platform = g.platform;
  std::string key = render::sheet_key(name, hue);
  // Failures below return before inserting, so a picture not loaded yet is retried on later calls.
  if (auto it = sheets.find(key); it != sheets.end()) return &it->second;
  auto img = render::image(*platform.host, name);
  if (!img || !platform.graphics) return nullptr;
  const int nw = img->width(), nh = img->height();
  render::Sheet s;
  s.canvas = platform.graphics->make_surface(nw, nh);
  if (!s.canvas) return nullptr;
  s.canvas->draw_image(*img, 0, 0);
  // Hue 0 skips the pixel read-back and keeps the picture as drawn.
  if (hue != 0) {
    std::vector<uint8_t> px(size_t(nw) * size_t(nh) * 4);
    s.canvas->get_pixels(0, 0, nw, nh, px.data());
    render::hue_rotate(px.data(), size_t(nw) * size_t(nh), hue);
    s.canvas->put_pixels(0, 0, nw, nh, px.data());
  }
  sheets_made += 1;
  // Defaults describe one frame the size of the whole picture.
  s.frames = render::manifest_number(g.manifest, name, "frames", 1);
  s.w = render::manifest_number(g.manifest, name, "w", nw);
  s.h = render::manifest_number(g.manifest, name, "h", nh);
  // std::map nodes don't move on later inserts, so the returned pointer stays valid while the
  // entry remains.
  return &sheets.emplace(std::move(key), std::move(s)).first->second;
}

void render::Scene::prepare(const Game& g) {
  for (size_t t = 0; t < g.cfg.teams.size(); ++t) {
    const TeamCfg& team = g.cfg.teams[t];
    // As draw_unit recolours them: squids in their team's hue, lobsters as drawn.
    const double hue = team.kind == "squid" ? team.hue : 0;
    for (std::string_view name : render::unit_sheets(team.kind)) sheet(g, name, hue);
    // The Baron's sheet is made only for teams with a boss unit, in the hue that team's units get.
    for (const Unit& u : g.units)
      if (u.team == t && u.boss) sheet(g, "baron", hue);
  }
  // Crabs are drawn at hue 0 whatever their team, so one sheet serves all.
  sheet(g, "crab_walk", 0);
}
