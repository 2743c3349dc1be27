#pragma once
// Shared test doubles: a Host that records every call, a fixed cosmetic random source.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai.hpp"
#include "game/game.hpp"
#include "gfx/memory_picture.hpp"

struct RecordingHost : Host {
  std::vector<std::string> calls;
  int huds = 0;
  std::vector<int32_t> overs;
  void banner(std::string_view text, std::optional<std::string_view> color) override {
    std::string call = "banner:";
    call += text;
    if (color) {
      call += '|';
      call += *color;
    }
    calls.push_back(std::move(call));
  }
  void hud() override { ++huds; }
  void voice(std::string_view key, double, bool force) override {
    calls.push_back("voice:" + std::string(key) + (force ? "!" : ""));
  }
  void send(std::string_view message) override { calls.push_back("send:" + std::string(message)); }
  void sfx(std::string_view name, double) override { calls.push_back("sfx:" + std::string(name)); }
  void over(int32_t winner) override {
    overs.push_back(winner);
    calls.push_back("over:" + std::to_string(winner));
  }
  std::shared_ptr<gfx::Image> image(std::string_view) override { return nullptr; }
};

struct FixedRandom : CosmeticRandom {
  double value = 0.5;
  double next() override { return value; }
};

// A host, pictures and random source that outlive the games made with them.
struct Bench {
  RecordingHost host;
  gfx::MemoryGraphics graphics;
  FixedRandom random;
  Platform platform() { return Platform{&host, &graphics, &random}; }

  std::unique_ptr<Game> make(const std::string& config, const std::string& manifest = "{}") {
    auto g = Game::create(config, manifest, platform());
    if (!g.ok()) {
      error = g.error();
      return nullptr;
    }
    std::unique_ptr<Game> game = g.take();
    game->brain = std::make_unique<ai::Computer>();
    return game;
  }
  std::string error;
};

// The computer player a Bench gives every game, and its working state.
inline ai::Computer& computer(Game& g) { return static_cast<ai::Computer&>(*g.brain); }
inline ai::CpuState& cpu(Game& g) { return computer(g).state; }

// The entity kind with this name, for tables of cases written as the wire names them.
inline EntKind kind_of(std::string_view name) { return game::kind_from(name).value(); }

// A two-team versus configuration; `extra` is spliced into the top-level object.
inline std::string versus_config(const std::string& extra = "", const std::string& team_extra = "") {
  auto team = [&](const char* name, const char* kind) {
    return std::string("{\"name\":\"") + name + "\",\"color\":\"#ff5fb0\",\"hue\":0,\"kind\":\"" + kind +
           "\",\"ctrl\":\"cpu\",\"size\":3,\"hp\":100,\"names\":[\"A\",\"B\",\"C\"]" + team_extra + "}";
  };
  return "{\"seed\":12,\"theme\":\"reef\",\"teams\":[" + team("Ink", "squid") + "," + team("Claw", "lobster") +
         "],\"mines\":3,\"turnTime\":45" + extra + "}";
}

// Extra configuration for a match on an empty seabed: one huge erasing stroke clears the map,
// so a test puts down only the rock it is about.
inline const std::string EMPTY_SEA = R"(,"map":{"strokes":[[1400,650,4000,0]]})";

// ---- Builders: state set up by what it means, not field by field ----

// Unit i back in play at (x, y) and still: on the ground or (not `ground`) just let go in the water.
inline Unit& stage_unit(Game& g, size_t i, double x, double y, bool ground) {
  Unit& u = g.units[i];
  u.dead = false;
  u.placed = true;
  u.x = x;
  u.y = y;
  u.vx = u.vy = 0;
  u.ground = ground;
  return u;
}

// Unit i standing still on the ground at (x, y), facing right, aiming level, drawn where it is.
inline Unit& stand_unit(Game& g, size_t i, double x, double y) {
  Unit& u = g.units[i];
  u.x = u.rx = x;
  u.y = u.ry = y;
  u.vx = u.vy = 0;
  u.ground = true;
  u.hurt = false;
  u.face = 1;
  u.aim = 0;
  return u;
}

// An entity of kind k at (x, y) moving at (vx, vy), made as the match makes one.
inline Ent& put_ent(Game& g, EntKind k, double x, double y, double vx = 0, double vy = 0) {
  return g.ents[g.add_ent(k, x, y, vx, vy)];
}

// Unit i's team is playing its turn with unit i, past the opening freeze.
inline void turn_of(Game& g, size_t i) {
  g.state = State::Turn;
  g.turn_freeze = 0;
  g.cur = g.units[i].team;
  g.active_id = g.units[i].id;
}

// Sets the cells of [x0, x1) x [y0, y1) to rock (1) or open water (0).
inline void fill_cells(Game& g, int x0, int y0, int x1, int y1, uint8_t v = 1) {
  auto& grid = g.terrain->edit_grid();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) grid[size_t(y) * terrain::W + size_t(x)] = v;
}
