// The cycle of a match: start, placement, turns, settling, deaths, crates and the end.
#include <algorithm>
#include <cmath>
#include <set>

#include "game/game.hpp"

namespace {

// Ticks at the start of a Turn state during which match_step runs only physics, so the timer and
// input wait.
constexpr int TURN_FREEZE = 90;
constexpr int CALM_NEEDED = 90;
// settle_step ends settling after more than CALM_NEEDED quiet ticks in a row (91), or after
// SETTLE_GIVE_UP ticks even if things still move.
constexpr int SETTLE_GIVE_UP = 901;
constexpr int CPU_PLACE_DELAY = 35;
// Once the placement queue is empty, place_step starts the first turn as soon as every living unit
// is on the ground, or after more than this many ticks.
constexpr int LANDING_WAIT = 240;
// The weapons a weapon crate may hold, in catalogue order.
constexpr auto CRATE_WEAPONS = [] {
  // Counted at compile time so the array below holds exactly the crate-eligible catalogue rows.
  constexpr size_t n = size_t(std::count_if(weapons::CATALOGUE.begin(), weapons::CATALOGUE.end(),
                                            [](const weapons::Weapon& w) { return w.crate; }));
  std::array<size_t, n> rows{};
  for (size_t i = 0, k = 0; i < weapons::COUNT; ++i)
    if (weapons::CATALOGUE[i].crate) rows[k++] = i;
  return rows;
}();

// Rounds .5 away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

void Game::start() {
  if (cfg.placement) {
    // Round by round: the first unit of every team, then the second of every team that has one...
    std::vector<std::vector<uint32_t>> by_team(cfg.teams.size());
    for (const Unit& u : units) by_team[u.team].push_back(u.id);
    place_queue.clear();
    // Builds the order in rounds; with team A of 2 units and team B of 3, the queue is A1 B1 A2 B2
    // B3.
    for (size_t round = 0;; ++round) {
      bool any = false;
      for (const auto& ids : by_team)
        if (round < ids.size()) {
          place_queue.push_back(ids[round]);
          any = true;
        }
      if (!any) break;
    }
    state = State::Place;
    view.user_zoom = 0.5;
    tell(fx::V{"an_place", 1.0, true});
    next_placer();
    return;
  }
  // Online, only the engine whose own team is team 0 begins; the others wait for its turn message.
  if (!cfg.online || cfg.teams[0].ctrl != Ctrl::Remote) next_turn(true);
}

namespace {

// After seven rounds the brine rises 22 px at every turn, announced once.
void sudden_death(Game& g) {
  // turn_count is raised before this call, so with 2 teams the brine first rises when turn_count
  // reaches 14.
  if (g.turn_count < 7 * int32_t(g.cfg.teams.size())) return;
  if (!g.sudden_said) {
    g.sudden_said = true;
    g.fx(fx::V{"an_sudden", 1.0, true});
    g.fx(fx::Ban{"SUDDEN DEATH! The brine is rising!", std::string("#ff7a2a")});
  }
  // y grows downward, so lowering water_y raises the brine; unit_pass drowns units more than 6 px
  // below it.
  g.water_y -= 22;
}

// Now and then a crate of health or of a weapon parachutes in.
void drop_crate(Game& g) {
  // Each draw() call consumes a random value, so this chance test, the x position and the crate
  // kind always use three draws when a crate drops and one when it doesn't.
  if (!(g.draw() < 0.35)) return;
  const double x = 150 + 2500 * g.draw();
  const EntKind kind = g.draw() < 0.5 ? EntKind::CrateHealth : EntKind::CrateWeapon;
  const size_t i = g.add_ent(kind, x, -30, 0, 0);
  g.ents[i].owner = -1;
  g.fx(fx::Sfx{"drop", 1.0});
}

// The next team after the current one with a living unit.
void next_team(Game& g) {
  // Tries each team once, starting after cur and wrapping; with 3 teams, cur 2 and team 0 dead, it
  // picks team 1. If no team is alive, cur is left unchanged.
  const size_t team_count = g.cfg.teams.size();
  uint32_t c = g.cur;
  for (size_t step = 0; step < team_count; ++step) {
    c = uint32_t((c + 1) % team_count);
    if (g.team_alive(c)) {
      g.cur = c;
      return;
    }
  }
}

// The current team's next living unit after the one that moved last, in list order.
void next_unit(Game& g) {
  std::vector<size_t> members;
  for (size_t i = 0; i < g.units.size(); ++i)
    if (g.units[i].team == g.cur) members.push_back(i);
  TeamState& ts = g.teams[g.cur];
  g.active_id = 0;
  if (members.empty()) return;
  const int64_t count = int64_t(members.size());
  // ts.idx keeps its value between turns, so a team's units take turns in order, skipping the
  // dead.
  for (int64_t step = 0; step < count; ++step) {
    ts.idx = (ts.idx + 1) % count;
    if (!g.units[members[size_t(ts.idx)]].dead) break;
  }
  g.active_id = g.units[members[size_t(ts.idx)]].id;
}

}  // namespace

void Game::next_turn(bool first) {
  if (!first) {
    turn_count += 1;
    sudden_death(*this);
    drop_crate(*this);
  }
  // The first turn is team 0's, unless its seat has already left the match.
  if (first) cur = 0;
  // On the first turn, team 0 keeps the move only while it is alive; otherwise the search starts
  // from team 0 like any later turn.
  if (!first || !team_alive(cur)) next_team(*this);
  next_unit(*this);

  TeamState& ts = teams[cur];
  // A weapon whose ammo is exactly 0 falls back to weapon 0.
  if (ts.weapon < weapons::COUNT && ts.ammo[ts.weapon] == 0) ts.weapon = 0;  // spent: back to the torpedo
  const double spread = cfg.theme == "vent" ? 12 : 9;
  // Wind is a whole number of tenths; with spread 9 and a draw of 0.8, (0.6 × 9) = 5.4 rounds to
  // 5, giving 0.5.
  wind = round_half_away((2 * draw() - 1) * spread) / 10;

  state = State::Turn;
  charging = false;
  power = 0;
  timer = cfg.turnTime;
  for (Unit& u : units) u.dmg_taken = 0;
  // The snapshot goes out before the local start-of-turn banners and sounds.
  send_snapshot();
  begin_turn_local();
}

void Game::begin_turn_local() {
  const Unit* u = unit_by_id(active_id);
  if (!u) return;
  charging = false;
  power = 0;
  turn_freeze = TURN_FREEZE;
  if (brain) brain->begin_turn();
  view.cam_hold = 0;
  turn_clock = clock;
  const TeamCfg& team = cfg.teams[u->team];
  std::string_view suffix = team.ctrl == Ctrl::Cpu ? " (CPU)" : team.ctrl == Ctrl::Remote ? " (Opponent)" : "";
  tell(fx::Ban{u->name + std::string(suffix) + ": your move", team.color});
  tell(fx::V{std::string(prefix(u->team)) + "_turn", pitch(*u), false});
  tell(call::Hud{});
}

void Game::enter_settle() {
  charging = false;
  calm = 0;
  settle_ticks = 0;
  state = State::Settle;
}

void Game::match_step() {
  switch (state) {
    case State::Place:
      place_step();
      return;
    case State::Settle:
      physics();
      settle_step();
      return;
    case State::Turn:
    case State::Retreat:
      break;
    default:
      return;
  }
  auto playing = [&] { return state == State::Turn || state == State::Retreat; };

  if (state == State::Turn && turn_freeze > 0) {
    turn_freeze -= 1;
    physics();
    return;
  }

  const double before = timer;
  timer -= tuning::TICK_SECONDS;
  // A whole second has passed when the ceiling changes; if timer goes from 5.01 to 4.99, n is 5,
  // giving a tick sound and, for non-CPU teams, the "an_n5" call.
  if (state == State::Turn && std::ceil(timer) != std::ceil(before)) {
    const double n = std::ceil(timer);
    if (n <= 5) fx(fx::Sfx{"tick", 1.0});
    if (cfg.teams[cur].ctrl != Ctrl::Cpu) {
      std::string key;
      // The 30 and 15 second calls are skipped for turns too short for them to be worth saying;
      // the 1 to 5 countdown below overrides either.
      if (n == 30 && cfg.turnTime > 31) key = "an_t30";
      if (n == 15 && cfg.turnTime > 16) key = "an_t15";
      if (n >= 1 && n <= 5) key = "an_n" + std::to_string(int(n));
      if (!key.empty()) fx(fx::V{key, 1.0, true});
    }
  }
  if (timer <= 0 && playing()) enter_settle();

  // Counts units with hp above 0, since units brought to 0 hp are marked dead only later, in
  // settle_step.
  std::set<uint32_t> living;
  for (const Unit& u : units)
    if (!u.dead && u.hp > 0) living.insert(u.team);
  if (living.size() < 2 && playing()) enter_settle();

  const Unit* active = unit_by_id(active_id);
  if (!active || active->dead) {
    if (playing()) enter_settle();
  } else if (playing()) {
    turn_input();
  }
  physics();
  // Settling entered earlier in this tick gets its first settle_step in the same tick.
  if (state == State::Settle) settle_step();
}

void Game::settle_step() {
  bool busy = false;
  for (const Ent& e : ents)
    busy = busy || game::is_proj(e.kind) || e.trig || !e.rest;
  for (const Unit& u : units) busy = busy || (!u.dead && u.placed && !u.ground);
  calm = busy ? 0 : calm + 1;
  settle_ticks += 1;
  if (!(calm > CALM_NEEDED || settle_ticks >= SETTLE_GIVE_UP)) return;

  settle_ticks = 0;
  std::vector<size_t> dying;
  for (size_t i = 0; i < units.size(); ++i)
    if (!units[i].dead && units[i].hp <= 0) dying.push_back(i);
  // Each newly dead unit explodes and leaves a grave; those explosions can move or hurt others, so
  // calm and settle_ticks restart and the next pass re-examines everyone.
  if (!dying.empty()) {
    for (size_t i : dying) {
      Unit& u = units[i];
      u.dead = true;
      u.hp = 0;
      fx(fx::V{std::string(prefix(u.team)) + "_die", pitch(u), true});
      const double x = u.x, y = u.y;
      explode(x, y - 10, 22, 8);
      size_t g = add_ent(EntKind::Grave, x, y - 14, 0, -2.0);
      ents[g].owner = -1;
    }
    calm = 0;
    return;
  }

  std::set<uint32_t> living;
  for (const Unit& u : units)
    if (!u.dead) living.insert(u.team);
  // Two or more surviving teams continue the match; one team wins; none is a draw with winner -1.
  if (living.size() >= 2) {
    next_turn(false);
  } else if (living.size() == 1) {
    finish(int32_t(*living.begin()), true);
  } else {
    finish(-1, true);
  }
}

void Game::finish(int32_t win, bool broadcast) {
  winner = win;
  state = State::Over;
  if (broadcast) send_snapshot();
  if (win >= 0) {
    tell(fx::V{std::string(prefix(uint32_t(win))) + "_win", 1.0, true});
    delayed.push_back({frame + 90, std::string("an_victory")});
  } else {
    tell(fx::V{"an_draw", 1.0, true});
  }
  // Both delayed entries are keyed to frames ahead: the victory call 90 frames on, and the winner
  // 156 frames on.
  delayed.push_back({frame + 156, win});
}

void Game::collect(size_t unit) {
  // The index only advances past kept entities, since erasing shifts the next one into slot i.
  for (size_t i = 0; i < ents.size();) {
    const Ent& e = ents[i];
    const bool crate = game::is_crate(e.kind);
    // Only untriggered crates within 26 px of the unit are taken.
    if (!crate || e.trig || !(std::hypot(e.x - units[unit].x, e.y - units[unit].y) < 26)) {
      ++i;
      continue;
    }
    // The kind is read before the erase, which invalidates e.
    const bool health = e.kind == EntKind::CrateHealth;
    ents.erase(ents.begin() + ptrdiff_t(i));
    Unit& u = units[unit];
    if (health) {
      u.hp += 25;
      fx(fx::Txt{u.x, u.y - 50, "+25", "#7dff8a"});
    } else {
      // Picks a crate weapon uniformly; with 4 such weapons and a draw of 0.6, floor(2.4) selects
      // the third.
      const size_t w = CRATE_WEAPONS[size_t(std::floor(draw() * double(CRATE_WEAPONS.size())))];
      int32_t& count = teams[u.team].ammo[w];
      // A negative count is raised to 1 rather than counted up from below zero.
      count = std::max(count, 0) + 1;
      fx(fx::Ban{u.name + " found: " + std::string(weapons::at(w).name) + "!", std::nullopt});
    }
    fx(fx::Sfx{"pickup", 1.0});
  }
}

bool Game::test_fire(std::string_view weapon, double aim, double pow, double tx, double ty) {
  const size_t w = weapons::widx(weapon);
  auto i = unit_index(active_id);
  if (!i) return false;
  // Values from a script are refused rather than fed into the flight as NaN or infinity.
  if (!std::isfinite(aim) || !std::isfinite(pow)) return false;
  int32_t& count = teams[cur].ammo[w];
  // Ammo is topped up to at least one so the requested weapon can always fire.
  if (count < 1) count = 1;
  teams[cur].weapon = uint32_t(w);
  units[*i].aim = aim;
  power = pow;
  fire(*i, tx, ty);
  return true;
}

void Game::next_placer() {
  // The queue front is read, not removed.
  if (place_queue.empty()) return;
  const Unit* u = unit_by_id(place_queue.front());
  if (!u) return;
  place_delay = CPU_PLACE_DELAY;
  active_id = u->id;
  cur = u->team;
  const TeamCfg& team = cfg.teams[cur];
  tell(fx::Ban{u->name + (team.ctrl == Ctrl::Human ? ": click to place" : ": placing"), team.color});
  tell(call::Hud{});
}

std::optional<double> Game::place_spot(double x, double y) const {
  // Rejects points outside the placement bounds or inside rock.
  if (!(x >= 20 && x <= 2780 && y >= 30) || terrain->solid(x, y)) return std::nullopt;
  const double limit = water_y - 30;
  if (!(y < limit)) return std::nullopt;
  std::optional<double> landing;
  // Scans down to the first open cell with rock beneath it; from (500, 100) with rock first at
  // 140, landing is 139.
  while (y < limit) {
    if (terrain->solid(x, y + 1)) {
      landing = y;
      break;
    }
    y += 1;
  }
  if (!landing) return std::nullopt;
  // The unit needs 24 open cells above its feet.
  for (int k = 1; k <= 24; ++k)
    if (terrain->solid(x, *landing - k)) return std::nullopt;
  return landing;
}

void Game::place_step() {
  if (!place_queue.empty() && cfg.teams[cur].ctrl == Ctrl::Cpu) {
    place_delay -= 1;
    // After the delay runs out, a placement at the CPU unit's own position is requested, 4 px
    // above its feet.
    if (place_delay <= 0)
      if (const Unit* u = unit_by_id(active_id)) fx(fx::Place{u->id, u->x, u->y - 4});
  }
  if (place_queue.empty()) {
    const bool landed =
        std::all_of(units.begin(), units.end(), [](const Unit& u) { return u.dead || u.ground; });
    // settle_ticks doubles as the landing wait counter and is zeroed before the first turn.
    if (landed || settle_ticks > LANDING_WAIT) {
      view.user_zoom = 1.0;
      settle_ticks = 0;
      next_turn(true);
    } else {
      settle_ticks += 1;
    }
  }
  // The turn may have begun above; its first tick is frozen anyway.
  physics();
}
