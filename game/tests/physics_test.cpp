// Falling, landing, drowning, the body integrator and the crawl, on hand-made seabeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

using Grid = std::vector<uint8_t>;

Grid open_grid() { return Grid(size_t(terrain::W) * terrain::H, 0); }

// Fills [x0, x1) × [y0, y1) with rock.
void fill(Grid& g, int x0, int y0, int x1, int y1, uint8_t v = 1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) g[size_t(y) * terrain::W + size_t(x)] = v;
}

int count(const std::vector<std::string>& calls, const std::string& call) {
  return int(std::count(calls.begin(), calls.end(), call));
}

// A match on an empty seabed; every unit is out of play until a test puts it on stage.
class PhysicsMatch : public ::testing::Test {
 protected:
  // Tables call this again for each case: a fresh match and an empty call log.
  void SetUp() override {
    bench.host.calls.clear();
    g = bench.make(versus_config(EMPTY_SEA));
    ASSERT_TRUE(g) << bench.error;
    ASSERT_TRUE(std::all_of(grid().begin(), grid().end(), [](uint8_t c) { return c == 0; }));
    g->ents.clear();
    for (Unit& u : g->units) u.dead = true;
    g->water_y = 1230;
  }
  Grid& grid() { return g->terrain->edit_grid(); }
  void rock(int x0, int y0, int x1, int y1) { fill(grid(), x0, y0, x1, y1); }
  void open(int x0, int y0, int x1, int y1) { fill(grid(), x0, y0, x1, y1, 0); }
  // Unit i back in play at (x, y), at rest.
  Unit& stage(size_t i, double x, double y, bool ground) { return stage_unit(*g, i, x, y, ground); }
  const std::vector<std::string>& calls() const { return bench.host.calls; }

  Bench bench;
  std::unique_ptr<Game> g;
};

// ---- The unit pass --------------------------------------------------------------------

TEST_F(PhysicsMatch, LandingHurtsByImpactSpeed) {
  struct Case {
    double vy_before;  // one tick of gravity is added before the fall
    int32_t damage;
  } cases[] = {
      {14, 28},     // at the fall limit: (14 - 8.5) × 5 = 27.5, rounded away from zero
      {40, 28},     // the limit holds whatever the speed was
      {8.32, 0},    // 8.5 at impact: nothing
      {9.32, 5},    // 9.5
      {9.82, 8},    // 10: 7.5 rounds up
      {10.82, 13},  // 11: 12.5 rounds up
      {2.82, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1100, 600);
    Unit& u = stage(0, 1000.5, 499, false);
    u.vy = c.vy_before;
    u.hurt = true;
    g->unit_pass();
    const Unit& after = g->units[0];
    SCOPED_TRACE(c.vy_before);
    EXPECT_TRUE(after.ground);
    EXPECT_FALSE(after.hurt);
    EXPECT_GE(after.y, 499);
    EXPECT_LT(after.y, 501);
    EXPECT_EQ(after.vx, 0);
    EXPECT_EQ(after.vy, 0);
    EXPECT_EQ(after.hp, 100 - c.damage);
    EXPECT_EQ(after.dmg_taken, c.damage);
  }
}

TEST_F(PhysicsMatch, FastSidewaysLandingSkids) {
  struct Case {
    double vx, vy_before;  // 0.18 of gravity comes on top before the impact
    bool skids;
  } cases[] = {
      {3, 4.82, true},     // 5 at impact: leaves with vx 1.8, vy -1.25
      {-3, 4.82, true},    // the same to the left
      {2.5, 4.82, false},  // not fast enough sideways
      {6, 2.82, false},    // 3 at impact: not fast enough downwards
      {6, 3.32, true},     // 3.5 at impact
  };
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1100, 600);
    Unit& u = stage(0, 1000.5, 498.5, false);
    u.vx = c.vx;
    u.vy = c.vy_before;
    const double vy_impact = c.vy_before + 0.18;
    g->unit_pass();
    const Unit& after = g->units[0];
    SCOPED_TRACE(c.vx);
    SCOPED_TRACE(c.vy_before);
    if (c.skids) {
      EXPECT_FALSE(after.ground);
      EXPECT_DOUBLE_EQ(after.vx, c.vx * 0.6);
      EXPECT_DOUBLE_EQ(after.vy, vy_impact * -0.25);
      EXPECT_EQ(count(calls(), "sfx:bounce"), 1);
    } else {
      EXPECT_TRUE(after.ground);
      EXPECT_EQ(after.vx, 0);
      EXPECT_EQ(after.vy, 0);
      EXPECT_EQ(count(calls(), "sfx:bounce"), 0);
    }
    EXPECT_FALSE(terrain::solid_cell(grid(), after.x, after.y));
    EXPECT_LT(after.y, 501);
    EXPECT_EQ(after.hp, 100);
  }
}

TEST_F(PhysicsMatch, WallRebound) {
  rock(1010, 0, 1020, 1000);
  // Slow enough for a single sub-step, so the whole tick is the bump.
  Unit& u = stage(0, 1009, 300, false);
  u.vx = 2;
  g->unit_pass();
  EXPECT_EQ(g->units[0].x, 1009);
  EXPECT_DOUBLE_EQ(g->units[0].vx, -0.7);
  EXPECT_DOUBLE_EQ(g->units[0].y, 300.18);

  // Two sub-steps: bumped in the first, drifting back in the second at the new speed.
  SetUp();
  rock(1010, 0, 1020, 1000);
  Unit& w = stage(0, 1008, 300, false);
  w.vx = 4;
  g->unit_pass();
  EXPECT_DOUBLE_EQ(g->units[0].vx, -1.4);
  EXPECT_DOUBLE_EQ(g->units[0].x, 1008 - 0.7);
}

TEST_F(PhysicsMatch, WallProbesAtThreeHeights) {
  // A ledge of one row at each probe height stops the unit; a row outside them does not.
  for (int height : {4, 12, 24, 2, 30}) {
    SetUp();
    rock(1010, 300 - height, 1020, 301 - height);
    Unit& u = stage(0, 1009, 300, false);
    u.vx = 2;
    g->unit_pass();
    const bool probed = height == 4 || height == 12 || height == 24;
    SCOPED_TRACE(height);
    EXPECT_EQ(g->units[0].x, probed ? 1009 : 1011);
  }
}

TEST_F(PhysicsMatch, HeadBumpStopsTheRise) {
  rock(900, 250, 1100, 270);
  Unit& u = stage(0, 1000, 294, false);
  u.vy = -4;
  g->unit_pass();
  // The head at y - 24 would enter the ceiling in the first sub-step: the rise stops there.
  EXPECT_EQ(g->units[0].vy, 0);
  EXPECT_EQ(g->units[0].y, 294);
}

TEST_F(PhysicsMatch, GroundSupportAndLosingIt) {
  struct Case {
    int rock_row;  // first row of rock under the feet at y = 500
    bool keeps_ground;
  } cases[] = {{501, true}, {502, true}, {503, false}};
  for (const Case& c : cases) {
    SetUp();
    rock(900, c.rock_row, 1100, 600);
    stage(0, 1000, 500, true);
    g->unit_pass();
    SCOPED_TRACE(c.rock_row);
    EXPECT_EQ(g->units[0].ground, c.keeps_ground);
    // A unit that loses its footing starts falling in the same pass.
    EXPECT_DOUBLE_EQ(g->units[0].y, c.keeps_ground ? 500 : 500.18);
    EXPECT_EQ(g->units[0].rx, g->units[0].x);
    EXPECT_EQ(g->units[0].ry, g->units[0].y);
  }
}

TEST_F(PhysicsMatch, FallIsCappedAndSubstepped) {
  // At the limit of 14 a unit cannot pass through a 3-pixel slab: sub-steps are 2 pixels.
  rock(900, 700, 1100, 703);
  Unit& u = stage(0, 1000, 400, false);
  u.vy = 14;
  for (int t = 0; t < 40 && !g->units[0].ground; ++t) {
    g->unit_pass();
    EXPECT_LE(g->units[0].vy, 14);
  }
  EXPECT_TRUE(g->units[0].ground);
  EXPECT_GE(g->units[0].y, 698);
  EXPECT_LT(g->units[0].y, 700);
}

TEST_F(PhysicsMatch, LandingCollectsCrates) {
  rock(900, 501, 1100, 600);
  stage(0, 1000, 495, false);
  g->add_ent(EntKind::CrateHealth, 1020, 500, 0, 0);
  g->add_ent(EntKind::CrateHealth, 1040, 500, 0, 0);  // out of reach
  for (int t = 0; t < 20 && !g->units[0].ground; ++t) g->unit_pass();
  ASSERT_TRUE(g->units[0].ground);
  ASSERT_EQ(g->ents.size(), 1u);
  EXPECT_EQ(g->ents[0].x, 1040);
  EXPECT_EQ(g->units[0].hp, 125);
}

TEST_F(PhysicsMatch, DrowningAndLeavingTheWorld) {
  struct Case {
    size_t unit;
    double x, y;
    bool ground;
    bool lost;
    const char* voice;
  } cases[] = {
      {0, 1000, 1230 + 6 - 0.1, false, true, "voice:sq_boil!"},  // sinks past the line this tick
      {3, 1000, 1230 + 6 - 0.1, false, true, "voice:lb_die!"},
      {0, 1000, 1236, true, false, ""},  // standing exactly on the line is still alive
      {0, 2851, 300, false, true, "voice:sq_boil!"},
      {0, -51, 300, false, true, "voice:sq_boil!"},
      {0, 2849, 300, false, false, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.ground) rock(900, 1237, 1100, 1300);
    stage(c.unit, c.x, c.y, c.ground);
    g->unit_pass();
    const Unit& u = g->units[c.unit];
    SCOPED_TRACE(c.x);
    SCOPED_TRACE(c.y);
    EXPECT_EQ(u.dead, c.lost);
    if (c.lost) {
      EXPECT_EQ(u.hp, 0);
      EXPECT_EQ(count(calls(), c.voice), 1);
      EXPECT_EQ(count(calls(), "sfx:splash"), 1);
    } else {
      EXPECT_EQ(u.hp, 100);
      EXPECT_EQ(count(calls(), "sfx:splash"), 0);
    }
  }
}

TEST_F(PhysicsMatch, ActiveUnitLostMovesToSettle) {
  for (State s : {State::Turn, State::Retreat, State::Settle}) {
    SetUp();
    Unit& u = stage(0, 1000, 1236, false);
    g->active_id = u.id;
    g->state = s;
    g->charging = true;
    g->calm = 7;
    g->settle_ticks = 9;
    g->unit_pass();
    SCOPED_TRACE(std::string(state_name(s)));
    EXPECT_TRUE(g->units[0].dead);
    EXPECT_EQ(g->state, State::Settle);
    if (s == State::Settle) continue;  // already settling: the counters run on
    EXPECT_FALSE(g->charging);
    EXPECT_EQ(g->calm, 0);
    EXPECT_EQ(g->settle_ticks, 0);
  }
  // Another team's unit drowning leaves the turn alone.
  SetUp();
  stage(3, 1000, 1236, false);
  g->active_id = g->units[0].id;
  g->state = State::Turn;
  g->unit_pass();
  EXPECT_TRUE(g->units[3].dead);
  EXPECT_EQ(g->state, State::Turn);
}

TEST_F(PhysicsMatch, SkipsUnplacedAndDeadUnits) {
  Unit& waiting = stage(0, 1000, 300, false);
  waiting.placed = false;
  Unit& dead = g->units[1];
  dead.x = 1200;
  dead.y = 1300;  // below the water, but already out of the match
  g->unit_pass();
  EXPECT_EQ(g->units[0].y, 300);
  EXPECT_EQ(g->units[0].vy, 0);
  EXPECT_EQ(g->units[1].y, 1300);
  EXPECT_EQ(g->units[1].vy, 0);
  EXPECT_TRUE(calls().empty());
}

// ---- The body integrator ----------------------------------------------------------------

TEST(PhysicsBody, FastBodyTakesFourSubSteps) {
  // 10 px/tick makes four sub-steps of 2.5 px: the second lands exactly in a one-cell wall that steps of 3.33
  // (three) or 2 (five) would jump over.
  Grid grid = open_grid();
  fill(grid, 105, 0, 106, 1300);
  Body b{100, 500, 10, 0, 0, false};
  EXPECT_EQ(step_body(grid, b, 0, nullptr), Outcome::Hit);
  EXPECT_EQ(b.x, 105);
  EXPECT_DOUBLE_EQ(b.y, 500 + 2 * 0.18 / 4);
  EXPECT_EQ(b.vx, 10);  // a stop keeps the velocity for the caller
}

TEST(PhysicsBody, BodyAtRestTakesOneStepAndGainsGravity) {
  Grid grid = open_grid();
  Body b{100, 500, 0, 0, 0.5, false};
  EXPECT_EQ(step_body(grid, b, 0, nullptr), Outcome::Free);
  EXPECT_EQ(b.x, 100);
  EXPECT_DOUBLE_EQ(b.y, 500.18);
  EXPECT_DOUBLE_EQ(b.vy, 0.18);
}

TEST(PhysicsBody, WindPushesOnlyWindBodies) {
  Grid grid = open_grid();
  Body drifting{100, 500, 1, 0, 0, true};
  Body heavy{100, 500, 1, 0, 0, false};
  step_body(grid, drifting, -0.9, nullptr);
  step_body(grid, heavy, -0.9, nullptr);
  EXPECT_DOUBLE_EQ(drifting.vx, 1 + -0.9 * 0.013);
  EXPECT_EQ(heavy.vx, 1);
}

TEST(PhysicsBody, BodiesLeaveAndReEnterTheGrid) {
  Grid grid = open_grid();
  fill(grid, 0, 0, 2800, 1300);
  // Above the top edge everything is open water, even over solid rock.
  Body b{100, -30, 0, 0, 0, false};
  EXPECT_EQ(step_body(grid, b, 0, nullptr), Outcome::Free);
  // Coming back in, the first solid cell stops it.
  Body c{100, -2, 0, 3, 0, false};
  EXPECT_EQ(step_body(grid, c, 0, nullptr), Outcome::Hit);
}

TEST(PhysicsBody, BouncesOffRock) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;  // rock
    double x, y, vx, vy, bounce;
    Outcome outcome;
    double out_vx, out_vy;  // expected velocity after the bounce
  };
  const double g = 0.18;
  // Flat floor from row 500 down: the normal is straight up.
  Case cases[] = {
      {"floor, half", 0, 500, 2800, 1300, 1000.5, 495.5, 0, 5.82, 0.5, Outcome::Bounced, 0, -0.5 * (5.82 + g)},
      {"floor, slanting", 0, 500, 2800, 1300, 1000.5, 495.5, 2, 5.82, 0.5, Outcome::Bounced, 1, -0.5 * (5.82 + g)},
      // Wall from column 1005 on: the normal points left.
      {"wall", 1005, 0, 2800, 1300, 1003.5, 500, 3, -0.18, 1, Outcome::Bounced, -3, 0},
      // A lone rock cell has no preferred side: the zero normal keeps vx and flips vy.
      {"lone cell", 1000, 502, 1001, 503, 1000.2, 499.5, 0.5, 2.32, 0.5, Outcome::Bounced, 0.25, -0.5 * (2.32 + g)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid = open_grid();
    fill(grid, c.x0, c.y0, c.x1, c.y1);
    Body b{c.x, c.y, c.vx, c.vy, c.bounce, false};
    EXPECT_EQ(step_body(grid, b, 0, nullptr), c.outcome);
    EXPECT_NEAR(b.vx, c.out_vx, 1e-12);
    EXPECT_NEAR(b.vy, c.out_vy, 1e-12);
    // A bounce leaves the body at its last open point.
    EXPECT_FALSE(terrain::solid_cell(grid, b.x, b.y));
  }
}

TEST(PhysicsBody, ZeroBounceStopsInsideTheContactCell) {
  Grid grid = open_grid();
  fill(grid, 0, 500, 2800, 1300);
  Body b{1000.5, 495.5, 0, 5.82, 0, false};
  EXPECT_EQ(step_body(grid, b, 0, nullptr), Outcome::Hit);
  EXPECT_TRUE(terrain::solid_cell(grid, b.x, b.y));
  EXPECT_NEAR(b.y, 501.5, 1e-12);
  EXPECT_NEAR(b.vy, 6, 1e-12);
}

TEST(PhysicsBody, UnitHitWinsOverBounce) {
  Grid grid = open_grid();
  HitTest hits;
  hits.units.push_back({1000, 7, 520});
  Body b{1000, 494, 0, 2.82, 0.9, false};
  EXPECT_EQ(step_body(grid, b, 0, &hits), Outcome::Hit);
  EXPECT_NEAR(b.y, 497, 1e-12);
  EXPECT_NEAR(b.vy, 3, 1e-12);
  // Without the hit test it flies through the unit.
  Body c{1000, 494, 0, 2.82, 0.9, false};
  EXPECT_EQ(step_body(grid, c, 0, nullptr), Outcome::Free);
}

TEST(PhysicsHitTest, BoxAndOwnerGrace) {
  HitTest hits;
  hits.units.push_back({1000, 7, 500});
  struct Case {
    double px, py;
    int64_t owner, age;
    bool touches;
  } cases[] = {
      {1000, 490, -1, 0, true},  {1009.9, 490, -1, 0, true}, {1010, 490, -1, 0, false},   {990.1, 490, -1, 0, true},
      {990, 490, -1, 0, false},  {1000, 476, -1, 0, false},  {1000, 476.01, -1, 0, true}, {1000, 500.99, -1, 0, true},
      {1000, 501, -1, 0, false}, {1000, 490, 7, 0, false},   {1000, 490, 7, 20, false},   {1000, 490, 7, 21, true},
      {1000, 490, 8, 0, true},
  };
  for (const Case& c : cases) {
    hits.owner = c.owner;
    hits.age = c.age;
    EXPECT_EQ(hits.touches(c.px, c.py), c.touches) << c.px << "," << c.py << " owner " << c.owner << " age " << c.age;
  }
}

// ---- Walking ----------------------------------------------------------------------------

TEST_F(PhysicsMatch, WalkClimbsAndStepsDown) {
  struct Case {
    int rise;  // height of the ground ahead over the ground under the unit
    bool moves;
    double dy;
    bool ground;
  } cases[] = {
      {0, true, 0, true},  {1, true, -1, true}, {9, true, -9, true},  {10, false, 0, true},
      {-1, true, 1, true}, {-8, true, 8, true}, {-9, true, 2, false}, {-40, true, 2, false},
  };
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1001, 600);            // under the unit
    rock(1001, 501 - c.rise, 1100, 600);  // ahead
    stage(0, 1000.5, 500, true);
    g->walk(0, 1);
    SCOPED_TRACE(c.rise);
    const Unit& after = g->units[0];
    EXPECT_DOUBLE_EQ(after.x, c.moves ? 1001.65 : 1000.5);
    EXPECT_EQ(after.y, 500 + c.dy);
    EXPECT_EQ(after.ground, c.ground);
    EXPECT_EQ(after.walking, c.moves ? 1 : 0);
  }
}

TEST_F(PhysicsMatch, WalkNeedsHeadRoom) {
  struct Case {
    int row;  // a one-row overhang ahead
    bool moves;
  } cases[] = {{500 - 24, false}, {500 - 12, false}, {500 - 25, true}, {500 - 18, true}, {500 - 11, true}};
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1100, 600);
    rock(1001, c.row, 1100, c.row + 1);
    stage(0, 1000.5, 500, true);
    g->walk(0, 1);
    SCOPED_TRACE(c.row);
    EXPECT_EQ(g->units[0].x != 1000.5, c.moves);
  }
  // Under a 20-pixel-high overhang there is no way through.
  SetUp();
  rock(900, 501, 1100, 600);
  rock(1001, 400, 1100, 481);
  stage(0, 1000.5, 500, true);
  g->walk(0, 1);
  EXPECT_EQ(g->units[0].x, 1000.5);
}

TEST_F(PhysicsMatch, WalkStopsAtTheWorldsEdges) {
  rock(0, 501, 2800, 600);
  for (double dir : {1.0, -1.0}) {
    Unit& u = stage(0, dir > 0 ? 2780 : 20, 500, true);
    double last = u.x;
    for (int t = 0; t < 40; ++t) g->walk(0, dir);
    const double x = g->units[0].x;
    if (dir > 0) {
      EXPECT_LE(x, 2795);
      EXPECT_GT(x + 1.15, 2795);
    } else {
      EXPECT_GE(x, 5);
      EXPECT_LT(x - 1.15, 5);
    }
    EXPECT_NE(x, last);
  }
}

TEST_F(PhysicsMatch, WalkPicksUpCrates) {
  rock(900, 501, 1100, 600);
  stage(0, 1000, 500, true);
  g->add_ent(EntKind::CrateHealth, 1027, 500, 0, 0);
  g->walk(0, 1);
  EXPECT_TRUE(g->ents.empty());
  EXPECT_EQ(g->units[0].hp, 125);
}

}  // namespace
