// Effect records: their JSON form, and what applying each one does on this engine.
#include "game/fx.hpp"

#include <algorithm>
#include <cmath>

#include "game/game.hpp"
#include "game/wire.hpp"
#include "util/json_write.hpp"

namespace {

constexpr double TAU = 6.283185307179586;

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

constexpr std::string_view TAGS[] = {"x",     "sfx",   "v",     "txt",   "ban",   "ln",    "ink", "splash",
                                     "zap",   "blind", "quake", "build", "place", "shake", "brine", "gone"};
static_assert(std::size(TAGS) == std::variant_size_v<Fx>);

// The record whose tag is `tag`, read from `a`.
template <size_t I = 0>
std::optional<Fx> read_as(std::string_view tag, const json::Value& a) {
  if constexpr (I == std::variant_size_v<Fx>) {
    return std::nullopt;
  } else {
    if (tag != TAGS[I]) return read_as<I + 1>(tag, a);
    using T = std::variant_alternative_t<I, Fx>;
    wire::Reader r{json::Fields{a}};
    T v{};
    T::wire(r, v);
    if (!r.in.ok) return std::nullopt;
    return Fx{std::in_place_index<I>, std::move(v)};
  }
}

}  // namespace

std::string_view fx_tag(const Fx& e) { return TAGS[e.index()]; }

std::string fx_to_json(const Fx& e, std::string_view k) {
  wire::Writer a;
  std::visit([&](const auto& v) { std::decay_t<decltype(v)>::wire(a, v); }, e);
  json::Object out;
  out.raw("a", a.o.finish()).str("f", fx_tag(e));
  if (!k.empty()) out.str("k", k);
  return out.finish();
}

std::optional<Fx> fx_from_json(const json::Value& v) {
  if (v.kind != json::Kind::Object) return std::nullopt;
  const json::Value* f = v.find("f");
  const json::Value* a = v.find("a");
  if (!f || f->kind != json::Kind::String || !a || a->kind != json::Kind::Object) return std::nullopt;
  return read_as(f->str, *a);
}

void Game::fx(Fx effect) {
  // Whether this engine speaks is decided before applying: a placement hands the next
  // placer to the peer, and its own record must still reach that peer.
  const bool speak = auth();
  apply_fx(effect);
  if (speak && (cfg.online || cfg.record)) say(fx_to_json(effect, "fx"), cfg.online);
}

void Game::sfx(std::string_view name, double intensity) { fx(fx::Sfx{std::string(name), intensity}); }

namespace {

Particle particle(ParticleKind kind, double x, double y, double life, double size, std::string color) {
  Particle p;
  p.kind = kind;
  p.x = x;
  p.y = y;
  p.life = p.max_life = life;
  p.size = size;
  p.grav = 0.2;
  p.color = std::move(color);
  return p;
}

// No effect can append more than the list ever keeps.
constexpr double MAX_PARTICLES = tuning::PARTICLE_CAP;

// A blast: the hole in the rock and its picture, shake, the boom, flash, ring, ink, debris, sparks and bubbles.
void show(Game& g, const fx::X& e) {
  if (!finite({e.x, e.y, e.r}) || e.r < 0) return;
  auto& grid = g.terrain->edit_grid();
  const double y_end = std::min(e.y + e.r + 1, double(terrain::H));
  const double x_end = std::min(e.x + e.r + 1, double(terrain::W));
  for (double cy = std::max(0.0, std::trunc(e.y - e.r)); cy < y_end; ++cy)
    for (double cx = std::max(0.0, std::trunc(e.x - e.r)); cx < x_end; ++cx)
      if ((cy - e.y) * (cy - e.y) + (cx - e.x) * (cx - e.x) <= e.r * e.r)
        grid[size_t(cy) * terrain::W + size_t(cx)] = 0;
  g.terrain->picture().carve_circle(e.x, e.y, e.r);
  g.view.shake = std::min(g.view.shake + e.r / 5, 18.0);
  g.tell(fx::Sfx{"boom", e.r / 50});
  g.view.particles.push_back(particle(ParticleKind::Flash, e.x, e.y, 14, 1.5 * e.r, "#ffe9ff"));
  g.view.particles.push_back(particle(ParticleKind::Ring, e.x, e.y, 22, 1.8 * e.r, "#ff7ad9"));
  static constexpr const char* INK[] = {"#2a0a3a", "#4b1670", "#120018", "#6b2a8a"};
  const double puffs = std::min(0.5 * e.r + 10, MAX_PARTICLES);
  for (int k = 0; k < puffs; ++k) {
    double a = TAU * g.cosmetic();
    double v = e.r * g.cosmetic() * 0.125;
    Particle p = particle(ParticleKind::Puff, e.x, e.y, 60 + 60 * g.cosmetic(), 0, INK[k % 4]);
    p.max_life = 120;
    p.vx = std::cos(a) * v;
    p.vy = std::sin(a) * v - 0.5;
    p.size = 6 + e.r * g.cosmetic() / 3;
    g.view.particles.push_back(std::move(p));
  }
  const auto& rim = g.terrain->theme().rim;
  std::string rock = "rgb(" + json::format_css_number(rim[0] * 0.7) + "," +
                     json::format_css_number(rim[1] * 0.6) + "," + json::format_css_number(rim[2] * 0.6) + ")";
  for (int i = 0; i < 10; ++i) {
    double a = TAU * g.cosmetic();
    double v = 2 + 5 * g.cosmetic();
    Particle p = particle(ParticleKind::Debris, e.x, e.y, 70, 0, rock);
    p.vx = std::cos(a) * v;
    p.vy = std::sin(a) * v - 3;
    p.size = 2 + 3 * g.cosmetic();
    g.view.particles.push_back(std::move(p));
  }
  for (int i = 0; i < 8; ++i) {
    double a = TAU * g.cosmetic();
    Particle p = particle(ParticleKind::Spark, e.x, e.y, 18, 2, "#ffd36b");
    p.vx = 6 * std::cos(a);
    p.vy = 6 * std::sin(a);
    g.view.particles.push_back(std::move(p));
  }
  for (int i = 0; i < 12; ++i) {
    double bx = e.x + e.r * (g.cosmetic() - 0.5);
    double by = e.y + e.r * (g.cosmetic() - 0.5);
    Particle p = particle(ParticleKind::Bubble, bx, by, 120, 0, "");
    p.vy = -0.3 - 0.6 * g.cosmetic();
    p.size = 1 + 3.5 * g.cosmetic();
    g.view.particles.push_back(std::move(p));
  }
}

void show(Game& g, const fx::Sfx& e) {
  g.tell(e);
}

void show(Game& g, const fx::V& e) {
  g.tell(e);
}

void show(Game& g, const fx::Txt& e) {
  Particle p = particle(ParticleKind::Text, e.x, e.y, 90, 20, e.color);
  p.vy = -0.6;
  p.text = e.text;
  g.view.particles.push_back(std::move(p));
}

void show(Game& g, const fx::Ban& e) {
  g.tell(e);
}

void show(Game& g, const fx::Ln& e) {
  Particle p = particle(ParticleKind::Streak, e.x, e.y, 14, 3, "#fff6c8");
  p.x2 = e.x2;
  p.y2 = e.y2;
  g.view.particles.push_back(std::move(p));
}

void show(Game& g, const fx::Ink& e) {
  g.ink_burst(e.x, e.y, uint32_t(std::min<double>(e.count, MAX_PARTICLES)));
}

// Brine spatters where something fell in.
void show(Game& g, const fx::Splash& e) {
  g.tell(fx::Sfx{"splash", 1});
  for (int i = 0; i < 26; ++i) {
    double x = e.x + 20 * (g.cosmetic() - 0.5);
    Particle p = particle(ParticleKind::Debris, x, g.water_y, 60, 0, "#ffae5a");
    p.vx = 4 * (g.cosmetic() - 0.5);
    p.vy = -2 - 6 * g.cosmetic();
    p.size = 2 + 4 * g.cosmetic();
    g.view.particles.push_back(std::move(p));
  }
}

void show(Game& g, const fx::Zap& e) {
  Particle p = particle(ParticleKind::Bolt, e.x, e.y, 22, 3, "#fff36b");
  p.x2 = e.x2;
  p.y2 = e.y2;
  g.view.particles.push_back(std::move(p));
  g.tell(fx::Sfx{"harpoon", 1});
}

void show(Game& g, const fx::Blind&) {
  g.view.blind = 170;
}

// The seaquake: a big shake and debris thrown up from the ground along the whole seabed.
void show(Game& g, const fx::Quake&) {
  g.view.shake = 30;
  g.tell(fx::Sfx{"boom", 2});
  for (int i = 0; i < 40; ++i) {
    double x = tuning::WORLD_W * g.cosmetic();
    auto ground = g.terrain->surface_at(x, g.water_y);
    if (!ground) continue;
    Particle p = particle(ParticleKind::Debris, x, *ground, 60, 3, "rgb(120,100,90)");
    p.vx = 3 * (g.cosmetic() - 0.5);
    p.vy = -2 - 5 * g.cosmetic();
    g.view.particles.push_back(std::move(p));
  }
}

// A coral slab: a row of rock discs, repainted, with an ink puff.
void show(Game& g, const fx::Build& e) {
  if (!finite({e.x, e.y})) return;
  auto& grid = g.terrain->edit_grid();
  const double y0 = std::max(0.0, std::floor(e.y - 9)), y1 = std::min(1299.0, std::ceil(e.y + 9));
  for (int d = -45; d <= 45; d += 3) {
    const double cxd = e.x + d;
    const double x0 = std::max(0.0, std::floor(cxd - 9)), x1 = std::min(2799.0, std::ceil(cxd + 9));
    for (double cy = y0; cy <= y1; ++cy)
      for (double cx = x0; cx <= x1; ++cx)
        if ((cy - e.y) * (cy - e.y) + (cx - cxd) * (cx - cxd) <= 81)
          grid[size_t(cy) * terrain::W + size_t(cx)] = 1;
  }
  auto edge = [](double v, double limit) { return unsigned(std::trunc(std::clamp(v, 0.0, limit))); };
  g.terrain->paint_region(edge(e.x - 60, terrain::W), edge(e.y - 16, terrain::H), edge(e.x + 61, terrain::W),
                        edge(e.y + 17, terrain::H));
  g.ink_burst(e.x, e.y, 6);
  g.tell(fx::Sfx{"pickup", 1});
}

// A unit placed at the start; the queue moves on to the next placer.
void show(Game& g, const fx::Place& e) {
  // A peer's non-finite spot moves nobody; the queue still advances.
  if (auto i = g.unit_index(e.id); i && finite({e.x, e.y})) {
    Unit& u = g.units[*i];
    u.x = u.rx = e.x;
    u.y = u.ry = e.y;
    u.vx = u.vy = 0;
    u.placed = true;
    u.ground = false;
  }
  if (!g.place_queue.empty() && g.place_queue.front() == e.id) g.place_queue.erase(g.place_queue.begin());
  g.ink_burst(e.x, e.y - 12, 14);
  g.tell(fx::Sfx{"drop", 1});
  g.next_placer();
}

// A peer's non-finite strength leaves the screen as it is.
void show(Game& g, const fx::Shake& e) {
  if (finite({e.strength})) g.view.shake = e.strength;
}

// The brine line the running engine moved to; a non-finite one from a peer moves nothing.
void show(Game& g, const fx::Brine& e) {
  if (finite({e.level})) g.water_y = e.level;
}

// A departed seat's team: every unit dead and out of the placement queue; when its unit was
// the one to place, the next placer's turn comes.
void show(Game& g, const fx::Gone& e) {
  const Unit* front = g.place_queue.empty() ? nullptr : g.unit_by_id(g.place_queue.front());
  const bool placing = front && front->team == e.team;
  for (Unit& u : g.units) {
    if (u.team != e.team) continue;
    if (!u.dead) {
      u.hp = 0;
      u.dead = true;
    }
    g.place_queue.erase(std::remove(g.place_queue.begin(), g.place_queue.end(), u.id), g.place_queue.end());
  }
  if (placing) g.next_placer();
}

}  // namespace

void Game::apply_fx(const Fx& effect) {
  std::visit([&](const auto& e) { show(*this, e); }, effect);
}
