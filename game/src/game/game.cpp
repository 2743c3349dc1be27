/*
 * Builds a match from config and manifest text, advances it one frame at a time, and reports its
 * state to the host as JSON. Create seeds the terrain and the match's own random state `rnd` from
 * the same seed, and spawn points draw from `rnd` through draw(). Each tick first delivers delayed
 * calls, then either simulates the match or only eases drawn positions, depending on auth() and
 * the state. After that it counts down timers, steps particles and the camera, and sends the
 * stream. Every host call goes through tell(), which either delivers it at once or queues it in
 * `outbox` until take_calls() drains it.
 */
#include "game/game.hpp"

#include <cmath>

#include "terrain/preview.hpp"
#include "util/json_write.hpp"
#include "util/rng.hpp"

std::string_view state_name(State s) {
  switch (s) {
    case State::Wait: return "wait";
    case State::Place: return "place";
    case State::Turn: return "turn";
    case State::Retreat: return "retreat";
    case State::Settle: return "settle";
    case State::Over: return "over";
  }
  // Reached only for a value outside the listed enumerators.
  return "wait";
}

// An always-at-hand weapon keeps its catalogue ammo even when the team lists its own. With a team
// ammo list, an unlisted weapon gets 0. For example, entries ("x",2) then ("x",5) give 5.
std::array<int32_t, weapons::COUNT> starting_ammo(const TeamCfg& team, bool story) {
  std::array<int32_t, weapons::COUNT> ammo{};
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& w = weapons::at(i);
    if (weapons::always_at_hand(w)) {
      ammo[i] = w.ammo;
    } else if (team.ammo) {
      ammo[i] = 0;
      for (const auto& [id, n] : *team.ammo)
        if (id == w.id) ammo[i] = n;  // a repeated id: the last one counts
    } else if (story) {
      ammo[i] = w.story;  // campaign teams without an ammo object
    } else {
      ammo[i] = w.ammo;
    }
  }
  return ammo;
}

util::Result<std::unique_ptr<Game>> Game::create(std::string_view config_text, std::string_view manifest_text,
                                                 Platform platform) {
  using R = util::Result<std::unique_ptr<Game>>;
  auto cfg = config::read_game_cfg(config_text);
  // Any parse failure returns before a Game exists, so a failed create leaves nothing half-built.
  if (!cfg.ok()) return R::fail(cfg.error());
  auto manifest = json::parse(manifest_text);
  if (!manifest.ok()) return R::fail(manifest.error());

  std::unique_ptr<Game> g(new Game());
  g->cfg = cfg.take();
  g->manifest = manifest.take();
  g->platform = platform;

  auto texture = platform.host->image("tex_" + g->cfg.theme);
  uint32_t seed = util::seed_from_number(g->cfg.seed);
  g->terrain = std::make_unique<terrain::Terrain>(
      terrain::Terrain::make(seed, g->cfg.theme, texture, g->cfg.map, *platform.graphics));
  g->water_y = terrain::water_line(g->cfg.map.water);

  for (const TeamCfg& t : g->cfg.teams) {
    TeamState ts;
    ts.ammo = starting_ammo(t, g->cfg.story);
    g->teams.push_back(ts);
  }
  // Computed in 64 bits and then truncated to 32, so seed 1 gives 10. It is set before the spawn
  // loop below because spawn_point draws from it.
  g->rnd = uint32_t(uint64_t(seed) * 7 + 3);

  for (uint32_t team = 0; team < g->cfg.teams.size(); ++team) {
    const TeamCfg& t = g->cfg.teams[team];
    for (uint32_t k = 0; k < t.size; ++k) {
      // When 400 draws find no clear spot, the unit still spawns at this fixed point.
      auto spot = g->spawn_point(70, false).value_or(std::array<double, 2>{1400, 100});
      Unit u;
      if (t.boss && k == 0) {
        u.name = "Baron Von Clawsworth";
        u.hp = 250;
        u.boss = true;
      } else {
        u.name = t.names[k % t.names.size()];
        u.hp = t.hp;
      }
      u.max_hp = u.hp;
      // Entities take their ids from the same counter (see add_ent), so an id names one unit or
      // one entity, never both.
      u.id = g->next_id++;
      u.team = team;
      u.x = u.rx = spot[0];
      u.y = u.ry = spot[1];
      // A unit left of x 1400 faces +1 and any other faces -1.
      u.face = spot[0] < 1400 ? 1 : -1;
      u.aim = 0.5;
      // With placement on, units start unplaced and wait for their Place record.
      u.placed = !g->cfg.placement;
      g->units.push_back(std::move(u));
    }
  }
  for (uint32_t m = 0; m < g->cfg.mines; ++m) {
    auto spot = g->spawn_point(50, true).value_or(std::array<double, 2>{1400, 100});
    g->add_ent(EntKind::Mine, spot[0], spot[1], 0, 0);
  }

  // Motes use the platform's random source rather than draw(), so they do not consume the seeded
  // sequence.
  CosmeticRandom& rand = *platform.random;
  for (int i = 0; i < 60; ++i) {
    Particle m;
    m.x = tuning::WORLD_W * rand.next();
    m.y = tuning::WORLD_H * rand.next();
    m.vy = -0.3 - 0.6 * rand.next();
    m.size = 1 + 3.5 * rand.next();
    m.kind = ParticleKind::Bubble;
    g->view.motes.push_back(std::move(m));
  }
  return R(std::move(g));
}

// Up to 400 draws for a column with standable ground at least `min_distance` from every
// unit (and every entity when `avoid_ents`).
std::optional<std::array<double, 2>> Game::spawn_point(double min_distance, bool avoid_ents) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    // Candidate columns run from x 80 to 2720, and a column where surface_at finds nothing is
    // skipped.
    double x = 80 + 2640 * draw();
    auto y = terrain->surface_at(x, water_y - 40);
    if (!y) continue;
    bool clear = true;
    for (const Unit& u : units) clear = clear && std::hypot(u.x - x, u.y - *y) >= min_distance;
    if (avoid_ents)
      for (const Ent& e : ents) clear = clear && std::hypot(e.x - x, e.y - *y) >= min_distance;
    if (clear) return std::array<double, 2>{x, *y};
  }
  return std::nullopt;
}

double Game::draw() { return util::mulberry32(rnd); }

// The returned index stays valid, but a reference into `ents` lasts only until the next push_back.
// The owner defaults to the active unit, and callers may overwrite it.
size_t Game::add_ent(EntKind kind, double x, double y, double vx, double vy) {
  Ent e;
  e.id = next_id++;
  e.kind = kind;
  e.x = e.rx = x;
  e.y = e.ry = y;
  e.vx = vx;
  e.vy = vy;
  e.owner = active_id;
  ents.push_back(std::move(e));
  return ents.size() - 1;
}

Unit* Game::unit_by_id(uint32_t id) {
  // An id of 0 means no unit and never matches.
  if (id == 0) return nullptr;
  for (Unit& u : units)
    if (u.id == id) return &u;
  return nullptr;
}

const Unit* Game::unit_by_id(uint32_t id) const { return const_cast<Game*>(this)->unit_by_id(id); }

// Only an online match whose current team is remote-controlled makes this engine a follower.
bool Game::auth() const { return !(cfg.online && cfg.teams[cur].ctrl == Ctrl::Remote); }

void Game::set_ctrl(size_t team, std::string_view ctrl) {
  if (team < cfg.teams.size()) cfg.teams[team].ctrl = ctrl_from(ctrl);
}

void Game::set_hp(size_t unit, int32_t hp) {
  if (unit < units.size()) units[unit].hp = hp;
}

void Game::tick() {
  ++frame;
  // Calls put off to this frame come first in it, in the order they were put off.
  std::vector<DelayedCall> later;
  // Calls that are due go out in the order they were put off. A string payload becomes a forced
  // voice line at pitch 1.0, and any other payload is the winner for Over.
  for (DelayedCall& d : delayed) {
    if (d.due > frame) later.push_back(std::move(d));
    else if (auto* key = std::get_if<std::string>(&d.payload)) tell(fx::V{std::move(*key), 1.0, true});
    else tell(call::Over{std::get<int32_t>(d.payload)});
  }
  delayed = std::move(later);
  // While paused, delayed calls still fire and `frame` still advances, but `clock` and the match
  // stand still.
  if (paused) return;
  ++clock;
  mind_departures();

  // A follower, or a match that is waiting or over, only eases toward the positions it was given.
  if (state == State::Wait || state == State::Over || !auth()) {
    mirror_step();
  } else {
    match_step();
  }

  for (Unit& u : units)
    if (u.anim > 0) u.anim -= 1;
  if (view.blind > 0) view.blind -= 1;

  const Unit* active = unit_by_id(active_id);
  if (!active) {
    view.idle = 0;
  } else if (state == State::Turn && active->walking == 0 && active->aim == view.last_aim && !charging) {
    view.idle += 1;
  } else {
    view.idle = 0;
    view.last_aim = active->aim;
  }

  particle_step();
  mote_drift();
  camera_step();

  // The stream goes out on every second clock tick, and only from the authoritative engine.
  if ((cfg.online || cfg.record) && auth() && state != State::Over && clock % 2 == 0) send_stream();
  if (clock % 6 == 0) tell(call::Hud{});
}

void deliver(Host& host, const HostCall& c) {
  struct To {
    Host& host;
    void operator()(const fx::Ban& b) const {
      host.banner(b.text, b.color ? std::optional<std::string_view>(*b.color) : std::nullopt);
    }
    void operator()(const call::Hud&) const { host.hud(); }
    void operator()(const fx::V& v) const { host.voice(v.key, v.pitch, v.force); }
    void operator()(const call::Send& s) const { host.send(s.text); }
    void operator()(const fx::Sfx& s) const { host.sfx(s.name, s.intensity); }
    void operator()(const call::Over& o) const { host.over(o.winner); }
    void operator()(const call::Record& r) const { host.record(r.text, r.tick); }
  };
  std::visit(To{host}, c);
}

void Game::tell(HostCall c) {
  // While `hold_calls` is set, calls wait in `outbox` in order rather than reaching the host.
  if (hold_calls) outbox.push_back(std::move(c));
  else deliver(*platform.host, c);
}

std::vector<HostCall> Game::take_calls() {
  std::vector<HostCall> calls;
  // Swapping hands over the queued calls and leaves `outbox` empty.
  calls.swap(outbox);
  return calls;
}

// Nothing is simulated here: drawn positions ease towards the real ones.
void Game::mirror_step() {
  for (Unit& u : units) {
    // Each frame closes 40% of the remaining gap, so a 10 px gap becomes 6, then 3.6.
    u.rx += (u.x - u.rx) * 0.4;
    u.ry += (u.y - u.ry) * 0.4;
  }
  for (Ent& e : ents) {
    e.rx += (e.x - e.rx) * 0.4;
    e.ry += (e.y - e.ry) * 0.4;
    e.age += 1;
  }
  mirror_looks();
}

std::string_view Game::prefix(uint32_t team) const { return cfg.teams[team].kind == "squid" ? "sq" : "lb"; }

double Game::pitch(const Unit& u) const {
  static constexpr double BY_TEAM[] = {1.0, 1.12, 0.9, 1.22};
  // Pitch repeats every four teams, and a boss always speaks at 0.8.
  return u.boss ? 0.8 : BY_TEAM[u.team % 4];
}

std::optional<size_t> Game::unit_index(uint32_t id) const {
  if (id == 0) return std::nullopt;
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].id == id) return i;
  return std::nullopt;
}

std::optional<size_t> Game::ent_index(uint32_t id) const {
  for (size_t i = 0; i < ents.size(); ++i)
    if (ents[i].id == id) return i;
  return std::nullopt;
}

std::string Game::hud() const {
  const TeamCfg& team = cfg.teams[cur];
  const TeamState& ts = teams[cur];
  json::Object ammo;
  for (size_t i = 0; i < weapons::COUNT; ++i) ammo.integer(weapons::at(i).id, ts.ammo[i]);

  std::string team_list = "[";
  for (size_t t = 0; t < cfg.teams.size(); ++t) {
    int64_t hp = 0, max = 0;
    for (const Unit& u : units) {
      if (u.team != t) continue;
      // A dead unit's hp is left out while its max_hp still counts, so the bar shows what the team
      // has lost.
      if (!u.dead) hp += u.hp;
      max += u.max_hp;
    }
    if (t) team_list += ',';
    team_list += json::Object()
                     .str("color", cfg.teams[t].color)
                     .boolean("cur", t == cur)
                     .integer("hp", hp)
                     .integer("max", max)
                     .str("name", cfg.teams[t].name)
                     .finish();
  }
  team_list += ']';

  // A weapon index out of range shows catalogue row 0.
  const weapons::Weapon& w = weapons::at(ts.weapon < weapons::COUNT ? ts.weapon : 0);
  std::string weapon = json::Object()
                           .integer("ammo", w.ammo)
                           .integer("cost", w.cost)
                           .num("damage", w.damage)
                           .str("desc", w.desc)
                           .str("icon", w.icon)
                           .str("id", w.id)
                           .str("mode", weapons::mode_name(w.mode))
                           .str("name", w.name)
                           .num("radius", w.radius)
                           .finish();
  // Rounding up means 2.1 shows as 3. A zero or negative timer shows 0, and large values are
  // capped at 1e15.
  double shown = std::ceil(timer);
  int64_t timer_shown = shown > 0 ? int64_t(std::min(shown, 1e15)) : 0;  // NaN fails `> 0` too
  const Unit* active = unit_by_id(active_id);
  return json::Object()
      .raw("ammo", ammo.finish())
      .str("color", team.color)
      .num("fuse", fuse)
      .boolean("human", team.ctrl == Ctrl::Human && state == State::Turn)
      .str("state", state_name(state))
      .raw("teams", team_list)
      .integer("timer", timer_shown)
      .str("unit", active ? std::string_view(active->name) : std::string_view())
      .raw("weapon", weapon)
      .num("wind", wind)
      .finish();
}

std::string Game::debug() const {
  json::Object out;
  if (const Unit* a = unit_by_id(active_id)) {
    out.raw("active", json::Object()
                          .num("aim", a->aim)
                          .num("face", a->face)
                          .boolean("ground", a->ground)
                          .num("x", a->x)
                          .num("y", a->y)
                          .finish());
  } else {
    out.null("active");
  }
  std::string hp = "[";
  for (size_t i = 0; i < units.size(); ++i) {
    if (i) hp += ',';
    json::write_int(hp, units[i].hp);
  }
  hp += ']';
  return out.boolean("auth", auth())
      .integer("cur", cur)
      .integer("ents", int64_t(ents.size()))
      .raw("hp", hp)
      .str("state", state_name(state))
      .integer("turnCount", turn_count)
      .str("weapon", weapons::at(teams[cur].weapon < weapons::COUNT ? teams[cur].weapon : 0).id)
      .finish();
}
