// What projectiles, creatures, mines and crates do each tick, on hand-made seabeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

// Counts exact matches of a call, such as "sfx:splash", in the host's log.
int count(const std::vector<std::string>& calls, const std::string& call) {
  return int(std::count(calls.begin(), calls.end(), call));
}

// A blast as read back from its flash: its centre and radius.
struct Blast {
  double x, y, r;
};

// A match on an empty seabed; every unit is out of play until a test puts it on stage.
class EntitiesMatch : public ::testing::Test {
 protected:
  // Tables call this again for each case: a fresh match and an empty call log.
  void SetUp() override {
    // The log is cleared before the match is made, so it holds only this case's calls.
    bench.host.calls.clear();
    g = bench.make(versus_config(EMPTY_SEA));
    ASSERT_TRUE(g) << bench.error;
    g->ents.clear();
    // Every unit stays dead until staged, so no unit sets off a mine, takes a hit or feels a whirl
    // unless a test puts it there.
    for (Unit& u : g->units) u.dead = true;
    // Entities vanish once they sink past water_y + 4 = 1234, as the edge cases below show.
    g->water_y = 1230;
  }
  // Writes v into each cell of the rectangle; 1 makes rock and 0 clears it.
  void fill(int x0, int y0, int x1, int y1, uint8_t v) { fill_cells(*g, x0, y0, x1, y1, v); }
  void rock(int x0, int y0, int x1, int y1) { fill(x0, y0, x1, y1, 1); }
  Unit& stage(size_t i, double x, double y, bool ground) { return stage_unit(*g, i, x, y, ground); }
  Ent& ent(std::string_view kind, double x, double y, double vx = 0, double vy = 0) {
    return put_ent(*g, kind_of(kind), x, y, vx, vy);
  }
  // Returns null once the entity is gone, which is how tests see a burst or a vanishing.
  Ent* find(uint32_t id) {
    auto i = g->ent_index(id);
    return i ? &g->ents[*i] : nullptr;
  }
  // Every blast so far, read from the flash each one leaves (its size is 1.5 × the radius).
  std::vector<Blast> blasts() const {
    std::vector<Blast> out;
    for (const Particle& p : g->view.particles)
      if (p.kind == ParticleKind::Flash) out.push_back({p.x, p.y, p.size / 1.5});
    return out;
  }
  // One tick of movement with the match clock advanced as the tick would.
  void tick() {
    // The clock goes first, so clock-driven effects such as a whirl's swirls and a torpedo's ink
    // see this tick's value.
    ++g->clock;
    g->physics();
  }
  const std::vector<std::string>& calls() const { return bench.host.calls; }

  Bench bench;
  std::unique_ptr<Game> g;
};

// Live shots include the creatures a weapon leaves behind, crab and tentacle; mines, graves and
// crates are not projectiles.
TEST(EntitiesKinds, ProjectilesAreTheLiveShots) {
  for (const char* k :
       {"torpedo", "urchin", "anchor", "puffer", "bubble", "jelly", "whirl", "jellylet", "tentacle", "nuke", "crab"})
    EXPECT_TRUE(game::is_proj(kind_of(k))) << k;
  for (const char* k : {"mine", "grave", "crate_health", "crate_weapon"}) EXPECT_FALSE(game::is_proj(kind_of(k))) << k;
  // Names no engine makes are no kind at all.
  for (const char* k : {"", "Torpedo", "torpedo "}) EXPECT_FALSE(game::kind_from(k)) << k;
}

// ---- The common step ------------------------------------------------------------------

TEST(EntitiesKinds, EachWeaponsShotIsAKindWithItsWeaponsPictureAndBlast) {
  // Checks each weapon's main and young shot against its kind row. The row must carry the same
  // weapon index, a projectile flag equal to the shot's live flag, and the shot's own picture or
  // else the weapon's icon.
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& w = weapons::at(i);
    for (const weapons::Shot* s : {&w.shot, &w.young}) {
      // A shot naming no kind makes no entity and has no row.
      if (s->kind.empty()) continue;
      SCOPED_TRACE(std::string(w.id) + " makes " + std::string(s->kind));
      const auto kind = game::kind_from(s->kind);
      ASSERT_TRUE(kind);
      const game::KindRow& row = game::row(*kind);
      EXPECT_EQ(row.kind, *kind);
      EXPECT_EQ(row.weapon, i);
      EXPECT_EQ(row.proj, s->live);
      EXPECT_EQ(row.picture, s->picture.empty() ? w.icon : s->picture);
      // A shot with no radius of its own (negative) takes the weapon's radius and damage if it
      // bursts, is timed, or moves other than thrown. Vortex and strike motions are left out of
      // this check.
      const bool bursts = s->bursts || s->timed || s->motion != weapons::Motion::Thrown;
      if (s->radius < 0 && bursts && s->motion != weapons::Motion::Vortex && s->motion != weapons::Motion::Strike) {
        EXPECT_EQ(row.radius, w.radius);
        EXPECT_EQ(row.damage, w.damage);
      }
    }
    // shot_kind has a value exactly when the weapon's main shot names a kind.
    EXPECT_EQ(game::shot_kind(i).has_value(), !w.shot.kind.empty()) << w.id;
  }
  // The match's own kinds are made by no weapon.
  for (const char* k : {"crate_health", "crate_weapon", "grave"})
    EXPECT_EQ(game::row(kind_of(k)).weapon, weapons::COUNT) << k;
  // Every row stands at its kind's place, the kinds the code names first in their order.
  for (size_t i = 0; i < game::KINDS.size(); ++i) EXPECT_EQ(size_t(game::KINDS[i].kind), i);
  EXPECT_EQ(game::kind_name(EntKind::Torpedo), "torpedo");
  EXPECT_EQ(game::kind_name(EntKind::Jellylet), "jellylet");
  EXPECT_EQ(game::kind_name(EntKind::Grave), "grave");
}

// Gaining 0.18 each tick, the crate reaches the 1.4 cap on the eighth tick (8 × 0.18 = 1.44). From
// the eleventh tick on, each step is therefore 1.4 + 0.18.
TEST_F(EntitiesMatch, CratesFallSlowlyAndComeToRest) {
  rock(1300, 501, 1500, 600);
  uint32_t id = ent("crate_health", 1400, 300).id;
  double last_y = 300;
  for (int t = 1; t <= 30; ++t) {
    tick();
    const Ent& c = *find(id);
    EXPECT_LE(c.vy, 1.4);
    // Gravity comes in the move, before the cap: a crate at its cap moves 1.58 a tick.
    if (t > 10) {
      EXPECT_EQ(c.vy, 1.4);
      EXPECT_NEAR(c.y - last_y, 1.58, 1e-9);
    }
    last_y = c.y;
  }
  // Bounded at 200 ticks, so a crate that never settles fails the checks instead of hanging the
  // test.
  for (int t = 0; t < 200 && !find(id)->rest; ++t) tick();
  const Ent& c = *find(id);
  EXPECT_TRUE(c.rest);
  EXPECT_EQ(c.vx, 0);
  EXPECT_EQ(c.vy, 0);
  EXPECT_FALSE(g->terrain->solid(c.x, c.y));  // lifted out of the rock it stuck in
  EXPECT_TRUE(g->terrain->solid(c.x, c.y + 1));
  // The stored rest position matches where the crate lies.
  EXPECT_EQ(c.rx, c.x);
  EXPECT_EQ(c.ry, c.y);
}

// The grave lies at 500 on rock that starts at 501; clearing that rock wakes it, and its first
// fall is one tick of gravity, 0.18.
TEST_F(EntitiesMatch, RestingEntityWakesWhenTheRockGoes) {
  rock(1300, 501, 1500, 600);
  Ent& grave = ent("grave", 1400, 500);
  grave.rest = true;
  const uint32_t id = grave.id;
  tick();
  EXPECT_TRUE(find(id)->rest);
  EXPECT_EQ(find(id)->y, 500);

  fill(1300, 501, 1500, 600, 0);
  tick();
  EXPECT_FALSE(find(id)->rest);
  EXPECT_EQ(find(id)->y, 500);  // wakes this tick, falls from the next
  tick();
  EXPECT_DOUBLE_EQ(find(id)->y, 500.18);
}

TEST_F(EntitiesMatch, BouncingUrchinSoundsThenSettles) {
  rock(1300, 501, 1500, 600);
  Ent& urchin = ent("urchin", 1400, 300);
  urchin.bounce = 0.45;
  urchin.fuse = 100000;
  const uint32_t id = urchin.id;
  int ticks = 0;
  while (ticks < 600 && !find(id)->rest) {
    tick();
    ++ticks;
  }
  const Ent& u = *find(id);
  EXPECT_TRUE(u.rest);
  EXPECT_EQ(u.vy, 0);
  EXPECT_FALSE(g->terrain->solid(u.x, u.y));
  // The urchin rests with rock 3 pixels below its position, where a crate has rock 1 below.
  EXPECT_TRUE(g->terrain->solid(u.x, u.y + 3));
  const int sounds = count(calls(), "sfx:bounce");
  EXPECT_GE(sounds, 2);
  // Lying still it makes no more noise.
  for (int t = 0; t < 30; ++t) tick();
  EXPECT_EQ(count(calls(), "sfx:bounce"), sounds);
  EXPECT_TRUE(blasts().empty());
}

// A bubble with the wind flag and a 360-tick fuse stays alive through 359 ticks and pops on the
// 360th with an 18-pixel blast.
TEST_F(EntitiesMatch, BubbleRisesAndPopsWhenItsFuseEnds) {
  Ent& bubble = ent("bubble", 1400, 1000);
  bubble.fuse = 360;
  bubble.wind = true;
  const uint32_t id = bubble.id;
  tick();
  EXPECT_NEAR(find(id)->vy, -0.055, 1e-12);  // lift 0.235 against gravity 0.18
  EXPECT_NEAR(find(id)->y, 1000 - 0.055, 1e-9);
  for (int t = 2; t <= 359; ++t) tick();
  ASSERT_NE(find(id), nullptr);
  EXPECT_LT(find(id)->y, 1000);
  EXPECT_TRUE(blasts().empty());
  tick();
  EXPECT_EQ(find(id), nullptr);
  ASSERT_EQ(blasts().size(), 1u);
  EXPECT_EQ(blasts()[0].r, 18);
}

// Watches each tick for a fall turning into a rise faster than 1.6. Each of the first four such
// bounces makes one 28-pixel blast and later ones make none; the fuse then ends it with a 45-pixel
// blast, five flashes in all.
TEST_F(EntitiesMatch, PufferBlastsOnItsFirstFourHardBounces) {
  rock(1000, 600, 1800, 1200);
  Ent& puffer = ent("puffer", 1400, 300);
  puffer.bounce = 0.72;
  puffer.fuse = 1500;
  const uint32_t id = puffer.id;

  std::vector<size_t> blasts_at_bounce;
  double vy = 0;
  while (find(id)) {
    const size_t before = blasts().size();
    tick();
    const Ent* p = find(id);
    if (!p) break;
    // A hard bounce turns the fall into a rise faster than 1.6.
    if (vy > 0 && p->vy < 0 && std::hypot(p->vx, p->vy) > 1.6) blasts_at_bounce.push_back(blasts().size() - before);
    vy = p->vy;
    // The entity's own tally of bounce blasts never passes four.
    EXPECT_LE(p->blasts, 4);
  }
  ASSERT_GE(blasts_at_bounce.size(), 5u);
  for (size_t i = 0; i < blasts_at_bounce.size(); ++i) EXPECT_EQ(blasts_at_bounce[i], i < 4 ? 1u : 0u) << i;
  const auto all = blasts();
  ASSERT_EQ(all.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(all[i].r, 28);
  EXPECT_EQ(all[4].r, 45);  // the fuse blast
}

// With water_y at 1230, a grave at 1234.5 is gone with a splash while one at 1233.5 stays. At x =
// 3101 and x = -301 it leaves the world silently, while x = 3099 stays. No case makes a blast.
TEST_F(EntitiesMatch, EntitiesLeavingTheWorldVanish) {
  struct Case {
    double x, y;
    bool gone, splash;
  } cases[] = {
      {1400, 1234.5, true, true},  // sinks below water_y + 4
      {1400, 1233.5, false, false}, {3101, 500, true, false}, {-301, 500, true, false}, {3099, 500, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    const uint32_t id = ent("grave", c.x, c.y).id;
    g->entity_pass();
    SCOPED_TRACE(c.x);
    SCOPED_TRACE(c.y);
    EXPECT_EQ(find(id) == nullptr, c.gone);
    EXPECT_EQ(count(calls(), "sfx:splash"), c.splash ? 1 : 0);
    EXPECT_TRUE(blasts().empty());
  }
}

// ---- Shots that burst on contact -------------------------------------------------------

TEST_F(EntitiesMatch, TorpedoSinksWithASplashAndNoBlast) {
  // Starting at 1233 with vy 2, one pass carries it past 1234, so it is removed with a splash and
  // no boom.
  const uint32_t id = ent("torpedo", 1400, 1233, 0, 2).id;
  g->entity_pass();
  EXPECT_EQ(find(id), nullptr);
  EXPECT_EQ(count(calls(), "sfx:splash"), 1);
  EXPECT_EQ(count(calls(), "sfx:boom"), 0);
}

TEST_F(EntitiesMatch, TorpedoBurstsOnRock) {
  rock(1300, 500, 1500, 600);
  // From 495 falling at 5, the pass brings it into the rock at 500, where it bursts with a
  // 52-pixel blast.
  const uint32_t id = ent("torpedo", 1400, 495, 0, 5).id;
  g->entity_pass();
  EXPECT_EQ(find(id), nullptr);
  ASSERT_EQ(blasts().size(), 1u);
  EXPECT_EQ(blasts()[0].r, 52);
  EXPECT_EQ(blasts()[0].y, 500);  // the blast centre is rounded
}

// The pass ages the shot by one. From ages 0 and 19, the shooter's own torpedo at its centre
// passes through; from 20, reaching 21, it bursts. Another unit's shot bursts at once.
TEST_F(EntitiesMatch, ShooterIsSafeFromItsOwnShotFor21Ticks) {
  struct Case {
    int64_t age_before;  // the pass adds one
    bool own;
    bool bursts;
  } cases[] = {{0, true, false}, {19, true, false}, {20, true, true}, {0, false, true}};
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1100, 600);
    const Unit& u = stage(0, 1000, 500, true);
    // 488 is 12 above the feet at 500, at the unit's centre.
    Ent& t = ent("torpedo", 1000, 488);
    t.owner = c.own ? u.id : g->units[1].id;
    t.age = c.age_before;
    const uint32_t id = t.id;
    g->entity_pass();
    SCOPED_TRACE(c.age_before);
    SCOPED_TRACE(c.own);
    EXPECT_EQ(find(id) == nullptr, c.bursts);
    EXPECT_EQ(blasts().size(), c.bursts ? 1u : 0u);
  }
}

// Ink drops only on even clocks: clock 2 gives one puff at the torpedo and clock 3 none. The angle
// follows the velocity after gravity, atan2(0.18, 4).
TEST_F(EntitiesMatch, TorpedoLeavesInkOnEvenClockTicks) {
  for (uint64_t clock : {2, 3}) {
    SetUp();
    const uint32_t id = ent("torpedo", 1400, 300, 4, 0).id;
    g->clock = clock;
    g->entity_pass();
    const Ent& t = *find(id);
    EXPECT_DOUBLE_EQ(t.angle, std::atan2(0.18, 4.0));
    size_t puffs = 0;
    for (const Particle& p : g->view.particles) {
      if (p.kind != ParticleKind::Puff) continue;
      ++puffs;
      EXPECT_EQ(p.x, t.x);
      EXPECT_EQ(p.y, t.y);
      EXPECT_EQ(p.color, "#3a1450");
      EXPECT_EQ(p.life, 40);
      EXPECT_EQ(p.vy, -0.3);
      EXPECT_EQ(p.grav, 0.2);
    }
    EXPECT_EQ(puffs, clock % 2 == 0 ? 1u : 0u) << clock;
  }
}

// A jelly whose fuse runs out on this pass leaves five jellylets in its place, at its x and 4
// above its moved y of 600.18. They are neither moved nor aged on the pass that made them; the
// next pass gives each age 1.
TEST_F(EntitiesMatch, NewbornEntitiesWaitForTheNextTick) {
  Ent& jelly = ent("jelly", 1400, 600);
  jelly.fuse = 1;
  g->entity_pass();
  ASSERT_EQ(g->ents.size(), 5u);
  for (const Ent& e : g->ents) {
    EXPECT_EQ(game::kind_name(e.kind), "jellylet");
    EXPECT_EQ(e.age, 0);
    EXPECT_EQ(e.x, 1400);
    EXPECT_DOUBLE_EQ(e.y, 600.18 - 4);
  }
  g->entity_pass();
  for (const Ent& e : g->ents) EXPECT_EQ(e.age, 1);
}

// ---- Mines ----------------------------------------------------------------------------

TEST_F(EntitiesMatch, MineArmsTriggersBeepsAndExplodes) {
  // The owner stands 10 pixels off; the mine ignores it until its 120-tick arming ends, then
  // triggers with fuse 69.
  rock(900, 501, 1100, 600);
  const Unit& shooter = stage(0, 1000, 500, true);
  Ent& mine = ent("mine", 1010, 500);
  mine.owner = shooter.id;
  mine.arming = 120;
  mine.rest = true;
  const uint32_t id = mine.id;

  std::vector<int> beeps;
  int exploded = 0;
  // Counting down from 69 at tick 120, the fuse is 56 at tick 133, and every 14 ticks it reaches
  // another multiple of 14 with a beep. The mine blows on tick 189 with a 50-pixel blast.
  for (int t = 1; t <= 200 && !exploded; ++t) {
    const int before = count(calls(), "sfx:beep");
    tick();
    if (count(calls(), "sfx:beep") > before) beeps.push_back(t);
    if (t == 119) {
      EXPECT_FALSE(find(id)->trig);
    }
    if (t == 120) {
      EXPECT_TRUE(find(id)->trig);
      EXPECT_EQ(find(id)->fuse, 69);
    }
    if (!find(id)) exploded = t;
  }
  // The 70th tick counting the one it triggered on.
  EXPECT_EQ(exploded, 120 + 69);
  EXPECT_EQ(beeps, (std::vector<int>{133, 147, 161, 175, 189}));  // fuse 56, 42, 28, 14, 0
  ASSERT_EQ(blasts().size(), 1u);
  EXPECT_EQ(blasts()[0].r, 50);
}

// A mine with no arming triggers on the first pass for a unit within 42 pixels on either side:
// 41.9 triggers, exactly 42 does not.
TEST_F(EntitiesMatch, MineReachIsFortyTwoPixels) {
  struct Case {
    double unit_x;
    bool triggers;
  } cases[] = {{1000 + 41.9, true}, {1000 + 42, false}, {1000 - 41.9, true}};
  for (const Case& c : cases) {
    SetUp();
    rock(900, 501, 1100, 600);
    stage(0, c.unit_x, 510, true);  // its point y - 10 is level with the mine
    // Rock raised to 511 so the unit at 510 stands on it.
    rock(900, 511, 1100, 600);
    Ent& mine = ent("mine", 1000, 500);
    mine.rest = true;
    const uint32_t id = mine.id;
    g->entity_pass();
    SCOPED_TRACE(c.unit_x);
    EXPECT_EQ(find(id)->trig, c.triggers);
  }
}

// Already triggered with fuse 10, the mine lasts nine passes and goes on the tenth. Its only beep
// is at fuse 0, since no fuse from 10 down to 1 is a multiple of 14.
TEST_F(EntitiesMatch, MineSetOffByABlastGoesOffInTenTicks) {
  rock(900, 501, 1100, 600);
  Ent& mine = ent("mine", 1000, 500);
  mine.rest = true;
  mine.trig = true;
  mine.fuse = 10;
  const uint32_t id = mine.id;
  for (int t = 1; t <= 9; ++t) g->entity_pass();
  EXPECT_NE(find(id), nullptr);
  EXPECT_EQ(count(calls(), "sfx:beep"), 0);
  g->entity_pass();
  EXPECT_EQ(find(id), nullptr);
  EXPECT_EQ(count(calls(), "sfx:beep"), 1);
}

// ---- Creatures ------------------------------------------------------------------------

TEST_F(EntitiesMatch, CrabWalksClimbsAndTurns) {
  // The crab walks 0.9 a pass: on open ground, 990 becomes 992.7 in three passes. An 8-pixel step
  // is climbed (1000.9, then 1001.8 at y 492), but a 9-pixel step turns it after one step. At the
  // world's edge, five steps reach 2794.5 and the sixth turns it, reversing dir and hopping with
  // vx -1 and vy -3.
  struct Case {
    const char* name;
    double x;
    int step;  // height of a step starting at column 1001; 0 for none
    int ticks;
    double end_x, end_y;
    bool turned;
  } cases[] = {
      {"world edge", 2790, 0, 6, 2794.5, 500, true},
      {"open ground", 990, 0, 3, 992.7, 500, false},
      {"8-pixel step", 1000, 8, 2, 1001.8, 492, false},
      {"9-pixel step", 1000, 9, 2, 1000.9, 500, true},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    rock(900, 501, 2800, 600);
    // The step fills from column 1001 up to c.step pixels above the floor.
    if (c.step) rock(1001, 501 - c.step, 1100, 501);
    Ent& crab = ent("crab", c.x, 500);
    crab.dir = 1;
    crab.fuse = 1000;
    crab.rest = true;
    const uint32_t id = crab.id;
    for (int t = 0; t < c.ticks; ++t) g->entity_pass();
    const Ent& e = *find(id);
    EXPECT_NEAR(e.x, c.end_x, 1e-9);
    EXPECT_EQ(e.y, c.end_y);
    EXPECT_EQ(e.rx, e.x);
    if (c.turned) {
      EXPECT_EQ(e.dir, -1);
      EXPECT_EQ(e.vx, -1);
      EXPECT_EQ(e.vy, -3);
      EXPECT_FALSE(e.rest);
    } else {
      EXPECT_EQ(e.dir, 1);
      EXPECT_TRUE(e.rest);
    }
  }
}

// Dropped from 480, the crab lands and rests one pixel above rock with zero velocity.
TEST_F(EntitiesMatch, CrabLandsAndRests) {
  rock(900, 501, 1100, 600);
  Ent& crab = ent("crab", 1000.5, 480);
  crab.dir = -1;
  crab.fuse = 1000;
  const uint32_t id = crab.id;
  for (int t = 0; t < 30 && !find(id)->rest; ++t) g->entity_pass();
  const Ent& e = *find(id);
  EXPECT_TRUE(e.rest);
  EXPECT_EQ(e.vx, 0);
  EXPECT_EQ(e.vy, 0);
  EXPECT_FALSE(g->terrain->solid(e.x, e.y));
  EXPECT_TRUE(g->terrain->solid(e.x, e.y + 1));
}

TEST_F(EntitiesMatch, CrabEnds) {
  // In the brine it just sinks.
  Ent& sinking = ent("crab", 1400, 1229.9);
  sinking.fuse = 1000;
  g->entity_pass();
  EXPECT_TRUE(g->ents.empty());
  EXPECT_EQ(count(calls(), "sfx:splash"), 1);
  EXPECT_TRUE(blasts().empty());

  // Its fuse ends in a small blast.
  rock(900, 501, 1100, 600);
  Ent& crab = ent("crab", 1000, 500);
  crab.rest = true;
  crab.dir = 1;
  // With fuse 2 the crab is still there after one pass and gone, with a 30-pixel blast, after the
  // second.
  crab.fuse = 2;
  g->entity_pass();
  EXPECT_EQ(g->ents.size(), 1u);
  g->entity_pass();
  EXPECT_TRUE(g->ents.empty());
  ASSERT_EQ(blasts().size(), 1u);
  EXPECT_EQ(blasts()[0].r, 30);
}

TEST_F(EntitiesMatch, WhirlpoolPullsFlingsAndHurts) {
  // A closed cave keeps the caught unit in reach: in open water the spiral can throw it out.
  rock(1200, 400, 1600, 800);
  fill(1300, 500, 1500, 700, 0);
  rock(1780, 601, 1820, 700);
  // Unit 0 stands in the cave, 80 right of the whirl; unit 3 stands outside on its own ledge, 400
  // away.
  stage(0, 1480, 699, true);
  stage(3, 1800, 600, true);
  Ent& whirl = ent("whirl", 1400, 600);
  whirl.fuse = 240;
  const uint32_t id = whirl.id;
  Ent& crate = ent("crate_health", 1450, 600);
  crate.rest = true;
  const uint32_t crate_id = crate.id;

  // From the first tick the unit is pulled toward the whirl and flagged hurt, and the resting
  // crate is pulled too.
  tick();
  EXPECT_LT(g->units[0].vx, 0);  // towards the whirl
  EXPECT_TRUE(g->units[0].hurt);
  EXPECT_LT(find(crate_id)->vx, 0);
  for (int t = 2; t <= 239; ++t) {
    tick();
    ASSERT_NE(find(id), nullptr) << t;
    // While pulled, neither velocity component passes 8, and health is untouched until the end.
    EXPECT_LE(std::abs(g->units[0].vx), 8);
    EXPECT_LE(std::abs(g->units[0].vy), 8);
  }
  EXPECT_EQ(g->units[0].hp, 100);
  EXPECT_EQ(count(calls(), "sfx:splash"), 0);

  // On the 240th tick the whirl ends and flings. With dx, dy from the unit's centre to the whirl
  // and d at least 1, the unit gets 7 along the line away from the whirl plus 5 upward. It also
  // loses 10 health, and the view shakes by 12.
  tick();
  EXPECT_EQ(find(id), nullptr);
  const Unit& u = g->units[0];
  const double dx = 1400 - u.x, dy = 600 - (u.y - 12);
  const double d = std::max(std::hypot(dx, dy), 1.0);
  ASSERT_LT(d, 230);
  EXPECT_NEAR(u.vx, -7 * dx / d, 1e-9);
  EXPECT_NEAR(u.vy, -5 - 7 * dy / d, 1e-9);
  EXPECT_EQ(u.hp, 90);
  EXPECT_EQ(count(calls(), "sfx:splash"), 1);
  EXPECT_EQ(g->view.shake, 12);
  // Out of reach nothing happens.
  EXPECT_EQ(g->units[3].hp, 100);
  EXPECT_EQ(g->units[3].vx, 0);
  EXPECT_TRUE(g->units[3].ground);

  // One swirl every third clock tick: clocks 3, 6, ..., 240.
  size_t swirls = 0;
  for (const Particle& p : g->view.particles) swirls += p.kind == ParticleKind::Bubble;
  EXPECT_EQ(swirls, 80u);
}

// The reach ends at the weapon's radius: one pixel inside, the unit is caught and loses the
// weapon's damage; one outside, it is untouched.
TEST_F(EntitiesMatch, AWhirlpoolReachesAsFarAsItsWeaponsRadiusAndHurtsByItsDamage) {
  const weapons::Weapon& w = weapons::at(weapons::widx("whirlpool"));
  ASSERT_GT(w.radius, 0);
  for (double gap : {w.radius - 1, w.radius + 1}) {
    SetUp();
    SCOPED_TRACE(gap);
    rock(1300, 700, 1700, 760);
    stage(0, 1400 + gap, 699, true);  // its centre, 12 px above the feet, level with the whirl
    Ent& whirl = ent("whirl", 1400, 687);
    whirl.rest = true;
    whirl.fuse = 1;  // it flings at once
    g->entity_pass();
    const bool caught = gap < w.radius;
    EXPECT_EQ(g->units[0].hurt, caught);
    EXPECT_EQ(g->units[0].hp, caught ? 100 - int32_t(w.damage) : 100);
  }
}

// The tentacle appears at 1230 and plays its drop sound on the first pass, then does nothing until
// its 36th. Then 30-pixel blasts strike down the column at x 1400 and shake the view by 22, and it
// is removed on its 80th pass.
TEST_F(EntitiesMatch, TentacleStrikesDownTheColumn) {
  struct Case {
    const char* name;
    bool rock_in_column;
    std::vector<double> strikes;
  } cases[] = {
      {"open water", false, {692, 1252}},  // beside the unit, and the last step above water_y + 30
      {"through rock", true, {300, 356, 412, 692, 1252}},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    rock(1410, 701, 1440, 760);
    stage(0, 1420, 700, true);
    // Rock spanning 280 to 420 in the column adds strikes 56 apart at 300, 356 and 412.
    if (c.rock_in_column) rock(1395, 280, 1406, 420);
    const uint32_t id = ent("tentacle", 1400, 1230).id;
    g->entity_pass();
    EXPECT_EQ(count(calls(), "sfx:drop"), 1);
    for (int age = 2; age <= 35; ++age) g->entity_pass();
    EXPECT_TRUE(blasts().empty());
    g->entity_pass();
    std::vector<double> ys;
    for (const Blast& b : blasts()) {
      EXPECT_EQ(b.x, 1400);
      EXPECT_EQ(b.r, 30);
      ys.push_back(b.y);
    }
    EXPECT_EQ(ys, c.strikes);
    EXPECT_EQ(g->view.shake, 22);
    for (int age = 37; age <= 79; ++age) g->entity_pass();
    EXPECT_NE(find(id), nullptr);
    g->entity_pass();
    EXPECT_EQ(find(id), nullptr);
  }
}

}  // namespace
