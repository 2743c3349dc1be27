/*
 * Checks Game::fire across the weapons. It covers the preconditions that refuse a use, the
 * after-use steps that spend ammunition and hand over to Retreat, and each weapon's own effect:
 * charged projectiles, the instant harpoon, the chaining eel, the slap, the seaquake, dropped
 * crabs and mines, and the targeted anchor, kraken, whirlpool, inkjet and coral. Each test sets up
 * a Range, calls arm to give one unit's team the turn with a weapon selected, then calls fire with
 * an optional target point. Random draws come from bench.random. When draws must be told apart, a
 * SequenceRandom is swapped into platform.random. Host calls record sounds, voices and banners.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fixtures.hpp"

namespace {

// A match on an empty seabed: no rock, no mines, every unit parked high up and far apart,
// so each test puts down only the rock and the units it is about.
struct Range {
  Bench bench;
  std::unique_ptr<Game> g;

  // Host calls are left in place here; arm clears them before each use.
  Range() {
    g = bench.make(versus_config(EMPTY_SEA));
    if (!g) return;
    g->ents.clear();
    // Parks units at x 150 + 500 i, y 200, so a test reaches only the units it moves.
    for (size_t i = 0; i < g->units.size(); ++i) stand(i, 150 + 500 * double(i), 200);
    g->view.particles.clear();
  }

  void stand(size_t i, double x, double y) { stand_unit(*g, i, x, y); }

  void rock(int x0, int y0, int x1, int y1) { fill_cells(*g, x0, y0, x1, y1); }

  // Unit i's team is to play with `weapon` selected.
  void arm(size_t i, std::string_view weapon) {
    // The recorded calls and the hud counter are reset after the handover, so they reflect only
    // what fire does.
    turn_of(*g, i);
    g->teams[g->cur].weapon = uint32_t(weapons::widx(weapon));
    bench.host.calls.clear();
    bench.host.huds = 0;
  }

  // A reference into the team's ammo table, so tests can both read and set it. A value of −1 is
  // left unchanged by use.
  int32_t& ammo(size_t team, std::string_view weapon) { return g->teams[team].ammo[weapons::widx(weapon)]; }

  size_t count(std::string_view kind) const {
    return size_t(std::count_if(g->ents.begin(), g->ents.end(), [&](const Ent& e) { return game::kind_name(e.kind) == kind; }));
  }
  size_t count(ParticleKind kind) const {
    return size_t(
        std::count_if(g->view.particles.begin(), g->view.particles.end(), [&](const Particle& p) { return p.kind == kind; }));
  }
  bool heard(const std::string& call) const {
    const auto& c = bench.host.calls;
    return std::find(c.begin(), c.end(), call) != c.end();
  }
  // First particle of the given kind in insertion order, or null.
  const Particle* first(ParticleKind kind) const {
    for (const Particle& p : g->view.particles)
      if (p.kind == kind) return &p;
    return nullptr;
  }
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Hands out the given values in turn, so a test can tell which draw went where.
struct SequenceRandom : CosmeticRandom {
  std::vector<double> values;
  size_t at = 0;
  // Wraps round with the modulo, so a short list repeats for as many draws as the code makes.
  double next() override { return values[at++ % values.size()]; }
};

}  // namespace

// Each case spoils one condition of an otherwise valid use. fire must then leave entities,
// ammunition, state, animation and held input as they were, and make no sound or hud update.
TEST(FirePreconditions, RefusedUseSpendsAndChangesNothing) {
  struct Case {
    const char* label;
    std::string weapon;
    void (*spoil)(Range&);
  } cases[] = {
      {"no ammunition", "mine", [](Range& r) { r.ammo(0, "mine") = 0; }},
      {"retreat", "torpedo", [](Range& r) { r.g->state = State::Retreat; }},
      {"settle", "skip", [](Range& r) { r.g->state = State::Settle; }},
      {"turn start freeze", "mine", [](Range& r) { r.g->turn_freeze = 5; }},
      {"non-finite aim", "torpedo", [](Range& r) { r.g->units[0].aim = NaN; }},
      {"non-finite power", "nuke", [](Range& r) { r.g->power = std::numeric_limits<double>::infinity(); }},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g) << r.bench.error;
    r.stand(0, 500, 600);
    r.arm(0, c.weapon);
    r.g->power = 0.5;
    r.g->input.fire = true;
    c.spoil(r);
    const State before = r.g->state;
    const auto ammo = r.g->teams[0].ammo;
    const double power = r.g->power;
    r.g->fire(0, std::nullopt, std::nullopt);
    EXPECT_TRUE(r.g->ents.empty()) << c.label;
    EXPECT_EQ(r.g->teams[0].ammo, ammo) << c.label;
    EXPECT_EQ(r.g->state, before) << c.label;
    EXPECT_TRUE(r.bench.host.calls.empty()) << c.label;
    EXPECT_EQ(r.bench.host.huds, 0) << c.label;
    EXPECT_EQ(r.g->units[0].anim, 0) << c.label;
    // The fire input is consumed only by a use that goes through.
    EXPECT_TRUE(r.g->input.fire) << c.label;
    // Power is compared only when finite, which skips the infinite-power case.
    if (std::isfinite(power)) {
      EXPECT_EQ(r.g->power, power) << c.label;
    }
  }
}

TEST(FireAfterUse, SpendsLimitedAmmunitionOnlyAndHandsOverToRetreat) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 500, 600);
  r.arm(0, "mine");
  r.ammo(0, "mine") = 1;
  r.g->power = 0.7;
  r.g->charging = true;
  r.g->input.fire = true;
  r.g->input.left = true;
  r.g->timer = 20;
  r.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_EQ(r.ammo(0, "mine"), 0);
  EXPECT_EQ(r.g->units[0].anim, 24);
  EXPECT_EQ(r.g->power, 0);
  EXPECT_FALSE(r.g->charging);
  // Only fire is released. left stays held, so movement can carry on into the retreat.
  Input still_held;
  still_held.left = true;
  EXPECT_EQ(r.g->input, still_held);
  EXPECT_EQ(r.g->timer, 3);
  EXPECT_EQ(r.g->state, State::Retreat);
  EXPECT_EQ(r.bench.host.huds, 1);

  // The last mine is gone: the next turn cannot drop one.
  r.arm(0, "mine");
  r.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_EQ(r.count("mine"), 1u);
  // arm put the state back to Turn, and the refused drop keeps it there with no second mine.
  EXPECT_EQ(r.g->state, State::Turn);

  r.arm(0, "torpedo");
  // Torpedo ammunition of −1 is unlimited: a use leaves it at −1 and still launches.
  ASSERT_EQ(r.ammo(0, "torpedo"), -1);
  r.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_EQ(r.ammo(0, "torpedo"), -1);
  EXPECT_EQ(r.count("torpedo"), 1u);
}

// Squid shooters of the nuke and the eel say that weapon's own line whatever the draw (0.9 and
// 0.0). Other uses fall back to the generic line: a draw of 0.2 speaks the side's fire line, while
// 0.5 or 0.7 stays silent.
TEST(FireAfterUse, VoiceLineFollowsTheGenericFlagAndTheSide) {
  struct Case {
    const char* label;
    size_t shooter;  // 0 squid team, 3 lobster team
    std::string weapon;
    double random;
    std::optional<std::string> voice;
  } cases[] = {
      {"squid nuke speaks its own line, forced", 0, "nuke", 0.9, "voice:sq_wnuke!"},
      {"squid eel too", 0, "eel", 0.0, "voice:sq_weel!"},
      {"lobster nuke, lucky draw", 3, "nuke", 0.2, "voice:lb_fire"},
      {"lobster nuke, unlucky draw", 3, "nuke", 0.5, std::nullopt},
      {"squid torpedo is generic", 0, "torpedo", 0.2, "voice:sq_fire"},
      {"squid torpedo, unlucky draw", 0, "torpedo", 0.7, std::nullopt},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.stand(c.shooter, 500, 600);
    r.arm(c.shooter, c.weapon);
    r.bench.random.value = c.random;
    r.g->fire(c.shooter, std::nullopt, std::nullopt);
    std::vector<std::string> voices;
    for (const std::string& call : r.bench.host.calls)
      if (call.rfind("voice:", 0) == 0) voices.push_back(call);
    if (c.voice) {
      EXPECT_EQ(voices, std::vector<std::string>{*c.voice}) << c.label;
    } else {
      EXPECT_TRUE(voices.empty()) << c.label;
    }
    EXPECT_EQ(r.g->state, State::Retreat) << c.label;
  }
}

TEST(FireCharged, ProjectilesLeaveTheMuzzleWithTheirFuseBounceAndDrift) {
  struct Case {
    std::string weapon;
    double fuse, bounce;
    bool wind;
    const char* sound;
  } cases[] = {
      {"torpedo", 180, 0, true, "sfx:fire"},     {"urchin", 120, 0.45, false, "sfx:throw"},
      {"jelly", 180, 0.35, true, "sfx:throw"},   {"puffer", 360, 0.72, false, "sfx:throw"},
      {"nuke", 300, 0.3, false, "sfx:throw"},
  };
  // Each weapon is fired at power 0 and at power 1 from unit 1 standing at (700, 600), whose
  // centre is (700, 588).
  for (const Case& c : cases) {
    for (double power : {0.0, 1.0}) {
      Range r;
      ASSERT_TRUE(r.g);
      r.stand(1, 700, 600);
      r.arm(1, c.weapon);
      r.g->fuse = 2;  // the player's urchin fuse, in seconds
      r.g->power = power;
      r.g->fire(1, std::nullopt, std::nullopt);
      ASSERT_EQ(r.g->ents.size(), 1u) << c.weapon;
      const Ent& e = r.g->ents[0];
      EXPECT_EQ(game::kind_name(e.kind), c.weapon);
      // Level aim: the muzzle is 16 px ahead of the unit's centre.
      EXPECT_EQ(e.x, 716);
      EXPECT_EQ(e.y, 588);
      // An uncharged shot still leaves at 1.16 px per tick.
      EXPECT_EQ(e.vx, (power == 0 ? 0.08 : 1.0) * 14.5) << c.weapon;
      EXPECT_NEAR(e.vx, power == 0 ? 1.16 : 14.5, 1e-12) << c.weapon;
      EXPECT_EQ(e.vy, 0);
      // The urchin's 120 is the player's 2 s fuse at 60 ticks per second.
      EXPECT_EQ(e.fuse, c.fuse) << c.weapon;
      EXPECT_EQ(e.bounce, c.bounce) << c.weapon;
      EXPECT_EQ(e.wind, c.wind) << c.weapon;
      // owner is the shooter's id, not its index.
      EXPECT_EQ(e.owner, r.g->units[1].id);
      EXPECT_TRUE(r.heard(c.sound)) << c.weapon;
    }
  }
}

// Facing left at aim π/6 and power 0.5, the muzzle is 16 px from the centre (1000, 588) along the
// aim: x 1000 − 16 cos 30° and y 588 − 16 sin 30° = 580. The speed 0.5 × 14.5 = 7.25 splits the
// same way, with negative vy pointing up.
TEST(FireCharged, AimAndFacingSetTheDirection) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 1000, 600);
  r.arm(0, "torpedo");
  r.g->units[0].face = -1;
  r.g->units[0].aim = std::numbers::pi / 6;  // 30 degrees up, to the left
  r.g->power = 0.5;
  r.g->fire(0, std::nullopt, std::nullopt);
  ASSERT_EQ(r.g->ents.size(), 1u);
  const Ent& e = r.g->ents[0];
  EXPECT_NEAR(e.x, 1000 - 16 * std::sqrt(3) / 2, 1e-9);
  EXPECT_NEAR(e.y, 600 - 12 - 8, 1e-9);
  EXPECT_NEAR(e.vx, -7.25 * std::sqrt(3) / 2, 1e-9);
  EXPECT_NEAR(e.vy, -7.25 / 2, 1e-9);
}

// Eight bubbles spread at (i − 3.5) × 0.07 rad around the level aim, from −0.245 to +0.245. All
// leave from the muzzle (516, 588).
TEST(FireCharged, BubblesFanOutAroundTheAim) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 500, 600);
  r.arm(0, "bubbles");
  r.g->power = 1;
  r.bench.random.value = 1.0;  // every bubble at full launch speed
  r.g->fire(0, std::nullopt, std::nullopt);
  ASSERT_EQ(r.count("bubble"), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const Ent& b = r.g->ents[i];
    const double angle = (double(i) - 3.5) * 0.07;
    EXPECT_EQ(b.x, 516);
    EXPECT_EQ(b.y, 588);
    EXPECT_NEAR(std::hypot(b.vx, b.vy), 14.5, 1e-9);
    // atan2 takes −vy because screen y grows downwards, so a positive angle points up.
    EXPECT_NEAR(std::atan2(-b.vy, b.vx), angle, 1e-9) << i;
    EXPECT_EQ(b.fuse, 360);
    EXPECT_TRUE(b.wind);
  }
  EXPECT_TRUE(r.heard("sfx:fire"));

  // A low draw slows a bubble to 55 % of the launch speed.
  Range slow;
  slow.stand(0, 500, 600);
  slow.arm(0, "bubbles");
  slow.g->power = 1;
  slow.bench.random.value = 0;
  slow.g->fire(0, std::nullopt, std::nullopt);
  ASSERT_EQ(slow.count("bubble"), 8u);
  EXPECT_NEAR(std::hypot(slow.g->ents[0].vx, slow.g->ents[0].vy), 14.5 * 0.55, 1e-9);
}

TEST(FireHarpoon, HitsASquidFarAcrossOpenWater) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 500, 600);
  r.stand(1, 1000, 600);
  r.arm(0, "harpoon");
  r.g->fire(0, std::nullopt, std::nullopt);
  const Unit& t = r.g->units[1];
  // The harpoon costs 25 hp and throws the target 6 across and 3 up, away from the shooter.
  EXPECT_EQ(t.hp, 75);
  EXPECT_TRUE(t.hurt);
  EXPECT_FALSE(t.ground);
  EXPECT_EQ(t.vx, 6);
  EXPECT_EQ(t.vy, -3);
  EXPECT_EQ(r.g->units[0].hp, 100);
  // The flash runs from the muzzle to the first step within the target's reach.
  const Particle* line = r.first(ParticleKind::Streak);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->x, 516);
  EXPECT_EQ(line->x2, 990);
  EXPECT_EQ(line->y2, 588);
  // Ten puffs mark the hit. No blast sound plays in open water.
  EXPECT_EQ(r.count(ParticleKind::Puff), 10u);
  EXPECT_TRUE(r.heard("sfx:harpoon"));
  EXPECT_FALSE(r.heard("sfx:boom"));
}

// The rock face is at x 540, so the shot stops there. Unit 1, 20 px from the strike point inside
// the rock, takes no damage.
TEST(FireHarpoon, CarvesASmallHoleInNearbyRockAndHurtsNobody) {
  Range r;
  ASSERT_TRUE(r.g);
  r.rock(540, 500, 700, 700);
  r.stand(0, 500, 600);
  r.stand(1, 560, 600);  // inside the rock, behind the face the harpoon strikes
  r.arm(0, "harpoon");
  r.g->fire(0, std::nullopt, std::nullopt);
  for (const Unit& u : r.g->units) EXPECT_EQ(u.hp, 100);
  EXPECT_TRUE(r.heard("sfx:boom"));
  const Particle* line = r.first(ParticleKind::Streak);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->x2, 540);
  // A radius-16 hole around the point where the harpoon met the rock.
  EXPECT_FALSE(r.g->terrain->solid(540, 588));
  EXPECT_FALSE(r.g->terrain->solid(555, 588));
  EXPECT_FALSE(r.g->terrain->solid(540, 573));
  EXPECT_TRUE(r.g->terrain->solid(557, 588));
  EXPECT_TRUE(r.g->terrain->solid(540, 571));
  EXPECT_EQ(r.g->state, State::Retreat);
}

// Fired straight down from feet at 1200, the streak ends less than about 3 px past water_y and
// makes no blast sound.
TEST(FireHarpoon, StopsAtTheBrineWithoutABlast) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 500, 1200);
  r.arm(0, "harpoon");
  r.g->units[0].aim = -std::numbers::pi / 2;  // straight down into the brine
  r.g->fire(0, std::nullopt, std::nullopt);
  const Particle* line = r.first(ParticleKind::Streak);
  ASSERT_TRUE(line);
  EXPECT_GT(line->y2, r.g->water_y);
  EXPECT_LT(line->y2, r.g->water_y + 3.001);
  EXPECT_FALSE(r.heard("sfx:boom"));
}

// Six units stand 200 px apart from x 200. The eel jumps from the shooter to the nearest unit and
// on from each hit unit, hitting four for 16 each and never a fifth. The shooter is never hit.
TEST(FireEel, ChainsThroughFourSquidsAndNeverTheFifth) {
  Range r;
  ASSERT_TRUE(r.g);
  for (size_t i = 0; i < 6; ++i) r.stand(i, 200 + 200 * double(i), 600);
  r.arm(0, "eel");
  r.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_EQ(r.g->units[0].hp, 100);
  for (size_t i = 1; i <= 4; ++i) {
    const Unit& t = r.g->units[i];
    EXPECT_EQ(t.hp, 84) << i;
    EXPECT_TRUE(t.hurt) << i;
    EXPECT_FALSE(t.ground) << i;
    EXPECT_EQ(t.vy, -3) << i;
    EXPECT_EQ(t.vx, 3) << i;  // pushed away from the previous link, 200 px back
  }
  EXPECT_EQ(r.g->units[5].hp, 100);
  EXPECT_FALSE(r.g->units[5].hurt);
  ASSERT_EQ(r.count(ParticleKind::Bolt), 4u);
  double x = 200;
  // Each bolt runs from one link to the next along y 588, in chain order.
  for (const Particle& p : r.g->view.particles) {
    if (p.kind != ParticleKind::Bolt) continue;
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.x2, x + 200);
    EXPECT_EQ(p.y2, 588);
    x += 200;
  }
}

TEST(FireHarpoon, HitsOnlyWithinTheTargetsHeight) {
  // A level shot from a unit standing at y 600 travels along y 588.
  struct Case {
    double target_y;
    bool hit;
  } cases[] = {{586, false}, {587, true}, {600, true}, {613, true}, {614, false}};
  // Target feet from 587 to 613 put its centre at 575 to 601, within 13 px of the shot's line.
  // Feet at 586 or 614 are 14 px off and miss.
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.stand(0, 500, 600);
    r.stand(1, 800, c.target_y);
    r.arm(0, "harpoon");
    r.g->fire(0, std::nullopt, std::nullopt);
    EXPECT_EQ(r.g->units[1].hp, c.hit ? 75 : 100) << c.target_y;
    EXPECT_EQ(r.g->units[1].hurt, c.hit) << c.target_y;
  }
}

// The first hop spans 200 px. A second hop of 219 px connects and one of 221 px does not, so the
// reach of later hops lies between them.
TEST(FireEel, LaterHopsReachLessFar) {
  struct Case {
    double second;  // distance of the second squid beyond the first
    bool reached;
  } cases[] = {{219, true}, {221, false}};
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.stand(0, 1000, 600);
    r.stand(1, 1200, 600);
    r.stand(2, 1200 + c.second, 600);
    r.arm(0, "eel");
    r.g->fire(0, std::nullopt, std::nullopt);
    EXPECT_EQ(r.g->units[1].hp, 84) << c.second;
    EXPECT_EQ(r.g->units[2].hp, c.reached ? 84 : 100) << c.second;
  }
}

// Unit 2, dead, and unit 3, unplaced, are 50 px and 40 px away, nearer than unit 1 at 100 px, yet
// unit 1 is chosen.
TEST(FireEel, PicksTheNearestAndSparesTheDeadAndTheUnplaced) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 1000, 600);
  r.stand(1, 1100, 600);  // nearest living
  r.stand(2, 1050, 600);  // nearer but dead
  r.g->units[2].dead = true;
  r.stand(3, 960, 600);  // nearer but not yet placed
  r.g->units[3].placed = false;
  r.arm(0, "eel");
  r.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_EQ(r.g->units[1].hp, 84);
  EXPECT_EQ(r.g->units[2].hp, 100);
  EXPECT_EQ(r.g->units[3].hp, 100);
  const Particle* bolt = r.first(ParticleKind::Bolt);
  ASSERT_TRUE(bolt);
  EXPECT_EQ(bolt->x2, 1100);
}

// Unit 1 at 290 px is out of first-hop reach. The lone bolt runs 150 px along the leftward aim
// from the centre (1000, 588), and the eel is still spent.
TEST(FireEel, WithNobodyNearDrawsAShortBoltAlongTheAim) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 1000, 600);
  r.stand(1, 1290, 600);  // 290 px: out of reach
  r.arm(0, "eel");
  r.g->units[0].face = -1;
  r.g->fire(0, std::nullopt, std::nullopt);
  for (const Unit& u : r.g->units) EXPECT_EQ(u.hp, 100);
  ASSERT_EQ(r.count(ParticleKind::Bolt), 1u);
  const Particle* bolt = r.first(ParticleKind::Bolt);
  EXPECT_EQ(bolt->x, 1000);
  EXPECT_EQ(bolt->y, 588);
  EXPECT_EQ(bolt->x2, 850);
  EXPECT_EQ(bolt->y2, 588);
  EXPECT_EQ(r.ammo(0, "eel"), 0);
}

// Facing right, a unit is hit when its offset from the slapper is −3 to 33 px across and within
// ±25 px in height. Facing left mirrors the range to −33 to 3. A hit takes 25 hp and throws 7 ×
// face sideways and 6 up, with eight puffs. The slap sound plays even on a miss.
TEST(FireSlap, HitsOnlyWhatIsRightInFront) {
  struct Case {
    double face, dx, dy;
    bool hit;
  } cases[] = {
      {1, 20, 0, true},    {1, 33, 0, true},    {1, 34, 0, false},  {1, -3, 0, true},  {1, -4, 0, false},
      {1, 20, 25, true},   {1, 20, -25, true},  {1, 20, 26, false}, {-1, -33, 0, true}, {-1, 20, 0, false},
      {-1, 3, 0, true},    {-1, -34, 0, false},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.stand(0, 1000, 600);
    r.stand(4, 1000 + c.dx, 600 + c.dy);
    r.arm(0, "slap");
    r.g->units[0].face = c.face;
    r.g->fire(0, std::nullopt, std::nullopt);
    const Unit& t = r.g->units[4];
    std::string label = "face " + std::to_string(c.face) + " at " + std::to_string(c.dx) + "," + std::to_string(c.dy);
    EXPECT_TRUE(r.heard("sfx:slap")) << label;
    EXPECT_EQ(r.g->units[0].hp, 100) << label;
    if (c.hit) {
      EXPECT_EQ(t.hp, 75) << label;
      EXPECT_EQ(t.vx, 7 * c.face) << label;
      EXPECT_EQ(t.vy, -6) << label;
      EXPECT_TRUE(t.hurt) << label;
      EXPECT_EQ(r.count(ParticleKind::Puff), 8u) << label;
    } else {
      EXPECT_EQ(t.hp, 100) << label;
      EXPECT_EQ(t.vx, 0) << label;
      EXPECT_EQ(r.count(ParticleKind::Puff), 0u) << label;
    }
  }
}

// Unit 4 (dead) and unit 5 (unplaced) are skipped. The other four, shooter included, lose 10 hp.
// With every draw 0.75, each gets vx 1.5 and vy −7.
TEST(FireSeaquake, FlingsAndHurtsEveryPlacedLivingUnitShooterIncluded) {
  Range r;
  ASSERT_TRUE(r.g);
  r.g->units[4].dead = true;
  r.g->units[4].hp = 0;
  r.g->units[5].placed = false;
  r.arm(0, "seaquake");
  r.bench.random.value = 0.75;
  r.g->fire(0, std::nullopt, std::nullopt);
  for (size_t i = 0; i < 4; ++i) {
    const Unit& u = r.g->units[i];
    EXPECT_EQ(u.hp, 90) << i;
    EXPECT_EQ(u.vx, 1.5) << i;
    EXPECT_EQ(u.vy, -7) << i;
    EXPECT_TRUE(u.hurt) << i;
    EXPECT_FALSE(u.ground) << i;
  }
  for (size_t i : {4, 5}) {
    EXPECT_EQ(r.g->units[i].vy, 0) << i;
    EXPECT_FALSE(r.g->units[i].hurt) << i;
  }
  EXPECT_EQ(r.g->units[5].hp, 100);
  EXPECT_EQ(r.g->view.shake, 30);
  // Hurting oneself ends the aiming, but the use still goes on to the retreat.
  EXPECT_EQ(r.g->state, State::Retreat);
  EXPECT_EQ(r.g->timer, 3);
  EXPECT_EQ(r.ammo(0, "seaquake"), 0);
}

// Each unit takes two draws, sideways first: a draw of 0 gives vx −3, and a draw of 1 gives vy −8.
// With a two-value list, each unit's pair starts again on 0.
TEST(FireSeaquake, EachUnitDrawsItsSidewaysThrowThenItsHeight) {
  Range r;
  ASSERT_TRUE(r.g);
  SequenceRandom seq;
  seq.values = {0.0, 1.0};
  r.g->platform.random = &seq;
  r.arm(0, "seaquake");
  r.g->fire(0, std::nullopt, std::nullopt);
  for (const Unit& u : r.g->units) {
    EXPECT_EQ(u.vx, -3);
    EXPECT_EQ(u.vy, -8);
  }
  // Pointed back at bench.random because seq, declared after r, is destroyed first.
  r.g->platform.random = &r.bench.random;
}

// Crabs draw their hop first and their fuse second: a draw of 1 gives vy −5, and a draw of 0 gives
// fuse 180.
TEST(FireDrop, CrabsDrawTheirHopThenTheirFuse) {
  Range r;
  ASSERT_TRUE(r.g);
  SequenceRandom seq;
  seq.values = {1.0, 0.0};
  r.g->platform.random = &seq;
  r.arm(0, "crabs");
  r.g->fire(0, std::nullopt, std::nullopt);
  ASSERT_EQ(r.count("crab"), 5u);
  for (const Ent& c : r.g->ents) {
    EXPECT_EQ(c.vy, -5);
    EXPECT_EQ(c.fuse, 180);
  }
  r.g->platform.random = &r.bench.random;
}

// Five crabs alternate sides starting to the right. They start 8 px off the feet and 10 px up,
// with sideways speed 1 + 0.4 i. A draw of 0.5 gives vy −4 and fuse 250.
TEST(FireDrop, CrabsScatterBothWaysWithLitFuses) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 800, 600);
  r.arm(0, "crabs");
  r.bench.random.value = 0.5;
  r.g->fire(0, std::nullopt, std::nullopt);
  ASSERT_EQ(r.count("crab"), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Ent& c = r.g->ents[i];
    const double side = i % 2 ? -1 : 1;
    EXPECT_EQ(c.x, 800 + 8 * side) << i;
    EXPECT_EQ(c.y, 590) << i;
    EXPECT_EQ(c.vx, side * (1 + 0.4 * double(i))) << i;
    EXPECT_EQ(c.vy, -4) << i;
    EXPECT_EQ(c.dir, side) << i;
    EXPECT_EQ(c.fuse, 250) << i;
    EXPECT_EQ(c.owner, r.g->units[0].id);
  }
  EXPECT_TRUE(r.heard("sfx:throw"));
}

// Unit 3 plays for team 1, whose mine count is what drops. Facing left, the mine is placed 10 px
// to the left and 8 px above the feet, drifting (−1, −1) with arming 120.
TEST(FireDrop, MineIsPutDownAtTheFeetUnarmed) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(3, 800, 600);
  r.arm(3, "mine");
  r.g->units[3].face = -1;
  r.g->fire(3, std::nullopt, std::nullopt);
  ASSERT_EQ(r.g->ents.size(), 1u);
  const Ent& m = r.g->ents[0];
  EXPECT_EQ(game::kind_name(m.kind), "mine");
  EXPECT_EQ(m.x, 790);
  EXPECT_EQ(m.y, 592);
  EXPECT_EQ(m.vx, -1);
  EXPECT_EQ(m.vy, -1);
  EXPECT_EQ(m.arming, 120);
  EXPECT_EQ(m.owner, r.g->units[3].id);
  EXPECT_EQ(r.ammo(1, "mine"), 1);
}

// Without a target, or with a non-finite x, the use is refused silently. With a target, three
// anchors appear at tx − 40, tx and tx + 40, starting at negative y and falling at 3.
TEST(FireTarget, AnchorsNeedATarget) {
  Range r;
  ASSERT_TRUE(r.g);
  r.arm(0, "anchor");
  r.g->fire(0, std::nullopt, std::nullopt);
  r.g->fire(0, NaN, 300.0);
  EXPECT_TRUE(r.g->ents.empty());
  EXPECT_EQ(r.g->state, State::Turn);
  EXPECT_EQ(r.ammo(0, "anchor"), 1);
  EXPECT_TRUE(r.bench.host.calls.empty());

  r.g->fire(0, 1000.0, 300.0);
  ASSERT_EQ(r.count("anchor"), 3u);
  const double xs[] = {960, 1000, 1040}, ys[] = {-70, -40, -70};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.g->ents[i].x, xs[i]);
    EXPECT_EQ(r.g->ents[i].y, ys[i]);
    EXPECT_EQ(r.g->ents[i].vx, 0);
    EXPECT_EQ(r.g->ents[i].vy, 3);
    EXPECT_EQ(r.g->ents[i].owner, r.g->units[0].id);
  }
  // Ids rise in creation order, from left to right.
  EXPECT_LT(r.g->ents[0].id, r.g->ents[1].id);
  EXPECT_LT(r.g->ents[1].id, r.g->ents[2].id);
  EXPECT_TRUE(r.heard("sfx:drop"));
  EXPECT_TRUE(r.heard("banner:Anchors away!"));
  EXPECT_EQ(r.ammo(0, "anchor"), 0);
}

TEST(FireTarget, KrakenStrikesTheFirstRockInTheColumnOrTheBrine) {
  struct Case {
    const char* label;
    double tx;
    double strike;
  } cases[] = {
      {"rock top at 698 is found on the 4 px step 700", 1000, 700},
      {"rock top at 400, exactly on a step", 1200, 400},
      {"open column: the brine", 1500, 1230},
      {"outside the world: the brine", -50, 1230},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    ASSERT_EQ(r.g->water_y, 1230);
    r.rock(990, 698, 1010, 800);
    r.rock(1190, 400, 1210, 420);
    r.arm(0, "kraken");
    r.g->fire(0, c.tx, 100.0);
    ASSERT_EQ(r.g->ents.size(), 1u) << c.label;
    const Ent& t = r.g->ents[0];
    EXPECT_EQ(game::kind_name(t.kind), "tentacle") << c.label;
    EXPECT_EQ(t.x, c.tx) << c.label;
    // The strike depth comes from a search down the target's column in 4 px steps, not from the
    // target y of 100.
    EXPECT_EQ(t.y, c.strike) << c.label;
    EXPECT_TRUE(t.rest) << c.label;
    EXPECT_EQ(t.vx, 0);
    EXPECT_EQ(t.vy, 0);
    EXPECT_EQ(r.g->state, State::Retreat) << c.label;
  }

  // Without a target, nothing is spawned and the turn goes on.
  Range none;
  none.arm(0, "kraken");
  none.g->fire(0, std::nullopt, std::nullopt);
  EXPECT_TRUE(none.g->ents.empty());
  EXPECT_EQ(none.g->state, State::Turn);
}

// A whirl needs both coordinates. Given them, it opens exactly at the point, at rest with fuse
// 240.
TEST(FireTarget, WhirlpoolOpensAtThePoint) {
  Range r;
  ASSERT_TRUE(r.g);
  r.arm(0, "whirlpool");
  r.g->fire(0, 700.0, std::nullopt);
  EXPECT_TRUE(r.g->ents.empty());
  r.g->fire(0, 700.0, 450.0);
  ASSERT_EQ(r.g->ents.size(), 1u);
  EXPECT_EQ(game::kind_name(r.g->ents[0].kind), "whirl");
  EXPECT_EQ(r.g->ents[0].x, 700);
  EXPECT_EQ(r.g->ents[0].y, 450);
  EXPECT_TRUE(r.g->ents[0].rest);
  EXPECT_EQ(r.g->ents[0].fuse, 240);
  EXPECT_TRUE(r.heard("sfx:teleport"));
}

// Every refusal, including no target and a non-finite point, shows the same banner. Position,
// ammunition, state and particles stay as they were. A target below water_y, here 1231, is
// refused.
TEST(FireTarget, InkjetRefusesRockAndBrineWithItsBanner) {
  struct Case {
    const char* label;
    std::optional<double> tx, ty;
  } cases[] = {
      {"no target", std::nullopt, std::nullopt},
      {"into rock", 1005.0, 710.0},
      {"head in rock", 1005.0, 820.0},  // rock ends at 800; 24 px above the feet is inside
      {"below the brine", 1500.0, 1231.0},
      {"non-finite point", NaN, 300.0},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.rock(990, 698, 1010, 800);
    r.stand(0, 500, 600);
    r.arm(0, "inkjet");
    r.g->fire(0, c.tx, c.ty);
    EXPECT_EQ(r.bench.host.calls, std::vector<std::string>{"banner:Can't ink-jet into rock!"}) << c.label;
    EXPECT_EQ(r.g->units[0].x, 500) << c.label;
    EXPECT_EQ(r.ammo(0, "inkjet"), 2) << c.label;
    EXPECT_EQ(r.g->state, State::Turn) << c.label;
    EXPECT_TRUE(r.g->view.particles.empty()) << c.label;
  }
}

// Velocity is zeroed and the unit is set airborne at the new spot. The 60 puffs are appended
// departure first, starting at the old centre (500, 588) and ending at the new centre (1500,
// 1218).
TEST(FireTarget, InkjetTeleportsInAnInkCloud) {
  Range r;
  ASSERT_TRUE(r.g);
  r.stand(0, 500, 600);
  r.g->units[0].vx = 2;
  r.arm(0, "inkjet");
  r.g->fire(0, 1500.0, 1230.0);  // right on the brine line is allowed
  const Unit& u = r.g->units[0];
  EXPECT_EQ(u.x, 1500);
  EXPECT_EQ(u.y, 1230);
  EXPECT_EQ(u.vx, 0);
  EXPECT_FALSE(u.ground);
  ASSERT_EQ(r.count(ParticleKind::Puff), 60u);
  EXPECT_EQ(r.g->view.particles.front().x, 500);
  EXPECT_EQ(r.g->view.particles.front().y, 588);
  EXPECT_EQ(r.g->view.particles.back().x, 1500);
  EXPECT_EQ(r.g->view.particles.back().y, 1218);
  EXPECT_TRUE(r.heard("sfx:teleport"));
  EXPECT_EQ(r.ammo(0, "inkjet"), 1);
}

// The slab is refused while a living unit is within 61 px sideways and 29 px below the target
// line, measured at its centre. Feet at (1061, 641) put the centre at 629, inside that box; 62 px
// across or a centre 30 px down is clear. It is also refused when ty is within 10 px of water_y
// 1230: 1221 fails and 1220 passes. The shooter is parked at (200, 200), away from every slab.
TEST(FireTarget, CoralIsRefusedWhenCrowdedOrTooDeep) {
  struct Case {
    const char* label;
    double ux, uy;  // a squid's feet
    bool dead;
    double ty;
    bool refused;
  } cases[] = {
      {"squid just inside the clearance", 1061, 641, false, 600, true},
      {"squid 62 px to the side", 1062, 612, false, 600, false},
      {"squid 30 px below the slab's line", 1000, 642, false, 600, false},
      {"a dead squid does not count", 1000, 612, true, 600, false},
      {"too close to the brine", 300, 300, false, 1221, true},
      {"just high enough", 300, 300, false, 1220, false},
  };
  for (const Case& c : cases) {
    Range r;
    ASSERT_TRUE(r.g);
    r.stand(0, 200, 200);
    r.stand(1, c.ux, c.uy);
    r.g->units[1].dead = c.dead;
    r.arm(0, "coral");
    r.g->fire(0, 1000.0, c.ty);
    if (c.refused) {
      EXPECT_EQ(r.bench.host.calls, std::vector<std::string>{"banner:Too crowded for coral!"}) << c.label;
      EXPECT_FALSE(r.g->terrain->solid(1000, c.ty)) << c.label;
      EXPECT_EQ(r.ammo(0, "coral"), 3) << c.label;
      EXPECT_EQ(r.g->state, State::Turn) << c.label;
    } else {
      // An accepted slab is solid at the target and 54 px to its side, and open 10 px above.
      EXPECT_TRUE(r.g->terrain->solid(1000, c.ty)) << c.label;
      EXPECT_TRUE(r.g->terrain->solid(1054, c.ty)) << c.label;
      EXPECT_FALSE(r.g->terrain->solid(1000, c.ty - 10)) << c.label;
      EXPECT_TRUE(r.heard("sfx:pickup")) << c.label;
      EXPECT_EQ(r.ammo(0, "coral"), 2) << c.label;
      EXPECT_EQ(r.g->state, State::Retreat) << c.label;
    }
  }

  // With no target y, coral is refused without any banner.
  Range none;
  none.arm(0, "coral");
  none.g->fire(0, 1000.0, std::nullopt);
  EXPECT_TRUE(none.bench.host.calls.empty());
  EXPECT_EQ(none.ammo(0, "coral"), 3);
}

// Skip goes straight to Settle, clearing charging, calm and settle_ticks, and announces the nap
// with the team's name. None of the after-use steps run, so there is no ammunition spent, no
// animation, no hud update and no voice.
TEST(FireSkip, NapsAndSettlesWithoutSpendingOrSpeaking) {
  Range r;
  ASSERT_TRUE(r.g);
  r.arm(4, "skip");
  r.g->charging = true;
  r.g->calm = 7;
  r.g->settle_ticks = 9;
  r.bench.random.value = 0;  // a generic line would be spoken if the after-use steps ran
  r.g->fire(4, std::nullopt, std::nullopt);
  EXPECT_EQ(r.bench.host.calls, std::vector<std::string>{"banner:B takes a nap. \U0001F4A4"});
  EXPECT_EQ(r.g->state, State::Settle);
  EXPECT_FALSE(r.g->charging);
  EXPECT_EQ(r.g->calm, 0);
  EXPECT_EQ(r.g->settle_ticks, 0);
  EXPECT_EQ(r.ammo(1, "skip"), -1);
  EXPECT_EQ(r.g->units[4].anim, 0);
  EXPECT_EQ(r.bench.host.huds, 0);
}
