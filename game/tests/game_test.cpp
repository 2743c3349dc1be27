/*
 * Tests for building a match from its configuration text and for what the match reports and does
 * before any turn is played. They check starting ammunition rules, the shared id counter for units
 * and entities, the opening values, spawning distances and the fallback spot, and reader error
 * messages. The HUD and debug JSON reports are parsed back and read field by field. The tick tests
 * cover frame and clock counting, delayed calls and easing of drawn positions, and the hook tests
 * check bounds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "util/json.hpp"

namespace {

// The catalogue index of a weapon id, used to look up entries in an ammo array.
size_t index_of(std::string_view id) { return weapons::widx(id); }

// A team configuration with default fields except its ammunition object, which may be absent.
TeamCfg team_with(std::optional<std::vector<std::pair<std::string, int32_t>>> ammo) {
  TeamCfg t;
  t.ammo = std::move(ammo);
  return t;
}

}  // namespace

// -1 marks the weapons an ammunition object cannot change: "torpedo": 0 still gives -1. An object
// gives 0 to every limited weapon it leaves out, takes the counts it names, and ignores unknown
// ids such as "bogus". Without an object, versus and story have different default counts.
TEST(StartingAmmo, FollowsTheRulesForVersusStoryAndAmmoObjects) {
  struct Case {
    const char* label;
    TeamCfg team;
    bool story;
    std::vector<std::pair<const char*, int32_t>> expect;
  } cases[] = {
      {"versus default", team_with(std::nullopt), false,
       {{"torpedo", -1}, {"jelly", 3}, {"puffer", 1}, {"mine", 2}, {"coral", 3}, {"skip", -1}}},
      {"story default", team_with(std::nullopt), true,
       {{"torpedo", -1}, {"urchin", -1}, {"jelly", 3}, {"anchor", 1}, {"mine", 2}, {"inkjet", 2},
        {"puffer", 0}, {"nuke", 0}, {"coral", 0}, {"crabs", 0}, {"slap", -1}}},
      {"empty object", team_with(std::vector<std::pair<std::string, int32_t>>{}), false,
       {{"torpedo", -1}, {"harpoon", -1}, {"slap", -1}, {"skip", -1}, {"urchin", -1}, {"jelly", 0}, {"nuke", 0}}},
      {"object overrides only limited weapons",
       team_with(std::vector<std::pair<std::string, int32_t>>{{"torpedo", 0}, {"nuke", 4}, {"bogus", 9}}), true,
       {{"torpedo", -1}, {"nuke", 4}, {"jelly", 0}, {"anchor", 0}}},
  };
  for (const Case& c : cases) {
    auto ammo = starting_ammo(c.team, c.story);
    // The label and weapon id name the failing entry.
    for (auto [id, n] : c.expect) EXPECT_EQ(ammo[index_of(id)], n) << c.label << ": " << id;
  }
}

// Units take ids 1–6, then the three spawned mines take 7–9. `add_ent` returns the entity's index
// (3) while its id continues the counter at 10.
TEST(Construction, NumbersUnitsThenMinesFromOneCounter) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g) << bench.error;
  ASSERT_EQ(g->units.size(), 6u);
  ASSERT_EQ(g->ents.size(), 3u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(g->units[i].id, i + 1);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g->ents[i].id, 7 + i);
    EXPECT_EQ(game::kind_name(g->ents[i].kind), "mine");
    EXPECT_EQ(g->ents[i].owner, 0);
  }
  EXPECT_EQ(g->add_ent(EntKind::Crab, 1, 2, 0, 0), 3u);
  EXPECT_EQ(g->ents[3].id, 10u);
  EXPECT_EQ(g->ents[3].owner, 0);
  EXPECT_EQ(g->units[3].team, 1u);
}

TEST(Construction, FixedOpeningValues) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->state, State::Wait);
  EXPECT_EQ(g->water_y, 1230);
  EXPECT_EQ(g->view.cam_x, 1400);
  // The camera's opening y is checked as the exact double the computation yields, not rounded.
  EXPECT_EQ(g->view.cam_y, 715.0000000000001);
  EXPECT_EQ(g->fuse, 3.0);
  EXPECT_EQ(g->winner, -2);
  EXPECT_EQ(g->view.motes.size(), 60u);
  // The fixed random source gives 0.5, so each mote's opening speed is -0.3 - 0.6 × 0.5 = -0.6.
  EXPECT_EQ(g->view.motes[0].vy, -0.3 - 0.6 * 0.5);
  for (const Unit& u : g->units) {
    EXPECT_EQ(u.aim, 0.5);
    // Every unit starts facing the middle of the map at x = 1400.
    EXPECT_EQ(u.face, u.x < 1400 ? 1 : -1);
    EXPECT_TRUE(u.placed);
    EXPECT_EQ(u.rx, u.x);
    EXPECT_EQ(u.hp, 100);
  }
}

// The random stream starts at seed × 7 + 3. Fractions are truncated (12.9 acts as 12), a negative
// seed acts as 0, and 4294967308 = 2³² + 12 wraps to 12, all giving 87 or 3.
TEST(Construction, SeedAndWaterConversions) {
  struct Case {
    const char* seed;
    uint32_t rnd_start;  // before any spawn draw: seed * 7 + 3
  } cases[] = {{"0", 3}, {"12", 87}, {"12.9", 87}, {"-5", 3}, {"4294967308", 87}};
  for (const Case& c : cases) {
    Bench bench;
    std::string text = versus_config();
    // The replaced length of 9 is the length of `"seed":12`. The two size edits hit the first
    // remaining `"size":3` each time, so both teams end up empty.
    text.replace(text.find("\"seed\":12"), 9, std::string("\"seed\":") + c.seed);
    // No units and no mines: the stream is untouched after construction.
    text.replace(text.find("\"size\":3"), 8, "\"size\":0");
    text.replace(text.find("\"size\":3"), 8, "\"size\":0");
    text.replace(text.find("\"mines\":3"), 9, "\"mines\":0");
    auto g = bench.make(text);
    ASSERT_TRUE(g) << bench.error;
    EXPECT_EQ(g->rnd, c.rnd_start) << c.seed;
  }
  // Map water levels and the resulting line: 2 gives 880, 0.5 gives 1055, and -1 gives the default
  // 1230.
  for (auto [water, line] : {std::pair{"2", 880.0}, {"-1", 1230.0}, {"0.5", 1055.0}}) {
    Bench bench;
    auto g = bench.make(versus_config(std::string(",\"map\":{\"water\":") + water + "}"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->water_y, line) << water;
  }
}

TEST(Construction, BossTakesTheFirstSlotAndTheNameIndexCountsIt) {
  Bench bench;
  std::string text = versus_config();
  // 21 is the length of the names array text being replaced. The boss is added and one name
  // removed, so two names serve the two remaining slots.
  text.replace(text.find("\"names\":[\"A\",\"B\",\"C\"]"), 21, "\"boss\":true,\"names\":[\"A\",\"B\"]");
  auto g = bench.make(text);
  ASSERT_TRUE(g) << bench.error;
  EXPECT_EQ(g->units[0].name, "Baron Von Clawsworth");
  EXPECT_EQ(g->units[0].hp, 250);
  EXPECT_EQ(g->units[0].max_hp, 250);
  EXPECT_TRUE(g->units[0].boss);
  // After the boss in slot 0, slot 1 gets "B" and slot 2 gets "A".
  EXPECT_EQ(g->units[1].name, "B");
  EXPECT_EQ(g->units[2].name, "A");
  EXPECT_EQ(g->units[2].hp, 100);
}

TEST(Construction, UnitsAndMinesKeepTheirDistance) {
  Bench bench;
  std::string text = versus_config();
  text.replace(text.find("\"mines\":3"), 9, "\"mines\":8");
  auto g = bench.make(text);
  ASSERT_TRUE(g);
  // Units spawn at least 70 apart. Mines are at least 50 from every unit and from each other.
  for (size_t i = 0; i < g->units.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_GE(std::hypot(g->units[i].x - g->units[j].x, g->units[i].y - g->units[j].y), 70);
  for (size_t i = 0; i < g->ents.size(); ++i) {
    for (const Unit& u : g->units) EXPECT_GE(std::hypot(g->ents[i].x - u.x, g->ents[i].y - u.y), 50);
    for (size_t j = 0; j < i; ++j)
      EXPECT_GE(std::hypot(g->ents[i].x - g->ents[j].x, g->ents[i].y - g->ents[j].y), 50);
  }
  // Each unit stands on ground: its own point is open water and the point just below is rock.
  for (const Unit& u : g->units) {
    EXPECT_FALSE(g->terrain->solid(u.x, u.y));
    EXPECT_TRUE(g->terrain->solid(u.x, u.y + 1));
  }
}

// With no ground anywhere, every unit and mine spawns at (1400, 100).
TEST(Construction, NoGroundMeansTheFallbackSpot) {
  Bench bench;
  // One huge erasing stroke leaves a map of open water.
  auto g = bench.make(versus_config(",\"map\":{\"strokes\":[[1400,650,4000,0]]}"));
  ASSERT_TRUE(g) << bench.error;
  for (const Unit& u : g->units) {
    EXPECT_EQ(u.x, 1400);
    EXPECT_EQ(u.y, 100);
  }
  for (const Ent& e : g->ents) {
    EXPECT_EQ(e.x, 1400);
    EXPECT_EQ(e.y, 100);
  }
}

TEST(Construction, PlacementLeavesUnitsUnplaced) {
  Bench bench;
  auto g = bench.make(versus_config(",\"placement\":true"));
  ASSERT_TRUE(g);
  for (const Unit& u : g->units) EXPECT_FALSE(u.placed);
}

// A config of "{}" fails on the first required field, and a broken manifest fails in the JSON
// reader, whose message is passed on from its start.
TEST(Construction, BadTextGivesTheReadersMessage) {
  Bench bench;
  EXPECT_FALSE(bench.make("{}"));
  EXPECT_EQ(bench.error, "missing field `seed` at line 1 column 2");
  EXPECT_FALSE(bench.make(versus_config(), "{\"a\":"));
  EXPECT_EQ(bench.error.rfind("EOF while parsing a value", 0), 0u) << bench.error;
}

TEST(Reports, HudBeforeTheStart) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  auto hud = json::parse(g->hud());
  ASSERT_TRUE(hud.ok());
  const json::Value& h = hud.value();
  EXPECT_EQ(h.find("state")->str, "wait");
  EXPECT_EQ(h.find("unit")->str, "");
  // Before the start the timer is written as the integer 0, not a float.
  EXPECT_EQ(h.find("timer")->kind, json::Kind::Int);
  EXPECT_EQ(h.find("timer")->u, 0u);
  EXPECT_FALSE(h.find("human")->b);
  const auto& teams = h.find("teams")->items;
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_TRUE(teams[0].find("cur")->b);
  EXPECT_FALSE(teams[1].find("cur")->b);
  EXPECT_EQ(teams[0].find("hp")->u, 300u);
  EXPECT_EQ(teams[0].find("max")->u, 300u);
  EXPECT_EQ(h.find("ammo")->members.size(), 18u);
  EXPECT_EQ(h.find("weapon")->find("id")->str, "torpedo");
  // Keys in alphabetical order.
  std::vector<std::string> keys;
  for (const auto& m : h.members) keys.push_back(m.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"ammo", "color", "fuse", "human", "state", "teams", "timer", "unit",
                                            "weapon", "wind"}));
}

TEST(Reports, HudTimerAndTeamSums) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  struct Case {
    double timer;
    uint64_t shown;
  } cases[] = {{45, 45}, {0.2, 1}, {0, 0}, {-3, 0}, {std::nan(""), 0}, {44.01, 45}};
  for (const Case& c : cases) {
    g->timer = c.timer;
    auto hud = json::parse(g->hud());
    EXPECT_EQ(hud.value().find("timer")->u, c.shown) << c.timer;
  }
  // A team's hp adds up only living units, with no cap at the maximum: 140 + 100 + 100 = 340. Team
  // 1 shows 0 even though two of its dead units keep hp 100, while "max" stays 300 for both teams.
  g->units[3].hp = 0;
  g->units[3].dead = true;
  g->units[4].dead = true;
  g->units[5].dead = true;
  g->units[0].hp = 140;  // healed past the maximum
  auto hud = json::parse(g->hud());
  const auto& teams = hud.value().find("teams")->items;
  EXPECT_EQ(teams[0].find("hp")->u, 340u);
  EXPECT_EQ(teams[0].find("max")->u, 300u);
  EXPECT_EQ(teams[1].find("hp")->u, 0u);
  EXPECT_EQ(teams[1].find("max")->u, 300u);
}

TEST(Reports, HudWeaponKeepsTheCatalogueCount) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  g->teams[0].weapon = weapons::widx("jelly");
  g->teams[0].ammo[weapons::widx("jelly")] = 1;
  auto hud = json::parse(g->hud());
  // The weapon entry shows the catalogue count of 3, while the ammo map shows the team's remaining
  // 1.
  EXPECT_EQ(hud.value().find("weapon")->find("ammo")->u, 3u);
  EXPECT_EQ(hud.value().find("ammo")->find("jelly")->u, 1u);
}

TEST(Reports, DebugBeforeTheStart) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->debug(),
            R"({"active":null,"auth":true,"cur":0,"ents":3,"hp":[100,100,100,100,100,100],"state":"wait","turnCount":0,"weapon":"torpedo"})");
  // With active_id 2, "active" becomes an object describing units[1], since ids start at 1.
  g->active_id = 2;
  auto d = json::parse(g->debug());
  const json::Value* active = d.value().find("active");
  ASSERT_EQ(active->kind, json::Kind::Object);
  EXPECT_EQ(active->find("aim")->num, 0.5);
  EXPECT_EQ(active->find("x")->num, g->units[1].x);
}

TEST(Reports, AuthIsFalseOnlyWhileMirroringARemoteTurn) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->auth());
  // Team 0 is the current team, so making its control remote removes authority. Going offline
  // restores it.
  g->set_ctrl(0, "remote");
  EXPECT_FALSE(g->auth());
  g->set_ctrl(7, "human");  // past the end: nothing
  g->cfg.online = false;
  EXPECT_TRUE(g->auth());
}

TEST(Tick, CountsFramesAndClocksAndAsksForTheHudEverySixthTick) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  // Twelve unpaused ticks advance frame and clock together and ask the host for the HUD twice.
  for (int i = 0; i < 12; ++i) g->tick();
  EXPECT_EQ(g->frame, 12u);
  EXPECT_EQ(g->clock, 12u);
  EXPECT_EQ(bench.host.huds, 2);
  // While paused the frame still counts, but the clock and the HUD requests stop.
  g->paused = true;
  for (int i = 0; i < 12; ++i) g->tick();
  EXPECT_EQ(g->frame, 24u);
  EXPECT_EQ(g->clock, 12u);
  EXPECT_EQ(bench.host.huds, 2);
}

TEST(Tick, DelayedCallsRunInQueueOrderWhenDueEvenWhilePaused) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  // Each entry is a delay in ticks and a payload: an integer ends the match for that winner, and a
  // string plays a forced voice.
  g->delayed.push_back({3, std::string("an_victory")});
  g->delayed.push_back({2, int32_t(1)});
  g->delayed.push_back({3, std::string("sq_win")});
  g->paused = true;
  // Nothing is due after one tick. The delay-2 entry fires on the second tick, and both delay-3
  // entries fire on the third in the order queued.
  g->tick();
  EXPECT_TRUE(bench.host.calls.empty());
  g->tick();
  EXPECT_EQ(bench.host.calls, (std::vector<std::string>{"over:1"}));
  g->tick();
  EXPECT_EQ(bench.host.calls, (std::vector<std::string>{"over:1", "voice:an_victory!", "voice:sq_win!"}));
  EXPECT_TRUE(g->delayed.empty());
}

TEST(Tick, WaitingEngineEasesDrawnPositionsAndAgesEntities) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  g->units[0].rx = g->units[0].x - 10;
  g->tick();
  // The drawn position closes 40% of its gap each tick: a 10 gap becomes 6.
  EXPECT_DOUBLE_EQ(g->units[0].rx, g->units[0].x - 6);
  EXPECT_EQ(g->ents[0].age, 1);
  // The animation and blind counters each count down by one per tick.
  g->units[0].anim = 2;
  g->view.blind = 1;
  g->tick();
  EXPECT_EQ(g->units[0].anim, 1);
  EXPECT_EQ(g->view.blind, 0);
}

// An index past the last unit is ignored and adds no unit.
TEST(Hooks, SetHpIgnoresIndicesPastTheEnd) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  g->set_hp(5, 7);
  g->set_hp(6, 9);
  EXPECT_EQ(g->units[5].hp, 7);
  EXPECT_EQ(g->units.size(), 6u);
}
