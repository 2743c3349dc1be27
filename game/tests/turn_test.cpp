/*
 * Exercises the game's turn cycle through the Bench fixture: starting, the countdown, hand-overs,
 * sudden death, crate drops and pickups, settling, wins and draws, and unit placement. Most tests
 * build a game from flat_config and call flatten before start, so terrain and unit positions are
 * known. They then drive the game by ticking or by calling next_turn, enter_settle, collect and
 * place_spot directly. Each check reads game fields or the host's recorded call strings. Clock
 * caps on the open-ended loops keep a stuck state machine from hanging the suite.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixtures.hpp"
#include "util/rng.hpp"

namespace {

// A flat seabed at y = 900 across the whole map, nothing else.
std::string flat_config(const std::string& extra = "") {
  // The extra text is concatenated right after the map object inside the config, so it must begin
  // with a comma.
  return versus_config(",\"map\":{\"strokes\":[[1400,650,4000,0]]}" + extra);
}

// Clears the grid and makes every row from surface down solid. Unit i stands one pixel above it at
// x = 200 + 300·i (unit 2: x 800, y 899). The unit is grounded and every entity is dropped.
void flatten(Game& g, int surface = 900) {
  auto& grid = g.terrain->edit_grid();
  std::fill(grid.begin(), grid.end(), 0);
  for (int y = surface; y < terrain::H; ++y)
    for (int x = 0; x < terrain::W; ++x) grid[size_t(y) * terrain::W + x] = 1;
  for (size_t i = 0; i < g.units.size(); ++i) {
    g.units[i].x = g.units[i].rx = 200 + 300.0 * double(i);
    g.units[i].y = g.units[i].ry = surface - 1;
    g.units[i].ground = true;
  }
  g.ents.clear();
}

// Counts exact matches only; a call with extra text does not count.
size_t count(const std::vector<std::string>& calls, std::string_view what) {
  return size_t(std::count(calls.begin(), calls.end(), std::string(what)));
}

void run(Game& g, int ticks) {
  for (int i = 0; i < ticks; ++i) g.tick();
}

}  // namespace

// After start, team 0's first unit (id 1) has the turn at 45. The wind is a whole number of tenths
// within ±0.9. The timer holds through 90 ticks and first drops on the 91st.
TEST(Turns, StartGivesTeamZeroItsFirstUnitWithAFrozenTimer) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  EXPECT_EQ(g->state, State::Turn);
  EXPECT_EQ(g->cur, 0u);
  EXPECT_EQ(g->active_id, 1u);
  EXPECT_EQ(g->timer, 45);
  EXPECT_EQ(g->turn_count, 0);
  EXPECT_EQ(bench.host.calls.front(), "banner:A (CPU): your move|#ff5fb0");
  EXPECT_EQ(bench.host.calls.at(1), "voice:sq_turn");
  // A zero fractional part of wind·10 means the wind lies on a 0.1 step.
  EXPECT_EQ(std::fmod(g->wind * 10, 1.0), 0.0);
  EXPECT_LE(std::abs(g->wind), 0.9);
  run(*g, 90);
  EXPECT_EQ(g->timer, 45);  // the freeze
  run(*g, 1);
  EXPECT_LT(g->timer, 45);
}

// A human hears t30 only when the turn is long enough for it, and t15 plus 5 to 1 in both cases.
// The computer hears no voices, yet all three cases play six tick sounds.
TEST(Turns, CountdownVoicesAndTicks) {
  struct Case {
    const char* ctrl;
    double turn_time;
    std::vector<std::string> voices;
    size_t ticks;
  } cases[] = {
      {"human", 30, {"voice:an_t15!", "voice:an_n5!", "voice:an_n4!", "voice:an_n3!", "voice:an_n2!", "voice:an_n1!"}, 6},
      {"human", 45, {"voice:an_t30!", "voice:an_t15!", "voice:an_n5!", "voice:an_n4!", "voice:an_n3!", "voice:an_n2!", "voice:an_n1!"}, 6},
      {"cpu", 30, {}, 6},
  };
  for (const Case& c : cases) {
    Bench bench;
    std::string text = flat_config();
    // 13 is the length of "turnTime":45 with its quotes, so exactly that key and value are
    // replaced.
    text.replace(text.find("\"turnTime\":45"), 13, "\"turnTime\":" + std::to_string(int(c.turn_time)));
    // 12 is the length of "ctrl":"cpu". Stepping 8 moves past the key, so a replacement is never
    // found again, even when it is identical.
    for (size_t at = 0; (at = text.find("\"ctrl\":\"cpu\"", at)) != std::string::npos; at += 8)
      text.replace(at, 12, std::string("\"ctrl\":\"") + c.ctrl + "\"");
    auto g = bench.make(text);
    ASSERT_TRUE(g) << bench.error;
    flatten(*g);
    g->start();
    // Without ammunition the computer cannot shoot, so its turn runs out on the timer.
    g->teams[0].ammo.fill(0);
    bench.host.calls.clear();
    while (g->state == State::Turn && g->clock < 10000) g->tick();
    std::vector<std::string> voices;
    for (const auto& call : bench.host.calls)
      if (call.rfind("voice:an_", 0) == 0) voices.push_back(call);
    EXPECT_EQ(voices, c.voices) << c.ctrl << " " << c.turn_time;
    // The tick sound is counted over every call, not only the voice calls.
    EXPECT_EQ(count(bench.host.calls, "sfx:tick"), c.ticks) << c.ctrl;
    // A turn that ends on the timer leads into Settle.
    EXPECT_EQ(g->state, State::Settle);
  }
}

// From hand-over 7·teams on, sudden_said holds and the water rises 22 per hand-over. With 2 teams,
// hand-over 14 lifts it 22 and 15 lifts it 44. The announcement is still made only once.
TEST(Turns, SuddenDeathAfterSevenRoundsPerTeam) {
  for (size_t teams : {2u, 3u}) {
    Bench bench;
    std::string text = flat_config();
    if (teams == 3) {
      // The marker is the end of the teams array, so the third team is appended as its last
      // element.
      auto at = text.find("],\"mines\"");
      text.insert(at, R"(,{"name":"Third","color":"#0f0","hue":140,"kind":"squid","ctrl":"cpu","size":1,"hp":100,"names":["Z"]})");
    }
    auto g = bench.make(text);
    ASSERT_TRUE(g) << bench.error;
    flatten(*g);
    g->start();
    const double water = g->water_y;
    for (int32_t handover = 1; handover <= int32_t(7 * teams) + 1; ++handover) {
      // A false argument is passed on every hand-over in these tests.
      g->next_turn(false);
      EXPECT_EQ(g->turn_count, handover);
      bool sudden = handover >= int32_t(7 * teams);
      EXPECT_EQ(g->sudden_said, sudden) << teams << " teams, hand-over " << handover;
      EXPECT_EQ(g->water_y, water - 22 * std::max(0, handover - int32_t(7 * teams) + 1));
    }
    EXPECT_EQ(count(bench.host.calls, "voice:an_sudden!"), 1u);
    EXPECT_EQ(count(bench.host.calls, "banner:SUDDEN DEATH! The brine is rising!|#ff7a2a"), 1u);
  }
}

// Units 3–5 form team 1 and units 6–7 team 2. Hand-over skips the dead team and dead units, and a
// team's living units take turns in order.
TEST(Turns, HandOverSkipsDeadTeamsAndDeadUnits) {
  Bench bench;
  std::string text = flat_config();
  auto at = text.find("],\"mines\"");
  text.insert(at, R"(,{"name":"Third","color":"#0f0","hue":140,"kind":"squid","ctrl":"cpu","size":2,"hp":100,"names":["Y","Z"]})");
  auto g = bench.make(text);
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  for (int i = 3; i < 6; ++i) g->units[i].dead = true;  // team 1 is gone
  g->units[7].dead = true;                                // Z of team 2
  g->next_turn(false);
  EXPECT_EQ(g->cur, 2u);
  // Team 1 is skipped entirely, so team 2's first unit follows team 0.
  EXPECT_EQ(g->active_id, g->units[6].id);
  g->next_turn(false);
  EXPECT_EQ(g->cur, 0u);
  // Team 0 moves on to its second unit, since units[0] had the previous turn.
  EXPECT_EQ(g->active_id, g->units[1].id);
  g->next_turn(false);
  EXPECT_EQ(g->active_id, g->units[6].id);  // the only living unit, every time
}

// Draws on a copy of g->rnd in the order the game must. If the first draw is under 0.35, a crate
// drops at x = 150 + 2500·draw; a second draw of 0.4 gives x 1150. The third draw picks health
// below 0.5. The crate drops at y −30 with no owner.
TEST(Turns, CrateDropsUseTheMatchStream) {
  // Replays the stream: one draw decides the drop, two more place and choose the crate.
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  for (int i = 0; i < 40; ++i) {
    uint32_t state = g->rnd;
    double chance = util::mulberry32(state);
    std::optional<std::pair<double, std::string>> crate;
    if (chance < 0.35) {
      double x = 150 + 2500 * util::mulberry32(state);
      crate = {x, util::mulberry32(state) < 0.5 ? "crate_health" : "crate_weapon"};
    }
    size_t before = g->ents.size();
    g->next_turn(false);
    if (crate) {
      ASSERT_EQ(g->ents.size(), before + 1);
      EXPECT_EQ(g->ents.back().x, crate->first);
      EXPECT_EQ(g->ents.back().y, -30);
      EXPECT_EQ(game::kind_name(g->ents.back().kind), crate->second);
      EXPECT_EQ(g->ents.back().owner, -1);
    } else {
      EXPECT_EQ(g->ents.size(), before);
    }
  }
}

// Four crates lie near unit 0 and exactly two are taken: the health crate at +25, and one weapon
// crate. The two remaining entities and the single weapon banner show this.
TEST(Turns, CollectingCrates) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  Unit& u = g->units[0];
  g->add_ent(EntKind::CrateHealth, u.x + 25, u.y, 0, 0);
  g->add_ent(EntKind::CrateHealth, u.x + 26, u.y, 0, 0);  // not under 26
  size_t trig = g->add_ent(EntKind::CrateWeapon, u.x, u.y, 0, 0);
  g->ents[trig].trig = true;
  g->add_ent(EntKind::CrateWeapon, u.x - 3, u.y, 0, 0);
  // Every ammo slot starts at −1, so the picked weapon's count shows the pickup formula.
  g->teams[0].ammo.fill(-1);
  uint32_t state = g->rnd;
  // The first draw times four picks the weapon; a draw of 0.6 gives index 2, "mine".
  std::string_view expect = std::array{"jelly", "anchor", "mine", "inkjet"}[size_t(util::mulberry32(state) * 4)];
  g->teams[0].ammo[weapons::widx(expect)] = -1;
  g->collect(0);
  EXPECT_EQ(u.hp, 125);
  EXPECT_EQ(g->ents.size(), 2u);
  EXPECT_EQ(g->teams[0].ammo[weapons::widx(expect)], 1);  // max(-1, 0) + 1
  EXPECT_EQ(count(bench.host.calls, "sfx:pickup"), 2u);
  EXPECT_EQ(count(bench.host.calls, "banner:A found: " + std::string(weapons::at(weapons::widx(expect)).name) + "!"), 1u);
  auto hud = json::parse(g->hud());
  // Team hp is the sum of its units: 125 plus two units at 100 gives 325.
  EXPECT_EQ(hud.value().find("teams")->items[0].find("hp")->u, 325u);  // above the maximum
}

// Units at zero hp are not yet dead. Both die together once the calm passes 90 ticks, each leaving
// a grave. The turn then goes to team 1's only survivor, units[5].
TEST(Turns, SettleResolvesDeathsThenHandsOver) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  // Clearing the freeze keeps the start's 90-tick hold out of the timings below.
  g->turn_freeze = 0;
  g->units[3].hp = 0;
  g->units[4].hp = 0;
  g->enter_settle();
  run(*g, 91);
  EXPECT_EQ(g->state, State::Settle);
  g->tick();  // calm passes 90: both die in the same resolution
  EXPECT_TRUE(g->units[3].dead);
  EXPECT_TRUE(g->units[4].dead);
  EXPECT_EQ(count(bench.host.calls, "voice:lb_die!"), 2u);
  EXPECT_EQ(std::count_if(g->ents.begin(), g->ents.end(), [](const Ent& e) { return game::kind_name(e.kind) == "grave"; }), 2);
  while (g->state == State::Settle && g->clock < 5000) g->tick();
  EXPECT_EQ(g->state, State::Turn);
  EXPECT_EQ(g->cur, 1u);
  EXPECT_EQ(g->active_id, g->units[5].id);
}

// A world that never calms is still forced out of Settle on tick 901.
TEST(Turns, SettleGivesUpAfter901Ticks) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  g->turn_freeze = 0;
  // A whirl keeps the world busy for good.
  size_t w = g->add_ent(EntKind::Whirl, 1400, 300, 0, 0);
  // With an enormous fuse the whirl stays in the world for the whole test.
  g->ents[w].rest = true;
  g->ents[w].fuse = 1e9;
  g->enter_settle();
  run(*g, 900);
  EXPECT_EQ(g->state, State::Settle);
  g->tick();
  EXPECT_EQ(g->state, State::Turn);
}

// When team 1 is wiped out, team 0 wins and sq_win plays at once. an_victory plays exactly 90
// ticks later, and the host's game-over call comes once, 156 frames after the end, even while
// paused.
TEST(Turns, LastTeamStandingWinsWithDelayedCalls) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  for (int i = 3; i < 6; ++i) g->units[i].hp = 0;
  g->turn_freeze = 0;
  while (g->state != State::Over && g->clock < 5000) g->tick();
  ASSERT_EQ(g->state, State::Over);
  EXPECT_EQ(g->winner, 0);
  uint64_t end = g->frame;
  EXPECT_EQ(count(bench.host.calls, "voice:sq_win!"), 1u);
  run(*g, 89);
  EXPECT_EQ(count(bench.host.calls, "voice:an_victory!"), 0u);
  run(*g, 1);
  EXPECT_EQ(count(bench.host.calls, "voice:an_victory!"), 1u);
  // Pausing does not stop delayed calls; the host's game-over call still arrives.
  g->paused = true;  // delayed calls still run
  while (g->frame < end + 156) g->tick();
  EXPECT_EQ(bench.host.overs, (std::vector<int32_t>{0}));
  run(*g, 300);
  EXPECT_EQ(bench.host.overs.size(), 1u);
}

// With no survivors, winner is −1 and the host is told −1 within 160 ticks.
TEST(Turns, EverybodyDeadIsADraw) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  g->start();
  for (Unit& u : g->units) u.hp = 0;
  g->turn_freeze = 0;
  while (g->state != State::Over && g->clock < 5000) g->tick();
  EXPECT_EQ(g->winner, -1);
  EXPECT_EQ(count(bench.host.calls, "voice:an_draw!"), 1u);
  run(*g, 160);
  EXPECT_EQ(bench.host.overs, (std::vector<int32_t>{-1}));
}

// With a single team, the game moves to Settle as soon as the 90-tick freeze ends and then reaches
// Over with that team as winner.
TEST(Turns, ASingleTeamWinsAfterItsFirstFreeze) {
  Bench bench;
  auto g = bench.make(
      R"({"seed":3,"theme":"reef","teams":[{"name":"Solo","color":"#fff","hue":0,"kind":"squid","ctrl":"human","size":2,"hp":100,"names":["S"]}],"mines":0,"turnTime":45})");
  ASSERT_TRUE(g) << bench.error;
  g->start();
  run(*g, 90);
  EXPECT_EQ(g->state, State::Turn);
  g->tick();
  EXPECT_EQ(g->state, State::Settle);
  while (g->state != State::Over && g->clock < 5000) g->tick();
  EXPECT_EQ(g->winner, 0);
}

// Team sizes become 3 and 1. The placement queue alternates teams until the smaller one runs out:
// 1, 4, 2, 3. The computer places its unit on the 35th tick, and the next id in the queue becomes
// active.
TEST(Placement, QueueInterleavesTeamsAndTheComputerPlacesAfter35Ticks) {
  Bench bench;
  std::string text = flat_config(",\"placement\":true");
  // Replacing the first "size":3 with itself leaves the text unchanged; only the last one is
  // changed.
  text.replace(text.find("\"size\":3"), 8, "\"size\":3");
  text.replace(text.rfind("\"size\":3"), 8, "\"size\":1");
  auto g = bench.make(text);
  ASSERT_TRUE(g);
  flatten(*g);
  for (Unit& u : g->units) u.placed = false;
  g->start();
  EXPECT_EQ(g->place_queue, (std::vector<uint32_t>{1, 4, 2, 3}));
  EXPECT_EQ(g->state, State::Place);
  EXPECT_EQ(g->view.user_zoom, 0.5);
  EXPECT_EQ(bench.host.calls.front(), "voice:an_place!");
  run(*g, 34);
  EXPECT_FALSE(g->units[0].placed);
  g->tick();
  EXPECT_TRUE(g->units[0].placed);
  EXPECT_EQ(g->active_id, 4u);
}

// place_spot returns the y a unit would land on, or nullopt. A ledge in row 500 covers x
// 1000–1099, and a roof in row 480 covers x 1050–1099.
TEST(Placement, SpotRules) {
  Bench bench;
  auto g = bench.make(flat_config());
  ASSERT_TRUE(g);
  flatten(*g);
  auto& grid = g->terrain->edit_grid();
  // A ledge at y = 500 from x = 1000 to 1100, with a low roof over part of it.
  for (int x = 1000; x < 1100; ++x) grid[size_t(500) * terrain::W + x] = 1;
  for (int x = 1050; x < 1100; ++x) grid[size_t(480) * terrain::W + x] = 1;
  struct Case {
    double x, y;
    std::optional<double> landing;
  } cases[] = {
      {600, 400, 899},   // open water above the seabed
      {1020, 300, 499},  // above the ledge: lands on it
      {1070, 490, std::nullopt},  // under the roof: too little head room
      {600, 950, std::nullopt},   // inside rock
      {19, 400, std::nullopt},    {2781, 400, std::nullopt}, {600, 29, std::nullopt},
  };
  // Clicks in rock, near the side edges or near the top all give nullopt.
  for (const Case& c : cases) EXPECT_EQ(g->place_spot(c.x, c.y), c.landing) << c.x << "," << c.y;
  // No ground above the water limit below the click.
  std::fill(grid.begin(), grid.end(), 0);
  EXPECT_EQ(g->place_spot(600, 400), std::nullopt);
}
