// Effect records: their JSON form, and what applying each one does on this engine.
#include "game/fx.hpp"

#include <algorithm>
#include <cmath>

#include "game/game.hpp"
#include "util/json_write.hpp"

namespace {

constexpr double TAU = 6.283185307179586;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Strict field access for reading: every key present with the right JSON type.
struct Fields {
  const json::Value& a;
  bool ok = true;
  double num(std::string_view key) {
    const json::Value* v = a.find(key);
    if (!v || !v->is_number()) ok = false;
    return v && v->is_number() ? v->num : 0;
  }
  std::string str(std::string_view key) {
    const json::Value* v = a.find(key);
    if (!v || v->kind != json::Kind::String) ok = false;
    return v && v->kind == json::Kind::String ? v->str : std::string();
  }
  bool boolean(std::string_view key) {
    const json::Value* v = a.find(key);
    if (!v || v->kind != json::Kind::Bool) ok = false;
    return v && v->kind == json::Kind::Bool && v->b;
  }
  uint32_t u32(std::string_view key) {
    const json::Value* v = a.find(key);
    if (!v || v->kind != json::Kind::Int || v->negative || v->u > 0xffffffffu) {
      ok = false;
      return 0;
    }
    return uint32_t(v->u);
  }
};

}  // namespace

std::string_view fx_tag(const Fx& e) {
  static constexpr std::string_view TAGS[] = {"x",   "sfx",    "v",   "txt",   "ban",   "ln",   "ink",
                                              "splash", "zap", "blind", "quake", "build", "place"};
  return TAGS[e.index()];
}

std::string fx_to_json(const Fx& e, std::string_view k) {
  json::Object a;
  std::visit(Overload{
                 [&](const fx::X& v) { a.num("x", v.x).num("y", v.y).num("r", v.r); },
                 [&](const fx::Sfx& v) { a.str("n", v.n).num("s", v.s); },
                 [&](const fx::V& v) { a.str("p", v.p).num("pitch", v.pitch).boolean("f", v.f); },
                 [&](const fx::Txt& v) { a.num("x", v.x).num("y", v.y).str("t", v.t).str("c", v.c); },
                 [&](const fx::Ban& v) {
                   a.str("t", v.t);
                   if (v.c) a.str("c", *v.c);
                   else a.null("c");
                 },
                 [&](const fx::Ln& v) { a.num("x", v.x).num("y", v.y).num("x2", v.x2).num("y2", v.y2); },
                 [&](const fx::Ink& v) { a.num("x", v.x).num("y", v.y).integer("n", v.n); },
                 [&](const fx::Splash& v) { a.num("x", v.x); },
                 [&](const fx::Zap& v) { a.num("x", v.x).num("y", v.y).num("x2", v.x2).num("y2", v.y2); },
                 [&](const fx::Blind&) {},
                 [&](const fx::Quake&) {},
                 [&](const fx::Build& v) { a.num("x", v.x).num("y", v.y); },
                 [&](const fx::Place& v) { a.integer("id", v.id).num("x", v.x).num("y", v.y); },
             },
             e);
  json::Object out;
  out.raw("a", a.finish()).str("f", fx_tag(e));
  if (!k.empty()) out.str("k", k);
  return out.finish();
}

std::optional<Fx> fx_from_json(const json::Value& v) {
  if (v.kind != json::Kind::Object) return std::nullopt;
  const json::Value* f = v.find("f");
  const json::Value* a = v.find("a");
  if (!f || f->kind != json::Kind::String || !a || a->kind != json::Kind::Object) return std::nullopt;
  Fields in{*a};
  const std::string& tag = f->str;
  std::optional<Fx> out;
  if (tag == "x") {
    out = fx::X{in.num("x"), in.num("y"), in.num("r")};
  } else if (tag == "sfx") {
    out = fx::Sfx{in.str("n"), in.num("s")};
  } else if (tag == "v") {
    out = fx::V{in.str("p"), in.num("pitch"), in.boolean("f")};
  } else if (tag == "txt") {
    out = fx::Txt{in.num("x"), in.num("y"), in.str("t"), in.str("c")};
  } else if (tag == "ban") {
    fx::Ban ban{in.str("t"), std::nullopt};
    if (const json::Value* c = a->find("c"); c && c->kind != json::Kind::Null) {
      if (c->kind != json::Kind::String) return std::nullopt;
      ban.c = c->str;
    }
    out = ban;
  } else if (tag == "ln") {
    out = fx::Ln{in.num("x"), in.num("y"), in.num("x2"), in.num("y2")};
  } else if (tag == "ink") {
    out = fx::Ink{in.num("x"), in.num("y"), in.u32("n")};
  } else if (tag == "splash") {
    out = fx::Splash{in.num("x")};
  } else if (tag == "zap") {
    out = fx::Zap{in.num("x"), in.num("y"), in.num("x2"), in.num("y2")};
  } else if (tag == "blind") {
    out = fx::Blind{};
  } else if (tag == "quake") {
    out = fx::Quake{};
  } else if (tag == "build") {
    out = fx::Build{in.num("x"), in.num("y")};
  } else if (tag == "place") {
    out = fx::Place{in.u32("id"), in.num("x"), in.num("y")};
  }
  if (!out || !in.ok) return std::nullopt;
  return out;
}

void Game::fx(Fx effect) {
  // Whether this engine speaks is decided before applying: a placement hands the next
  // placer to the peer, and its own record must still reach that peer.
  const bool speak = cfg.online && auth();
  apply_fx(effect);
  if (speak) platform.host->send(fx_to_json(effect, "fx"));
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
constexpr double MAX_PARTICLES = 900;

}  // namespace

void Game::apply_fx(const Fx& effect) {
  std::visit(
      Overload{
          [&](const fx::X& e) {
            if (!finite({e.x, e.y, e.r}) || e.r < 0) return;
            auto& grid = terrain->grid();
            const double y_end = std::min(e.y + e.r + 1, double(terrain::H));
            const double x_end = std::min(e.x + e.r + 1, double(terrain::W));
            for (double cy = std::max(0.0, std::trunc(e.y - e.r)); cy < y_end; ++cy)
              for (double cx = std::max(0.0, std::trunc(e.x - e.r)); cx < x_end; ++cx)
                if ((cy - e.y) * (cy - e.y) + (cx - e.x) * (cx - e.x) <= e.r * e.r)
                  grid[size_t(cy) * terrain::W + size_t(cx)] = 0;
            terrain->picture().carve_circle(e.x, e.y, e.r);
            view.shake = std::min(view.shake + e.r / 5, 18.0);
            platform.host->sfx("boom", e.r / 50);
            view.particles.push_back(particle(ParticleKind::Flash, e.x, e.y, 14, 1.5 * e.r, "#ffe9ff"));
            view.particles.push_back(particle(ParticleKind::Ring, e.x, e.y, 22, 1.8 * e.r, "#ff7ad9"));
            static constexpr const char* INK[] = {"#2a0a3a", "#4b1670", "#120018", "#6b2a8a"};
            const double puffs = std::min(0.5 * e.r + 10, MAX_PARTICLES);
            for (int k = 0; k < puffs; ++k) {
              double a = TAU * cosmetic();
              double v = e.r * cosmetic() * 0.125;
              Particle p = particle(ParticleKind::Puff, e.x, e.y, 60 + 60 * cosmetic(), 0, INK[k % 4]);
              p.max_life = 120;
              p.vx = std::cos(a) * v;
              p.vy = std::sin(a) * v - 0.5;
              p.size = 6 + e.r * cosmetic() / 3;
              view.particles.push_back(std::move(p));
            }
            const auto& rim = terrain->theme().rim;
            std::string rock = "rgb(" + json::format_css_number(rim[0] * 0.7) + "," +
                               json::format_css_number(rim[1] * 0.6) + "," + json::format_css_number(rim[2] * 0.6) + ")";
            for (int i = 0; i < 10; ++i) {
              double a = TAU * cosmetic();
              double v = 2 + 5 * cosmetic();
              Particle p = particle(ParticleKind::Debris, e.x, e.y, 70, 0, rock);
              p.vx = std::cos(a) * v;
              p.vy = std::sin(a) * v - 3;
              p.size = 2 + 3 * cosmetic();
              view.particles.push_back(std::move(p));
            }
            for (int i = 0; i < 8; ++i) {
              double a = TAU * cosmetic();
              Particle p = particle(ParticleKind::Spark, e.x, e.y, 18, 2, "#ffd36b");
              p.vx = 6 * std::cos(a);
              p.vy = 6 * std::sin(a);
              view.particles.push_back(std::move(p));
            }
            for (int i = 0; i < 12; ++i) {
              double bx = e.x + e.r * (cosmetic() - 0.5);
              double by = e.y + e.r * (cosmetic() - 0.5);
              Particle p = particle(ParticleKind::Bubble, bx, by, 120, 0, "");
              p.vy = -0.3 - 0.6 * cosmetic();
              p.size = 1 + 3.5 * cosmetic();
              view.particles.push_back(std::move(p));
            }
          },
          [&](const fx::Sfx& e) { platform.host->sfx(e.n, e.s); },
          [&](const fx::V& e) { platform.host->voice(e.p, e.pitch, e.f); },
          [&](const fx::Txt& e) {
            Particle p = particle(ParticleKind::Text, e.x, e.y, 90, 20, e.c);
            p.vy = -0.6;
            p.text = e.t;
            view.particles.push_back(std::move(p));
          },
          [&](const fx::Ban& e) {
            platform.host->banner(e.t, e.c ? std::optional<std::string_view>(*e.c) : std::nullopt);
          },
          [&](const fx::Ln& e) {
            Particle p = particle(ParticleKind::Streak, e.x, e.y, 14, 3, "#fff6c8");
            p.x2 = e.x2;
            p.y2 = e.y2;
            view.particles.push_back(std::move(p));
          },
          [&](const fx::Ink& e) { ink_burst(e.x, e.y, uint32_t(std::min<double>(e.n, MAX_PARTICLES))); },
          [&](const fx::Splash& e) {
            platform.host->sfx("splash", 1);
            for (int i = 0; i < 26; ++i) {
              double x = e.x + 20 * (cosmetic() - 0.5);
              Particle p = particle(ParticleKind::Debris, x, water_y, 60, 0, "#ffae5a");
              p.vx = 4 * (cosmetic() - 0.5);
              p.vy = -2 - 6 * cosmetic();
              p.size = 2 + 4 * cosmetic();
              view.particles.push_back(std::move(p));
            }
          },
          [&](const fx::Zap& e) {
            Particle p = particle(ParticleKind::Bolt, e.x, e.y, 22, 3, "#fff36b");
            p.x2 = e.x2;
            p.y2 = e.y2;
            view.particles.push_back(std::move(p));
            platform.host->sfx("harpoon", 1);
          },
          [&](const fx::Blind&) { view.blind = 170; },
          [&](const fx::Quake&) {
            view.shake = 30;
            platform.host->sfx("boom", 2);
            for (int i = 0; i < 40; ++i) {
              double x = 2800 * cosmetic();
              auto ground = terrain->surface_at(x, water_y);
              if (!ground) continue;
              Particle p = particle(ParticleKind::Debris, x, *ground, 60, 3, "rgb(120,100,90)");
              p.vx = 3 * (cosmetic() - 0.5);
              p.vy = -2 - 5 * cosmetic();
              view.particles.push_back(std::move(p));
            }
          },
          [&](const fx::Build& e) {
            if (!finite({e.x, e.y})) return;
            auto& grid = terrain->grid();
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
            terrain->paint_region(edge(e.x - 60, terrain::W), edge(e.y - 16, terrain::H), edge(e.x + 61, terrain::W),
                                  edge(e.y + 17, terrain::H));
            ink_burst(e.x, e.y, 6);
            platform.host->sfx("pickup", 1);
          },
          [&](const fx::Place& e) {
            // A peer's non-finite spot moves nobody; the queue still advances.
            if (auto i = unit_index(e.id); i && finite({e.x, e.y})) {
              Unit& u = units[*i];
              u.x = u.rx = e.x;
              u.y = u.ry = e.y;
              u.vx = u.vy = 0;
              u.placed = true;
              u.ground = false;
            }
            if (!place_queue.empty() && place_queue.front() == e.id) place_queue.erase(place_queue.begin());
            ink_burst(e.x, e.y - 12, 14);
            platform.host->sfx("drop", 1);
            next_placer();
          },
      },
      effect);
}
