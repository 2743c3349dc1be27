#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "fixtures.hpp"

namespace {

// An empty seabed with two units: the computer's squid (unit 0, team 0) and one enemy
// (unit 3, team 1). Everyone else is gone, every limited weapon is spent, the current is
// still, so each test lays down only the rock, ammunition and units it is about.
struct Field {
  Bench bench;
  std::unique_ptr<Game> g;
  size_t me = 0, foe = 0;

  explicit Field(bool story = false) {
    std::string extra = EMPTY_SEA;
    if (story) extra += R"(,"story":true)";
    g = bench.make(versus_config(extra));
    if (!g) return;
    g->ents.clear();
    g->water_y = 1200;
    g->wind = 0;
    for (TeamState& t : g->teams)
      for (size_t w = 0; w < weapons::COUNT; ++w)
        if (t.ammo[w] > 0) t.ammo[w] = 0;
    for (size_t i = 0; i < g->units.size(); ++i) {
      g->units[i].dead = true;
      if (g->units[i].team == 1 && foe == 0) foe = i;
    }
    g->units[me].dead = false;
    g->units[foe].dead = false;
    g->units[me].hp = g->units[foe].hp = 100;
    turn_of(*g, me);
    g->timer = 45;
    cpu(*g) = ai::CpuState{};
  }

  void stand(size_t i, double x, double y) { stand_unit(*g, i, x, y); }
  void rock(int x0, int y0, int x1, int y1) { fill_cells(*g, x0, y0, x1, y1); }
  // A flat floor at y 700 with the two units standing on it.
  void floor_with(double me_x, double foe_x) {
    rock(0, 700, 2800, 1300);
    stand(me, me_x, 699);
    stand(foe, foe_x, 699);
  }
  // The computer has its plan and only has to carry it out.
  void planned(const ai::Plan& p) {
    cpu(*g).think = 0;
    cpu(*g).plan = p;
    g->teams[0].weapon = p.weapon;
  }
  // One tick of the computer's turn.
  void input() { computer(*g).turn_input(*g, me); }
  void clear_rock(int x0, int y0, int x1, int y1) {
    auto& grid = g->terrain->edit_grid();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) grid[size_t(y) * 2800 + size_t(x)] = 0;
  }
  void give(size_t team, std::string_view weapon, int32_t n) { g->teams[team].ammo[weapons::widx(weapon)] = n; }
  std::string_view weapon(const ai::Plan& p) const { return weapons::at(p.weapon).id; }
  ai::Plan plan(bool quick = false) { return ai::plan_shot(*g, g->units[me], quick); }

  // Where a thrown plan's shot ends, flown as the real entity would fly it.
  std::pair<double, double> flight_end(const ai::Plan& p) const {
    const Unit& u = g->units[me];
    const weapons::Weapon& w = weapons::at(p.weapon);
    Body b;
    b.x = u.x + 16 * p.face * std::cos(p.aim);
    b.y = u.y - 12 - 16 * std::sin(p.aim);
    b.vx = p.power * 14.5 * (p.face * std::cos(p.aim));
    b.vy = p.power * 14.5 * -std::sin(p.aim);
    b.bounce = w.bounce;
    b.wind = w.wind;
    HitTest hits;
    for (const Unit& e : g->units)
      if (!e.dead && e.team != u.team) hits.units.push_back({e.x, e.id, e.y});
    const int ticks = w.id == "torpedo" ? 420 : int(w.fuse * 60);
    for (int t = 0; t < ticks; ++t) {
      Outcome o = step_body(g->terrain->grid(), b, g->wind, w.id == "torpedo" ? &hits : nullptr);
      if ((w.id == "torpedo" && o == Outcome::Hit) || b.y > g->water_y || b.x < -100 || b.x > 2900) break;
    }
    return {b.x, b.y};
  }
};

// ---------------------------------------------------------------------------------------
// The walking probe agrees with the real crawl.

struct StepCase {
  const char* name;
  int floor_left, floor_right;  // ground height left and right of x = 1000 (0: no ground)
  int roof;                     // bottom of a ceiling above the right side (0: none)
  double x;
  double dir;
  bool moves;
};

TEST(AiWalkStep, AgreesWithWalkingWhereverItStaysOnTheGround) {
  const StepCase cases[] = {
      {"level ground", 600, 600, 0, 999.5, 1, true},
      {"a step of 9 up is climbed", 600, 591, 0, 999.5, 1, true},
      {"a step of 10 up is a wall", 600, 590, 0, 999.5, 1, false},
      {"a drop of 8 is stepped down", 600, 608, 0, 999.5, 1, true},
      {"a drop of 9 is an edge", 600, 609, 0, 999.5, 1, false},
      {"no ground at all ahead", 600, 0, 0, 999.5, 1, false},
      {"a roof 20 px up blocks", 600, 600, 580, 999.5, 1, false},
      {"a roof 25 px up lets it pass", 600, 600, 575, 999.5, 1, true},
      {"the right edge of the world", 600, 600, 0, 2794.5, 1, false},
      {"the left edge of the world", 600, 600, 0, 5.5, -1, false},
      {"walking left up a step", 591, 600, 0, 1000.2, -1, true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    ASSERT_TRUE(f.g);
    const int split = c.x > 2000 ? 2795 : c.x < 10 ? 5 : 1000;
    if (c.floor_left) f.rock(0, c.floor_left, split, 1300);
    if (c.floor_right) f.rock(split, c.floor_right, 2800, 1300);
    if (c.roof) f.rock(split, 0, 2800, c.roof);
    const double y = (c.dir > 0 ? c.floor_left : c.floor_right) - 1;
    f.stand(0, c.x, y);

    auto probe = ai::walk_step(*f.g->terrain, c.x, y, c.dir);
    f.g->walk(0, c.dir);
    const Unit& u = f.g->units[0];
    ASSERT_EQ(probe.has_value(), c.moves);
    if (probe) {
      EXPECT_EQ(probe->first, u.x);
      EXPECT_EQ(probe->second, u.y);
      EXPECT_TRUE(u.ground);
    } else {
      // Refused, or the unit walked off into a fall.
      EXPECT_TRUE(u.x == c.x || !u.ground);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Shot planning.

TEST(AiPlan, SameStateGivesTheSamePlanAndTheErrorIsTheOnlyDifference) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1300);
  f.g->wind = 0.7;

  f.bench.random.value = 0.5;  // no error at all
  const ai::Plan a = f.plan();
  const ai::Plan b = f.plan();
  EXPECT_EQ(a.weapon, b.weapon);
  EXPECT_EQ(a.face, b.face);
  EXPECT_EQ(a.aim, b.aim);
  EXPECT_EQ(a.power, b.power);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(f.weapon(a), "torpedo");
  EXPECT_GT(a.score, 40);  // a direct hit is within reach on open ground

  f.bench.random.value = 0.9;
  const ai::Plan c = f.plan();
  EXPECT_EQ(c.weapon, a.weapon);
  EXPECT_EQ(c.face, a.face);
  EXPECT_EQ(c.score, a.score);
  EXPECT_NEAR(c.aim - a.aim, 0.6 * 0.4 * 0.06, 1e-12);
  EXPECT_NEAR(c.power - a.power, 0.6 * 0.4 * 0.05, 1e-12);
}

TEST(AiPlan, TheCurrentChangesThePlan) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1500);
  f.g->wind = -1.2;
  const ai::Plan against = f.plan();
  f.g->wind = 1.2;
  const ai::Plan with = f.plan();
  EXPECT_TRUE(against.aim != with.aim || against.power != with.power || against.weapon != with.weapon);
  // Whichever it is, the planned torpedo really lands by the enemy in that current.
  for (double wind : {-1.2, 1.2}) {
    f.g->wind = wind;
    const ai::Plan p = f.plan();
    ASSERT_EQ(f.weapon(p), "torpedo");
    auto [x, y] = f.flight_end(p);
    EXPECT_LT(std::abs(x - 1500), 40) << "wind " << wind;
  }
}

TEST(AiPlan, WithEveryShotInTheBrineItFallsBackToAPlainLob) {
  Field f;
  ASSERT_TRUE(f.g);
  // A lone pillar to stand on, the brine just below and the enemy far out of reach: every
  // shot drowns, even an urchin lobbed straight up before its fuse runs out.
  f.g->water_y = 720;
  f.rock(2598, 700, 2602, 1300);
  f.stand(f.me, 2600, 699);
  f.stand(f.foe, 200, 699);
  const ai::Plan p = f.plan();
  EXPECT_EQ(f.weapon(p), "torpedo");
  EXPECT_EQ(p.aim, 0.8);
  EXPECT_EQ(p.power, 0.7);
  EXPECT_EQ(p.face, -1);  // towards the enemy on the left
  EXPECT_DOUBLE_EQ(p.score, -100 - 2400.0 / 10);
  f.stand(f.foe, 2700, 0);  // right of us now
  EXPECT_EQ(f.plan().face, 1);
}

TEST(AiPlan, AShotLandingInTheBrineIsNeverChosenHoweverCloseItPasses) {
  Field f;
  ASSERT_TRUE(f.g);
  // The enemy stands on a thin pillar rising from the brine; only a wall far behind us
  // can catch a shot. Near misses at the enemy fall into the brine.
  f.rock(0, 600, 1000, 1300);
  f.stand(f.me, 900, 599);
  f.rock(1348, 700, 1352, 1300);
  f.stand(f.foe, 1350, 699);
  f.g->units[f.foe].hp = 100;
  for (bool quick : {true, false}) {
    const ai::Plan p = f.plan(quick);
    const std::string_view w = f.weapon(p);
    if (w == "torpedo" || w == "urchin" || w == "jelly") {
      auto [x, y] = f.flight_end(p);
      EXPECT_LE(y, f.g->water_y) << "quick " << quick;
      EXPECT_GE(x, -100);
      EXPECT_LE(x, 2900);
    }
    EXPECT_GT(p.score, -100) << "something on land was worth more than the fallback";
  }
}

struct MeleeCase {
  int32_t hp;
  double water;
  const char* weapon;
  double score;
};

TEST(AiPlan, ACloseEnemyIsSlappedUnlessAHarpoonWouldFinishIt) {
  // Both float beside each other in open water above the brine: no thrown shot can land
  // anywhere, so only the instant weapons count.
  const MeleeCase cases[] = {
      {100, 1200, "slap", 32},
      {26, 1200, "slap", 32},
      {25, 1200, "harpoon", 65},
      {1, 1200, "harpoon", 65},
      {100, 800, "harpoon", 40},  // 25, and 15 more so near the brine
      {20, 800, "harpoon", 80},
  };
  for (const MeleeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.hp) + " hp, water at " + std::to_string(c.water));
    Field f;
    ASSERT_TRUE(f.g);
    f.g->water_y = c.water;
    f.rock(898, 700, 902, 1300);
    f.stand(f.me, 900, 699);
    f.stand(f.foe, 925, 699);
    f.g->units[f.foe].hp = c.hp;
    const ai::Plan p = f.plan();
    EXPECT_EQ(f.weapon(p), c.weapon);
    EXPECT_EQ(p.score, c.score);
    EXPECT_EQ(p.face, 1);
  }
}

TEST(AiPlan, AHarpoonNeedsAClearLine) {
  // So close that any blast would hurt the shooter too: the harpoon finishes the enemy.
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(898, 700, 902, 1300);
  f.stand(f.me, 900, 699);
  f.stand(f.foe, 940, 689);
  f.g->units[f.foe].hp = 10;
  const ai::Plan open = f.plan();
  EXPECT_EQ(f.weapon(open), "harpoon");
  EXPECT_EQ(open.score, 65);
  EXPECT_EQ(open.face, 1);
  EXPECT_NEAR(open.aim, std::atan2(10.0, 40.0), 1e-12);
  f.rock(918, 660, 926, 700);  // a wall across the line
  const ai::Plan blocked = f.plan();
  EXPECT_NE(f.weapon(blocked), "harpoon");
  // Looking left works the same.
  Field l;
  ASSERT_TRUE(l.g);
  l.rock(898, 700, 902, 1300);
  l.stand(l.me, 900, 699);
  l.stand(l.foe, 860, 689);
  l.g->units[l.foe].hp = 10;
  const ai::Plan left = l.plan();
  EXPECT_EQ(l.weapon(left), "harpoon");
  EXPECT_EQ(left.face, -1);
  EXPECT_NEAR(left.aim, std::atan2(10.0, 40.0), 1e-12);
}

TEST(AiPlan, NoJellyWithoutJellies) {
  // Two weak enemies side by side at the brine's edge: a jelly between them kills both,
  // and its bonus makes it the best shot when the side has one. Without one it is never
  // planned.
  for (double wind : {0.0, 0.5}) {
    SCOPED_TRACE(wind);
    Field f;
    ASSERT_TRUE(f.g);
    f.rock(0, 1120, 2800, 1300);
    f.rock(0, 1000, 1000, 1300);
    f.stand(f.me, 900, 999);
    f.stand(f.foe, 1385, 1119);
    f.g->units[f.foe].hp = 10;
    Unit& second = f.g->units[f.foe + 1];
    ASSERT_EQ(second.team, 1u);
    second.dead = false;
    f.stand(f.foe + 1, 1415, 1119);
    second.hp = 10;
    f.g->wind = wind;
    f.give(0, "jelly", 0);
    EXPECT_NE(f.weapon(f.plan()), "jelly");
    EXPECT_NE(f.weapon(f.plan(true)), "jelly");
    f.give(0, "jelly", 2);
    EXPECT_EQ(f.weapon(f.plan()), "jelly");
  }
}

TEST(AiPlan, AnchorsOnlyWhenTheyBeatTheBestThrownShot) {
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(0, 700, 2800, 1300);
  f.stand(f.me, 400, 699);
  f.give(0, "anchor", 1);

  f.stand(f.foe, 700, 699);  // on open ground within reach: a direct torpedo hit is better
  EXPECT_EQ(f.weapon(f.plan()), "torpedo");

  f.stand(f.foe, 2600, 699);  // far out of reach: the anchors
  const ai::Plan far = f.plan();
  EXPECT_EQ(f.weapon(far), "anchor");
  ASSERT_TRUE(far.tx && far.ty);
  EXPECT_EQ(*far.tx, 2600);
  EXPECT_EQ(*far.ty, 699);
  EXPECT_EQ(far.power, 1);

  f.give(0, "anchor", 0);  // none left: never
  EXPECT_NE(f.weapon(f.plan()), "anchor");
}

TEST(AiPlan, EelWhenEnemiesAreCloseAndFriendsAreNot) {
  Field f;
  ASSERT_TRUE(f.g);
  f.give(0, "eel", 1);
  f.rock(898, 700, 902, 1300);
  f.stand(f.me, 900, 699);
  // The enemy sits sealed in a thick block of rock 200 px away: no shot or harpoon reaches
  // it, but the eel's arc does.
  f.rock(1020, 600, 1180, 780);
  f.clear_rock(1090, 670, 1110, 700);
  f.stand(f.foe, 1100, 699);
  ai::Plan p = f.plan();
  EXPECT_EQ(f.weapon(p), "eel");
  EXPECT_EQ(p.score, 22);
  EXPECT_EQ(p.power, 1);
  EXPECT_FALSE(p.tx);
  // Two friends just as close make it a bad idea.
  for (size_t i : {size_t(1), size_t(2)}) {
    f.g->units[i].dead = false;
    f.g->units[i].placed = true;
  }
  f.stand(1, 850, 500);
  f.stand(2, 950, 500);
  EXPECT_NE(f.weapon(f.plan()), "eel");
  // Without an eel in stock, never.
  f.g->units[1].dead = f.g->units[2].dead = true;
  f.give(0, "eel", 0);
  EXPECT_NE(f.weapon(f.plan()), "eel");
}

// The computer weighs a weapon by its row in the catalogue: what it counts on is what the
// weapon then does.
TEST(AiCatalogue, TheHarpoonCountsAsASureKillExactlyWhenItsDamageFinishesTheEnemy) {
  const size_t harpoon = weapons::widx("harpoon");
  const int32_t damage = int32_t(weapons::at(harpoon).damage);
  ASSERT_GT(damage, 1);
  for (int32_t hp : {damage, damage + 1}) {
    SCOPED_TRACE(std::to_string(hp) + " hp");
    // So close that any blast would hurt the shooter too (see AHarpoonNeedsAClearLine).
    Field f;
    ASSERT_TRUE(f.g);
    f.rock(898, 700, 902, 1300);
    f.stand(f.me, 900, 699);
    f.stand(f.foe, 940, 689);
    f.g->units[f.foe].hp = hp;
    const ai::Plan p = f.plan();
    EXPECT_EQ(p.weapon == harpoon && p.score == 65, hp <= damage);
    // Fired along that line, the harpoon finishes the enemy exactly then.
    f.g->teams[0].weapon = uint32_t(harpoon);
    f.g->units[f.me].aim = std::atan2(10.0, 40.0);
    f.g->fire(f.me, std::nullopt, std::nullopt);
    EXPECT_EQ(f.g->units[f.foe].hp, hp - damage);
  }
}

TEST(AiCatalogue, TheEelIsPlannedForExactlyTheEnemiesItsArcReaches) {
  const size_t eel = weapons::widx("eel");
  const double reach = weapons::at(eel).reach;
  const int32_t damage = int32_t(weapons::at(eel).damage);
  ASSERT_GT(reach, 100);
  for (double gap : {reach - 2, reach + 2}) {
    SCOPED_TRACE(gap);
    Field f;
    ASSERT_TRUE(f.g);
    f.give(0, "eel", 1);
    f.rock(898, 700, 902, 1300);
    f.stand(f.me, 900, 699);
    // The enemy sits sealed in a block of rock: no shot or harpoon reaches it, only an arc.
    const int x = int(900 + gap);
    f.rock(x - 80, 600, x + 80, 780);
    f.clear_rock(x - 10, 670, x + 10, 700);
    f.stand(f.foe, 900 + gap, 699);
    const bool in_reach = gap < reach;
    EXPECT_EQ(f.weapon(f.plan()) == "eel", in_reach);
    f.g->teams[0].weapon = uint32_t(eel);
    f.g->fire(f.me, std::nullopt, std::nullopt);
    EXPECT_EQ(f.g->units[f.foe].hp, in_reach ? 100 - damage : 100);
  }
}

TEST(AiPlan, StoryLobstersAimWorseThanVersusOpponents) {
  for (bool story : {false, true}) {
    SCOPED_TRACE(story ? "story" : "versus");
    Field f(story);
    ASSERT_TRUE(f.g);
    const double k = story ? 1.0 : 0.6;
    f.floor_with(900, 1300);
    for (TeamState& t : f.g->teams)
      for (size_t w = 0; w < weapons::COUNT; ++w)
        if (t.ammo[w] > 0) t.ammo[w] = 0;

    f.bench.random.value = 0.5;
    const ai::Plan exact = f.plan();
    for (double r : {0.0, 0.25, 0.999}) {
      f.bench.random.value = r;
      const ai::Plan p = f.plan();
      EXPECT_NEAR(p.aim - exact.aim, k * (r - 0.5) * 0.06, 1e-12);
      EXPECT_NEAR(p.power - exact.power, k * (r - 0.5) * 0.05, 1e-12);
    }
    // At the extremes the aim error spans 0.03 radians in the story and 0.018 in versus.
    f.bench.random.value = 0.0;
    EXPECT_NEAR(exact.aim - f.plan().aim, 0.03 * k, 1e-12);

    // A dropped anchor is off by up to 15 px in the story, 9 in versus.
    f.stand(f.foe, 2600, 699);
    f.give(0, "anchor", 1);
    f.bench.random.value = 1.0;
    const ai::Plan anchor = f.plan();
    ASSERT_EQ(f.weapon(anchor), "anchor");
    EXPECT_NEAR(*anchor.tx - 2600, 15 * k, 1e-9);
    EXPECT_EQ(*anchor.ty, 699);
  }
}

TEST(AiPlan, ErrorNeverPushesThePowerOutOfRange) {
  Field f;
  ASSERT_TRUE(f.g);
  f.g->water_y = 720;
  f.rock(2598, 700, 2602, 1300);
  f.stand(f.me, 2600, 699);
  f.stand(f.foe, 200, 699);  // fallback: power 0.7, harpoon out of range
  f.bench.random.value = 0.0;
  EXPECT_NEAR(f.plan().power, 0.7 - 0.6 * 0.5 * 0.05, 1e-12);
  // A slap has power 1; the error cannot lift it above 1.
  f.g->water_y = 1200;
  f.stand(f.foe, 2625, 699);
  f.bench.random.value = 0.999;
  const ai::Plan slap = f.plan();
  ASSERT_EQ(f.weapon(slap), "slap");
  EXPECT_EQ(slap.power, 1);
}

// ---------------------------------------------------------------------------------------
// The turn driver.

// Runs the computer's input for up to `limit` ticks, stopping once it has fired.
int drive(Field& f, int limit) {
  for (int t = 1; t <= limit; ++t) {
    f.g->clock += 1;
    f.input();
    if (f.g->state != State::Turn) return t;
  }
  return -1;
}

TEST(AiDriver, BetweenTwoCliffsItSurveysOnlyItsOwnSpotAndFiresFromThere) {
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(0, 700, 2800, 1300);
  f.rock(880, 680, 890, 700);  // 20 px cliffs on both sides, too high to climb
  f.rock(910, 680, 920, 700);
  f.rock(0, 680, 880, 700);
  f.rock(920, 680, 2800, 700);
  f.stand(f.me, 900, 699);
  f.stand(f.foe, 1400, 679);

  for (int t = 0; t < 20; ++t) f.input();  // the pause: nothing surveyed yet
  EXPECT_EQ(cpu(*f.g).next_spot, 0);
  EXPECT_FALSE(cpu(*f.g).best);
  f.input();
  ASSERT_EQ(cpu(*f.g).spots.size(), 1u);
  EXPECT_EQ(cpu(*f.g).spots[0], (std::pair<double, double>{900, 699}));
  EXPECT_EQ(cpu(*f.g).next_spot, 1);
  EXPECT_FALSE(cpu(*f.g).walk_target);
  f.input();  // arrived at once: the full plan
  ASSERT_TRUE(cpu(*f.g).walk_target);
  EXPECT_EQ(*cpu(*f.g).walk_target, 900);
  ASSERT_TRUE(cpu(*f.g).plan);
  EXPECT_EQ(cpu(*f.g).think, 25);
  EXPECT_EQ(f.g->teams[0].weapon, cpu(*f.g).plan->weapon);
  EXPECT_EQ(f.bench.host.huds, 1);
  EXPECT_GT(drive(f, 400), 25);
  EXPECT_EQ(f.g->state, State::Retreat);
  EXPECT_EQ(f.g->units[f.me].x, 900);
  EXPECT_EQ(f.g->units[f.me].y, 699);
}

TEST(AiDriver, OnOpenGroundItSurveysEvery45PixelsWithin420AndWalksAfterTheLastEvaluation) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(1000, 1800);
  for (int t = 0; t < 20; ++t) f.input();
  f.input();
  const auto spots = cpu(*f.g).spots;
  ASSERT_GE(spots.size(), 17u);
  EXPECT_EQ(spots[0], (std::pair<double, double>{1000, 699}));
  double last = 1000;
  bool right = false;
  for (size_t k = 1; k < spots.size(); ++k) {
    const double x = spots[k].first;
    if (x > 1000 && !right) {
      right = true;
      last = 1000;
    }
    EXPECT_GE(std::abs(x - last), 45);
    EXPECT_LT(std::abs(x - last), 46.1);  // recorded at the first step past 45
    EXPECT_LT(std::abs(x - 1000), 421.15);
    EXPECT_EQ(spots[k].second, 699);
    last = x;
  }
  EXPECT_TRUE(right);
  const int n = int(spots.size());
  for (int k = 1; k < n; ++k) f.input();
  EXPECT_EQ(cpu(*f.g).next_spot, n);
  EXPECT_FALSE(cpu(*f.g).walk_target);
  EXPECT_EQ(f.g->units[f.me].x, 1000);
  f.input();  // the tick after the last evaluation: off it goes
  ASSERT_TRUE(cpu(*f.g).walk_target);
  ASSERT_TRUE(cpu(*f.g).best);
  EXPECT_EQ(*cpu(*f.g).walk_target, cpu(*f.g).best->x);
  if (cpu(*f.g).best->x != 1000) {
    EXPECT_NEAR(std::abs(f.g->units[f.me].x - 1000), 1.15, 1e-9);
    EXPECT_EQ(f.g->units[f.me].face, cpu(*f.g).best->x > 1000 ? 1 : -1);
  }
}

// The best spot of a full survey on open ground with no enemy left: every spot plans
// equally badly, so only the spots' own values decide.
std::optional<ai::BestSpot> survey(const std::function<void(Field&)>& setup) {
  Field f;
  if (!f.g) return std::nullopt;
  f.rock(0, 700, 2800, 1300);
  f.stand(f.me, 1000, 699);
  f.g->units[f.foe].dead = true;
  setup(f);
  for (int t = 0; t < 200 && !cpu(*f.g).walk_target; ++t) f.input();
  return cpu(*f.g).best;
}

TEST(AiDriver, TheSurveyStaysAwayFromMinesAndGoesForAHealthCrateWhenHurt) {
  const auto plain = survey([](Field&) {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->x, 1000);  // no reason to walk

  // A mine right where it wanted to go: it goes elsewhere.
  const auto mined = survey([&](Field& f) { f.g->add_ent(EntKind::Mine, plain->x, 698, 0, 0); });
  ASSERT_TRUE(mined);
  EXPECT_GE(std::abs(mined->x - plain->x), 60);

  // A health crate the other way, when hurt: it walks over it.
  const auto crate = survey([](Field& f) {
    f.g->units[f.me].hp = 30;
    size_t c = f.g->add_ent(EntKind::CrateHealth, 1300, 699, 0, 0);
    f.g->ents[c].rest = true;
  });
  ASSERT_TRUE(crate);
  EXPECT_GT(crate->x, 1280);
  // A crate still falling does not count.
  const auto falling = survey([](Field& f) {
    f.g->units[f.me].hp = 30;
    f.g->add_ent(EntKind::CrateHealth, 1300, 699, 0, 0);
  });
  ASSERT_TRUE(falling);
  EXPECT_EQ(falling->x, plain->x);
}

TEST(AiDriver, WalkingIntoAWallGivesUpAfter21TicksAndPlansWhereItStands) {
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(0, 700, 2800, 1300);
  f.rock(905, 600, 915, 700);  // a 100 px wall right in front
  f.stand(f.me, 904.5, 699);
  f.stand(f.foe, 1400, 699);
  cpu(*f.g).think = 0;
  cpu(*f.g).walk_target = 1200;
  for (int t = 1; t <= 21; ++t) {
    f.input();
    ASSERT_FALSE(cpu(*f.g).plan) << "tick " << t;
    EXPECT_EQ(cpu(*f.g).stuck, t);
  }
  f.input();
  ASSERT_TRUE(cpu(*f.g).plan);
  EXPECT_EQ(f.g->units[f.me].x, 904.5);
  EXPECT_EQ(f.g->units[f.me].walking, 0);
}

TEST(AiDriver, ProgressResetsTheStuckCount) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1400);
  cpu(*f.g).think = 0;
  cpu(*f.g).walk_target = 950;
  cpu(*f.g).stuck = 20;
  f.input();
  EXPECT_EQ(cpu(*f.g).stuck, 0);
  EXPECT_EQ(f.g->units[f.me].x, 901.15);
  EXPECT_EQ(f.g->units[f.me].walking, 1);
}

TEST(AiDriver, WithLessThan12SecondsLeftItStopsWalkingAndPlansAtOnce) {
  for (double timer : {11.99, 12.0}) {
    Field f;
    ASSERT_TRUE(f.g);
    f.floor_with(900, 1400);
    cpu(*f.g).think = 0;
    cpu(*f.g).walk_target = 1200;
    f.g->timer = timer;
    f.input();
    EXPECT_EQ(cpu(*f.g).plan.has_value(), timer < 12) << timer;
    EXPECT_EQ(f.g->units[f.me].x, timer < 12 ? 900 : 901.15) << timer;
  }
}

TEST(AiDriver, InTheAirItWaitsBeforeWalkingOrPlanning) {
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(0, 700, 2800, 1300);
  f.stand(f.me, 900, 649);
  f.g->units[f.me].ground = false;
  f.stand(f.foe, 1400, 699);
  cpu(*f.g).think = 0;
  cpu(*f.g).walk_target = 1200;
  f.input();
  EXPECT_EQ(f.g->units[f.me].x, 900);
  EXPECT_EQ(cpu(*f.g).stuck, 0);
  f.g->timer = 5;
  f.input();
  EXPECT_FALSE(cpu(*f.g).plan);
}

TEST(AiDriver, AHarpoonTurnsTheAim3HundredthsPerTickThenFiresInTheSameTickItArrives) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1400);
  ai::Plan p;
  p.weapon = uint32_t(weapons::widx("harpoon"));
  p.aim = 0.1;
  p.face = 1;
  p.power = 1;
  f.planned(p);
  const double expected[] = {0.03, 0.06, 0.09};
  for (double aim : expected) {
    f.input();
    EXPECT_NEAR(f.g->units[f.me].aim, aim, 1e-15);
    EXPECT_EQ(f.g->state, State::Turn);
    EXPECT_FALSE(f.g->charging);
  }
  f.input();
  EXPECT_EQ(f.g->units[f.me].aim, 0.1);
  EXPECT_EQ(f.g->state, State::Retreat);
  EXPECT_FALSE(f.g->charging);

  // Turning down works the same way.
  Field d;
  ASSERT_TRUE(d.g);
  d.floor_with(900, 1400);
  p.aim = -0.05;
  d.planned(p);
  d.g->units[d.me].aim = 0.0;
  d.input();
  EXPECT_EQ(d.g->units[d.me].aim, -0.03);
  d.input();
  EXPECT_EQ(d.g->units[d.me].aim, -0.05);
  EXPECT_EQ(d.g->state, State::Retreat);
}

TEST(AiDriver, ATorpedoAtHalfPowerChargesFor38TicksAndLeavesAtExactlyHalfSpeed) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1400);
  ai::Plan p;
  p.weapon = uint32_t(weapons::widx("torpedo"));
  p.aim = 0;
  p.face = 1;
  p.power = 0.5;
  f.planned(p);
  f.g->clock = 0;
  int charge_sounds = 0;
  int fired_on = -1;
  for (int t = 1; t <= 60 && fired_on < 0; ++t) {
    f.g->clock = uint64_t(t);
    f.bench.host.calls.clear();
    f.input();
    for (const std::string& c : f.bench.host.calls) charge_sounds += c == "sfx:charge";
    if (f.g->state == State::Retreat) {
      fired_on = t;
    } else {
      EXPECT_TRUE(f.g->charging);
      EXPECT_NEAR(f.g->power, t / 75.0, 1e-12);
    }
  }
  EXPECT_EQ(fired_on, 38);
  EXPECT_EQ(charge_sounds, 9);  // ticks 4, 8, ..., 36
  ASSERT_EQ(f.g->ents.size(), 1u);
  EXPECT_EQ(game::kind_name(f.g->ents[0].kind), "torpedo");
  EXPECT_EQ(f.g->ents[0].vx, 0.5 * 14.5);
}

TEST(AiDriver, TargetedAndInstantAreaWeaponsFireAtOnce) {
  struct Case {
    const char* weapon;
    const char* ent;
  };
  for (Case c : {Case{"anchor", "anchor"}, Case{"kraken", "tentacle"}, Case{"eel", ""}, Case{"seaquake", ""}}) {
    SCOPED_TRACE(c.weapon);
    Field f;
    ASSERT_TRUE(f.g);
    f.floor_with(900, 1100);
    f.give(0, c.weapon, 1);
    ai::Plan p;
    p.weapon = uint32_t(weapons::widx(c.weapon));
    if (std::string_view(c.ent).size()) {
      p.tx = 1100;
      p.ty = 700;
    }
    p.aim = 1.2;  // a targeted shot does not wait for the aim
    f.planned(p);
    f.input();
    EXPECT_NE(f.g->state, State::Turn);
    EXPECT_EQ(f.g->units[f.me].aim, 0);
    if (std::string_view(c.ent).size()) {
      ASSERT_FALSE(f.g->ents.empty());
      EXPECT_EQ(game::kind_name(f.g->ents.back().kind), c.ent);
      EXPECT_NEAR(f.g->ents.back().x, c.weapon == std::string_view("anchor") ? 1140 : 1100, 1e-9);
    }
  }
}

struct RetreatCase {
  const char* name;
  double enemy_dx, enemy_dy;
  int cliff_left;    // x where the ground on the left ends in a drop (0: none)
  double water_y;
  int steps;         // how many of 30 ticks it walks
};

TEST(AiDriver, RetreatBacksAwayFromACloseEnemyButNotOffAnEdgeOrToTheBrine) {
  const RetreatCase cases[] = {
      {"enemy 100 px right: walks left every tick", 100, 0, 0, 1200, 30},
      {"enemy 100 px left: walks right every tick", -100, 0, 0, 1200, 30},
      {"enemy 171 px away: stays", 171, 0, 0, 1200, 0},
      {"enemy 121 px above: stays", 100, -121, 0, 1200, 0},
      {"an edge 10 px to the left: stops at it", 100, 0, 990, 1200, 8},
      {"ground within 60 px of the brine: stays", 100, 0, 0, 759, 0},
      {"ground just clear of the brine: walks", 100, 0, 0, 759.5, 30},
  };
  for (const RetreatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    ASSERT_TRUE(f.g);
    f.rock(c.cliff_left, 700, 2800, 1300);
    f.g->water_y = c.water_y;
    f.stand(f.me, 1000, 699);
    f.stand(f.foe, 1000 + c.enemy_dx, 699 + c.enemy_dy);
    f.g->state = State::Retreat;
    int steps = 0;
    for (int t = 0; t < 30; ++t) {
      const double x = f.g->units[f.me].x;
      computer(*f.g).retreat(*f.g, f.me);
      const Unit& u = f.g->units[f.me];
      if (u.x != x) {
        ++steps;
        EXPECT_EQ(u.face, c.enemy_dx > 0 ? -1 : 1);
        EXPECT_EQ(u.walking, u.face);
      } else {
        EXPECT_EQ(u.walking, 0);
      }
      EXPECT_TRUE(u.ground);
    }
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(AiDriver, RetreatWithNoEnemyLeftStandsStill) {
  Field f;
  ASSERT_TRUE(f.g);
  f.rock(0, 700, 2800, 1300);
  f.stand(f.me, 1000, 699);
  f.g->units[f.foe].dead = true;
  f.g->units[f.me].walking = 1;
  computer(*f.g).retreat(*f.g, f.me);
  EXPECT_EQ(f.g->units[f.me].walking, 0);
  EXPECT_EQ(f.g->units[f.me].x, 1000);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// The fast planner against the exhaustive one.

// Units standing on the generated seabed of every map style.
struct Seabed {
  Bench bench;
  std::unique_ptr<Game> g;
  explicit Seabed(const char* style, int seed) {
    const std::string cfg = std::string(R"({"seed":)") + std::to_string(seed) +
                            R"(,"theme":"reef","mines":0,"turnTime":45,"map":{"style":")" + style +
                            R"(","rough":0.6,"caves":0.5,"platforms":0.4},"teams":[)" +
                            R"({"name":"A","color":"#fff","hue":0,"kind":"squid","ctrl":"cpu","size":3,"hp":100,"names":["a","b","c"]},)" +
                            R"({"name":"B","color":"#fff","hue":0,"kind":"lobster","ctrl":"cpu","size":3,"hp":60,"names":["d","e","f"]}]})";
    g = bench.make(cfg);
    if (!g) return;
    for (Unit& u : g->units) {
      if (auto top = g->terrain->surface_at(u.x, 1300)) u.y = *top - 1;
      u.ground = true;
    }
  }
};

TEST(AiSearch, EveryShotEndsWhereTheExhaustiveFlightEnds) {
  const char* styles[] = {"classic", "islands", "hills", "caverns", "towers"};
  const size_t thrown[] = {weapons::widx("torpedo"), weapons::widx("urchin"), weapons::widx("jelly")};
  size_t shots = 0, landed = 0;
  for (int s = 0; s < 5; ++s) {
    Seabed sea(styles[s], 40 + s);
    ASSERT_TRUE(sea.g);
    for (double wind : {-1.2, 0.0, 0.7}) {
      sea.g->wind = wind;
      for (size_t i = 0; i < sea.g->units.size(); i += 2) {
        const Unit& u = sea.g->units[i];
        for (size_t w : thrown)
          for (double face : {1.0, -1.0})
            for (double a = -0.7; a < 1.5; a += 0.15)
              for (double p = 0.3; p <= 1.001; p += 0.11) {
                const auto fast = ai::shot_end(*sea.g, u, w, face, a, p, ai::Search::fast);
                const auto slow = ai::shot_end(*sea.g, u, w, face, a, p, ai::Search::exhaustive);
                ++shots;
                ASSERT_EQ(fast.has_value(), slow.has_value()) << styles[s] << " weapon " << w << " aim " << a;
                if (!fast) continue;
                ++landed;
                ASSERT_EQ(fast->first, slow->first) << styles[s] << " weapon " << w << " aim " << a << " power " << p;
                ASSERT_EQ(fast->second, slow->second) << styles[s] << " weapon " << w << " aim " << a << " power " << p;
              }
      }
    }
  }
  EXPECT_GT(landed, shots / 4);  // most of these shots really land on rock
}

TEST(AiSearch, FastAndExhaustivePlannersChooseTheSame) {
  const char* styles[] = {"classic", "islands", "hills", "caverns", "towers"};
  int plans = 0;
  for (int s = 0; s < 5; ++s) {
    Seabed sea(styles[s], 70 + s);
    ASSERT_TRUE(sea.g);
    sea.bench.random.value = 0.37;
    for (double wind : {-0.9, 0.4}) {
      sea.g->wind = wind;
      for (size_t i = 0; i < sea.g->units.size(); ++i) {
        for (bool quick : {true, false}) {
          if (!quick && i % 3) continue;  // the full grid is slow when flown exhaustively
          const ai::Plan a = ai::plan_shot(*sea.g, sea.g->units[i], quick, ai::Search::fast);
          const ai::Plan b = ai::plan_shot(*sea.g, sea.g->units[i], quick, ai::Search::exhaustive);
          SCOPED_TRACE(std::string(styles[s]) + " unit " + std::to_string(i) + (quick ? " quick" : " full"));
          EXPECT_EQ(a.weapon, b.weapon);
          EXPECT_EQ(a.face, b.face);
          EXPECT_EQ(a.aim, b.aim);
          EXPECT_EQ(a.power, b.power);
          EXPECT_EQ(a.score, b.score);
          EXPECT_EQ(a.tx, b.tx);
          ++plans;
        }
      }
    }
  }
  EXPECT_EQ(plans, 5 * 2 * (6 + 2));
}

// ---------------------------------------------------------------------------------------
// The full plan spread over several ticks is the one-tick plan.

void expect_same_plan(const ai::Plan& a, const ai::Plan& b) {
  EXPECT_EQ(a.weapon, b.weapon);
  EXPECT_EQ(a.face, b.face);
  EXPECT_EQ(a.aim, b.aim);
  EXPECT_EQ(a.power, b.power);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.tx, b.tx);
  EXPECT_EQ(a.ty, b.ty);
}

TEST(AiSpread, InAnySlicesItChoosesWhatTheOneTickPlanChooses) {
  const char* styles[] = {"classic", "islands", "hills", "caverns", "towers"};
  int plans = 0;
  for (int s = 0; s < 5; ++s) {
    Seabed sea(styles[s], 90 + s);
    ASSERT_TRUE(sea.g);
    sea.bench.random.value = 0.61;
    for (double wind : {-1.1, 0.0, 0.5}) {
      sea.g->wind = wind;
      for (size_t i = s % 2; i < sea.g->units.size(); i += 2) {
        const Unit& u = sea.g->units[i];
        const ai::Plan whole = ai::plan_shot(*sea.g, u, false);
        // Slices of one shot each, and of about a tenth and a third of the plan.
        for (int64_t slice : {1, 20'000, 90'000}) {
          SCOPED_TRACE(std::string(styles[s]) + " unit " + std::to_string(i) + " slice " + std::to_string(slice));
          ai::SpreadPlan spread(*sea.g, u);
          int ticks = 1;
          while (!spread.step(*sea.g, slice)) ++ticks;
          EXPECT_GE(ticks, slice == 1 ? 1500 : 3);  // the work really is spread
          ASSERT_TRUE(spread.matches(*sea.g, u));
          expect_same_plan(spread.finish(*sea.g, u), whole);
          ++plans;
        }
      }
    }
  }
  EXPECT_EQ(plans, 5 * 3 * 3 * 3);
}

TEST(AiSpread, FinishingEarlyWeighsWhatIsLeft) {
  Seabed sea("hills", 11);
  ASSERT_TRUE(sea.g);
  const Unit& u = sea.g->units[1];
  const ai::Plan whole = ai::plan_shot(*sea.g, u, false);
  ai::SpreadPlan spread(*sea.g, u);
  spread.step(*sea.g, 5000);
  EXPECT_FALSE(spread.done());
  expect_same_plan(spread.finish(*sea.g, u), whole);
}

// Every change to what the plan reads makes the spread plan refuse to stand in for it; what
// it does not read leaves it standing.
struct WorldChange {
  const char* name;
  void (*change)(Game& g, Unit& self);
  bool stale = true;
  void (*before)(Game& g) = nullptr;  // how the world stands when the plan starts, if not as made
};
TEST(AiSpread, AnyChangeToTheWorldItReadIsNoticed) {
  const WorldChange changes[] = {
      {"nothing", [](Game&, Unit&) {}, false},
      {"a dead enemy sinks", [](Game& g, Unit&) { g.units[1].y += 3; }, false, [](Game& g) { g.units[1].dead = true; }},
      {"the planner turns round", [](Game&, Unit& me) { me.face = -me.face; }, false},
      {"the planner stands elsewhere", [](Game&, Unit& me) { me.x += 1.15; }},
      {"the planner is hurt", [](Game&, Unit& me) { me.hp -= 1; }},
      {"an enemy moved a hair", [](Game& g, Unit&) { g.units[1].y += 0.001; }},
      {"an enemy died", [](Game& g, Unit&) { g.units[1].dead = true; }},
      {"the current turned", [](Game& g, Unit&) { g.wind += 0.1; }},
      {"the brine rose", [](Game& g, Unit&) { g.water_y -= 20; }},
      {"a jelly was picked up", [](Game& g, Unit&) { g.teams[0].ammo[weapons::widx("jelly")] += 1; }},
      {"one cell of rock was blasted", [](Game& g, Unit&) {
         auto& grid = g.terrain->edit_grid();
         for (auto& cell : grid)
           if (cell) {
             cell = 0;
             break;
           }
       }},
  };
  for (const WorldChange& c : changes) {
    SCOPED_TRACE(c.name);
    Seabed sea("islands", 5);
    ASSERT_TRUE(sea.g);
    if (c.before) c.before(*sea.g);
    Unit me = sea.g->units[0];
    ai::SpreadPlan spread(*sea.g, me);
    spread.step(*sea.g, 20'000);
    c.change(*sea.g, me);
    EXPECT_EQ(spread.matches(*sea.g, me), !c.stale);
  }
}

TEST(AiSpread, AComputerTurnUsesThePlanSpreadOverItsThinkingAndWalking) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1500);
  int ticks = 0;
  while (!cpu(*f.g).plan && ticks < 2000) {
    f.input();
    ++ticks;
  }
  ASSERT_TRUE(cpu(*f.g).plan);
  EXPECT_TRUE(cpu(*f.g).spread_used);
  EXPECT_GT(cpu(*f.g).spread_ticks, 10);
  EXPECT_FALSE(cpu(*f.g).spread);
  // Every place the survey weighed had its quick plan made ahead, during the pause.
  EXPECT_GT(cpu(*f.g).spots.size(), 5u);
  EXPECT_EQ(size_t(cpu(*f.g).survey_plans_used), cpu(*f.g).spots.size());
}

// The clock runs short halfway through the walk: the plan made ahead was made for where
// the walk stops.
TEST(AiSpread, AWalkCutShortByTheClockUsesThePlanMadeAhead) {
  Field f;
  ASSERT_TRUE(f.g);
  f.floor_with(900, 1500);
  f.g->timer = 13.2;  // the walk starts about 40 ticks after the turn; 12 s stops it some 30 steps on
  int ticks = 0;
  while (!cpu(*f.g).plan && ticks < 2000) {
    f.g->timer -= tuning::TICK_SECONDS;
    f.input();
    ++ticks;
  }
  ASSERT_TRUE(cpu(*f.g).plan);
  ASSERT_TRUE(cpu(*f.g).walk_target);
  const double left = std::abs(f.g->units[f.me].x - *cpu(*f.g).walk_target);
  EXPECT_GT(left, 1.5);  // it did not get there
  EXPECT_GT(std::abs(f.g->units[f.me].x - 900), 10);  // but it did walk
  EXPECT_TRUE(cpu(*f.g).spread_used);
}

// A wall of coral raised between the two during the pause: the work done before it is not
// used, and the turn goes exactly as if the wall had stood before the turn began.
TEST(AiSpread, WorkDoneBeforeTheRockChangedIsNeverUsed) {
  auto turn = [](int raised_at) {
    Field f;
    f.floor_with(900, 1250);
    std::optional<double> walked_to;
    for (int t = 0; t < 3000 && !cpu(*f.g).plan; ++t) {
      if (t == raised_at) f.rock(1040, 380, 1060, 700);
      f.input();
    }
    return std::pair{cpu(*f.g).plan, cpu(*f.g).walk_target};
  };
  const auto [before, before_walk] = turn(0);  // raised before the turn began
  const auto [during, during_walk] = turn(19);  // raised on the pause's last tick
  const auto [never, never_walk] = turn(-1);
  ASSERT_TRUE(before && during && never);
  expect_same_plan(*during, *before);
  EXPECT_EQ(during_walk, before_walk);
  // The wall matters: without it the computer does something else.
  EXPECT_TRUE(never->aim != before->aim || never->weapon != before->weapon || never_walk != before_walk);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Levels of play: Normal is the planner above; Easy throws only and aims worse; Hard aims
// better and never fires through its own team.

namespace {

// A second unit of the planner's team back in play at (x, y), standing.
size_t friend_at(Field& f, double x, double y) {
  size_t mate = f.g->units.size();
  for (size_t i = 0; i < f.g->units.size(); ++i)
    if (i != f.me && f.g->units[i].team == 0) mate = i;
  f.g->units[mate].dead = false;
  f.g->units[mate].hp = 100;
  f.stand(mate, x, y);
  return mate;
}

// Whether a thrown plan's real flight ever touches `mate`'s body: flown by step_body tick by
// tick with every living unit in its way (the torpedo bursts on any of them; the planner is
// passed while the shot is young) and each tick's position tested against the friend's box.
bool flight_meets(const Field& f, const ai::Plan& p, size_t mate) {
  Unit u = f.g->units[f.me];
  u.aim = p.aim;
  u.face = p.face;
  Body b = launch_body(u, p.power, p.weapon);
  const bool torpedo = weapons::at(p.weapon).id == "torpedo";
  HitTest hits;
  for (const Unit& e : f.g->units)
    if (!e.dead) hits.units.push_back({e.x, e.id, e.y});
  hits.owner = u.id;
  const Unit& m = f.g->units[mate];
  const int ticks = torpedo ? 420 : int(weapons::at(p.weapon).fuse * 60);
  for (int t = 1; t <= ticks; ++t) {
    hits.age = t;
    const Outcome o = step_body(f.g->terrain->grid(), b, f.g->wind, torpedo ? &hits : nullptr);
    if (std::abs(m.x - b.x) < 10 && m.y - 24 < b.y && b.y < m.y + 1) return true;
    if ((torpedo && o == Outcome::Hit) || b.y > f.g->water_y) return false;
  }
  return false;
}

}  // namespace

TEST(AiLevel, EasyThrowsOnlyWhereTheOthersSlapOrHarpoon) {
  struct Case {
    Level level;
    int hp;
    std::string_view weapon;
  } cases[] = {
      {Level::Normal, 100, "slap"}, {Level::Hard, 100, "slap"}, {Level::Normal, 20, "harpoon"},
      {Level::Easy, 100, "torpedo"}, {Level::Easy, 20, "torpedo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.level)) + ", " + std::to_string(c.hp) + " hp");
    Field f;
    ASSERT_TRUE(f.g);
    f.g->cfg.teams[0].level = c.level;
    f.rock(898, 700, 902, 1300);  // a pillar in open water: no thrown shot lands anywhere
    f.stand(f.me, 900, 699);
    f.stand(f.foe, 925, 699);
    f.g->units[f.foe].hp = c.hp;
    f.give(0, "anchor", 1);
    f.give(0, "eel", 1);
    EXPECT_EQ(f.weapon(f.plan()), c.weapon);  // Easy: the plain lob, as nothing thrown can be scored
  }
}

TEST(AiLevel, TheAimingErrorIsThreeTimesNormalForEasyAndAThirdOfItForHard) {
  for (const auto& [level, share] : {std::pair{Level::Easy, 3.0}, {Level::Normal, 1.0}, {Level::Hard, 0.35}}) {
    SCOPED_TRACE(int(level));
    Field f;
    ASSERT_TRUE(f.g);
    f.g->cfg.teams[0].level = level;
    f.floor_with(900, 1300);
    f.bench.random.value = 0.5;
    const ai::Plan exact = f.plan();
    f.bench.random.value = 0.0;
    const ai::Plan spoilt = f.plan();
    EXPECT_NEAR(exact.aim - spoilt.aim, 0.6 * share * 0.5 * 0.06, 1e-12);
    EXPECT_NEAR(exact.power - spoilt.power, std::min(exact.power - 0.1, 0.6 * share * 0.5 * 0.05), 1e-12);
  }
}

TEST(AiLevel, HardNeverThrowsThroughAFriendBetweenItAndTheEnemy) {
  int normal_meets = 0, hard_throws = 0;
  for (double wind : {-0.9, 0.0, 0.9})
    for (double gap : {30.0, 50.0, 80.0})
      for (double side : {1.0, -1.0}) {
        SCOPED_TRACE("wind " + std::to_string(wind) + ", friend " + std::to_string(gap * side));
        for (Level level : {Level::Normal, Level::Hard}) {
          Field f;
          ASSERT_TRUE(f.g);
          f.g->cfg.teams[0].level = level;
          f.g->wind = wind;
          f.floor_with(1400, 1400 + side * 260);
          const size_t mate = friend_at(f, 1400 + side * gap, 699);
          f.bench.random.value = 0.5;  // no aiming error: the shot it chose
          const ai::Plan p = f.plan();
          const std::string_view w = f.weapon(p);
          if (w != "torpedo" && w != "urchin" && w != "jelly") continue;
          const bool meets = flight_meets(f, p, mate);
          if (level == Level::Hard) {
            ++hard_throws;
            EXPECT_FALSE(meets) << w << " aim " << p.aim << " power " << p.power << " face " << p.face;
          } else {
            normal_meets += meets;
          }
        }
      }
  EXPECT_GT(hard_throws, 9);
  EXPECT_GT(normal_meets, 0) << "the table has positions where the usual planner throws through its friend";
}

TEST(AiLevel, HardHarpoonsNoEnemyBehindAFriend) {
  for (Level level : {Level::Normal, Level::Hard}) {
    Field f;
    ASSERT_TRUE(f.g);
    f.g->cfg.teams[0].level = level;
    f.rock(898, 700, 902, 1300);
    f.stand(f.me, 900, 699);
    f.stand(f.foe, 960, 699);
    f.g->units[f.foe].hp = 10;
    f.rock(928, 700, 932, 1300);
    friend_at(f, 930, 699);
    const ai::Plan p = f.plan();
    if (level == Level::Normal) EXPECT_EQ(f.weapon(p), "harpoon");
    else EXPECT_NE(f.weapon(p), "harpoon");
  }
}
