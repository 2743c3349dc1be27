/*
 * Checks the blast rules of Game. explode harms, throws and carves rock by distance, and
 * explode_ent gives each entity kind its own blast and side effects. damage applies hit points,
 * floating text, voice and turn ending, and ink_burst appends puff particles. Each test builds a
 * fresh Seabed, which clears entities, particles and recorded host calls and parks every unit at y
 * 200, 500 px apart, so only what the test places can be reached. Expected numbers are traced by
 * hand from the radius and damage passed in, which is why many cases sit one pixel either side of
 * a limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fixtures.hpp"
#include "util/rng.hpp"

namespace {

// A match on an empty seabed with no mines, every unit parked high up and far apart.
struct Seabed {
  Bench bench;
  std::unique_ptr<Game> g;

  // Returns early when make fails, leaving g null for the test's ASSERT to report with
  // bench.error.
  Seabed() {
    g = bench.make(versus_config(EMPTY_SEA));
    if (!g) return;
    g->ents.clear();
    // x = 150 + 500 i gives 150, 650, 1150 and so on; at y 200 none of these is within reach of
    // the blasts at (1000, 600) used below.
    for (size_t i = 0; i < g->units.size(); ++i) stand(i, 150 + 500 * double(i), 200);
    g->view.particles.clear();
    // Cleared so a test sees only the calls its own blast makes, such as the single sfx:boom.
    bench.host.calls.clear();
  }

  // Puts unit i on its feet, at rest and unhurt, so ground, hurt and velocity set by a blast can
  // be told apart from leftovers.
  void stand(size_t i, double x, double y) {
    Unit& u = g->units[i];
    u.x = x;
    u.y = y;
    u.vx = u.vy = 0;
    u.ground = true;
    u.hurt = false;
  }

  void rock(int x0, int y0, int x1, int y1) { fill_cells(*g, x0, y0, x1, y1); }

  Ent& put(std::string_view kind, double x, double y) { return put_ent(*g, kind_of(kind), x, y); }

  // Collects only the floating-text particles, which damage adds to show the number taken.
  std::vector<const Particle*> texts() const {
    std::vector<const Particle*> out;
    for (const Particle& p : g->view.particles)
      if (p.kind == ParticleKind::Text) out.push_back(&p);
    return out;
  }
};

// Builds a loose entity that is not in g->ents, so explode_ent can be handed one the entity list
// does not hold; owner defaults to -1.
Ent entity(std::string_view kind, double x, double y, int64_t owner = -1) {
  Ent e;
  e.kind = kind_of(kind);
  e.x = x;
  e.y = y;
  e.owner = owner;
  return e;
}

}  // namespace

TEST(ExplodeBlast, HurtsAndThrowsByDistanceWithAQuarterAtTheRim) {
  struct Case {
    const char* label;
    double blast_x;
    double ux;  // the unit's feet at (ux, 612): its centre is level with the blast
    int32_t taken;
    bool hurt;
  } cases[] = {
      {"centre 33 px away: half", 1000, 1033, 25, true},
      {"65 px away, inside 52 + 14: the quarter floor", 1000, 1065, 13, false},
      {"66 px away: out of reach", 1000, 1066, 0, false},
      {"unrounded centre: 65.8 px away", 1000.4, 1066.2, 13, false},
  };
  // Reach is radius + 14 = 66 px, measured from the unit's centre 12 px above its feet. At 33 px
  // the hit is 50 × (1 − 33/66) = 25. At 65 px the scaled hit would be under 1, so the quarter
  // floor, 13, applies instead. At 66 px nothing happens. The last case measures from the
  // unrounded centre: 1066.2 − 1000.4 = 65.8, still in reach.
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g) << s.bench.error;
    s.stand(0, c.ux, 612);
    s.g->explode(c.blast_x, 600, 52, 50);
    const Unit& u = s.g->units[0];
    // hurt is set for the 25 hit but stays false for the 13 at the rim.
    EXPECT_EQ(u.hp, 100 - c.taken) << c.label;
    EXPECT_EQ(u.dmg_taken, c.taken) << c.label;
    EXPECT_EQ(u.hurt, c.hurt) << c.label;
    if (c.taken > 0) {
      EXPECT_FALSE(u.ground) << c.label;
      EXPECT_GT(u.vx, 0) << c.label;  // away from the centre
      EXPECT_LT(u.vy, 0) << c.label;  // and lifted
      // Throw strength is damage × 0.125 + 3, scaled by the same falloff. A level blast pushes it
      // all sideways and adds a lift of 0.6 × strength. At 33 px: 9.25 × 0.5 = 4.625 across and
      // 2.775 up.
      const double k = (50 * 0.125 + 3) * (1 - (u.x - c.blast_x) / 66);
      EXPECT_NEAR(u.vx, k, 1e-9) << c.label;
      EXPECT_NEAR(u.vy, -0.6 * k, 1e-9) << c.label;
    } else {
      EXPECT_TRUE(u.ground) << c.label;
      EXPECT_EQ(u.vx, 0) << c.label;
      EXPECT_EQ(u.vy, 0) << c.label;
    }
  }
}

// Feet on the blast point put the centre 12 px above it: 50 × (1 − 12/66) ≈ 40.9, shown as 41, so
// hp is 59.
TEST(ExplodeBlast, UnitStandingOnTheImpactTakes41AndFliesUp) {
  Seabed s;
  ASSERT_TRUE(s.g);
  s.stand(2, 1000, 600);
  s.g->explode(1000, 600, 52, 50);
  const Unit& u = s.g->units[2];
  EXPECT_EQ(u.hp, 59);
  EXPECT_TRUE(u.hurt);
  EXPECT_EQ(u.vx, 0);
  // Strength (50 x 0.125 + 3) x (1 - 12/66), all of it upwards plus the lift.
  EXPECT_NEAR(u.vy, -1.6 * 9.25 * 54 / 66, 1e-9);
  // The other units stay parked out of reach.
  for (size_t i : {0, 1, 3, 4, 5}) EXPECT_EQ(s.g->units[i].hp, 100) << i;
}

// Unit 0 is dead and unit 1 unplaced, both inside the radius. Neither is hurt, moved or given a
// damage number.
TEST(ExplodeBlast, DeadAndUnplacedUnitsAreLeftAlone) {
  Seabed s;
  ASSERT_TRUE(s.g);
  s.stand(0, 1000, 600);
  s.g->units[0].dead = true;
  s.stand(1, 1010, 600);
  s.g->units[1].placed = false;
  s.g->explode(1000, 600, 52, 50);
  for (size_t i : {0, 1}) {
    EXPECT_EQ(s.g->units[i].hp, 100) << i;
    EXPECT_EQ(s.g->units[i].vy, 0) << i;
    EXPECT_TRUE(s.g->units[i].ground) << i;
  }
  EXPECT_TRUE(s.texts().empty());
}

// With damage 0 and radius 16, the nudge reaches 30 px with strength 2 over the horizontal offset.
// At dx 10 that is 2 × (1 − 10/30) = 4/3 sideways and 0.6 of it upwards. At dx 0 there is no
// sideways part, and the lift is 0.6 × 2 = 1.2.
TEST(ExplodeBlast, ZeroDamageOnlyNudges) {
  struct Case {
    double dx;
    double vx, vy;
  } cases[] = {
      {0, 0, -1.2},                       // right at the centre: strength 2, all lift
      {10, 4.0 / 3, -0.6 * 4.0 / 3},      // strength 2 x (1 - 10/30)
      {29, 2.0 / 30, -0.6 * 2.0 / 30},
  };
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g);
    s.stand(0, 1000 + c.dx, 612);
    s.g->explode(1000, 600, 16, 0);
    const Unit& u = s.g->units[0];
    EXPECT_EQ(u.hp, 100) << c.dx;
    EXPECT_EQ(u.dmg_taken, 0) << c.dx;
    EXPECT_FALSE(u.hurt) << c.dx;
    // Even a blast with no damage lifts the unit off the ground.
    EXPECT_FALSE(u.ground) << c.dx;
    EXPECT_NEAR(u.vx, c.vx, 1e-12) << c.dx;
    EXPECT_NEAR(u.vy, c.vy, 1e-12) << c.dx;
  }
  Seabed s;
  s.stand(0, 1000, 612);
  s.g->explode(1000, 600, 16, 0);
  // A zero hit shows no number, and the only host call is the explosion sound.
  EXPECT_TRUE(s.texts().empty());
  EXPECT_EQ(s.bench.host.calls, std::vector<std::string>{"sfx:boom"});
}

TEST(ExplodeBlast, TriggersMinesAndPushesLooseObjectsButNotShots) {
  Seabed s;
  ASSERT_TRUE(s.g);
  // Blast of radius 52 at (1000, 600): loose objects within 72 px feel it.
  Ent& fresh = s.put("mine", 1036, 600);
  fresh.rest = true;
  Ent& counting = s.put("mine", 960, 600);
  counting.trig = true;
  counting.fuse = 3;
  Ent& far = s.put("mine", 1000, 672);
  far.rest = true;
  s.put("crate_health", 1000, 600).rest = true;
  s.put("torpedo", 1010, 600).vx = 5;
  s.put("whirl", 1000, 610).rest = true;
  s.put("tentacle", 990, 600).rest = true;

  s.g->explode(1000, 600, 52, 50);
  const auto& e = s.g->ents;
  // explode adds and removes no entity here, so the indices follow the order in which the test put
  // them down.
  ASSERT_EQ(e.size(), 7u);
  // The untriggered mine 36 px away is lit with fuse 10 and woken. Its push is (1 − 36/72) × 4 = 2
  // outward, plus a lift of 2.
  EXPECT_TRUE(e[0].trig);
  EXPECT_EQ(e[0].fuse, 10);
  EXPECT_FALSE(e[0].rest);
  EXPECT_EQ(e[0].vx, 2);  // (1 - 36/72) x 4, straight away from the centre
  EXPECT_EQ(e[0].vy, -2);
  EXPECT_EQ(e[1].fuse, 3);  // already counting down: left as it was
  EXPECT_TRUE(e[1].trig);
  EXPECT_NEAR(e[1].vx, -(1 - 40.0 / 72) * 4, 1e-12);
  EXPECT_FALSE(e[2].trig);  // exactly 72 px away: out of reach
  EXPECT_TRUE(e[2].rest);
  EXPECT_EQ(e[2].vy, 0);
  EXPECT_FALSE(e[3].rest);  // the crate at the centre only jumps
  EXPECT_EQ(e[3].vx, 0);
  EXPECT_EQ(e[3].vy, -2);
  EXPECT_EQ(e[4].vx, 5);  // a shot in flight keeps its course
  EXPECT_EQ(e[4].vy, 0);
  // The whirl and the tentacle are within reach but stay at rest with no velocity.
  EXPECT_TRUE(e[5].rest);
  EXPECT_EQ(e[5].vy, 0);
  EXPECT_TRUE(e[6].rest);
  EXPECT_EQ(e[6].vy, 0);
}

// Radius 3 opens every cell within 3 of the rounded centre. For x −2.5 the centre rounds to −3, so
// cell 0 (3 away) opens and cell 1 (4 away) stays. (0, 100) is √10 ≈ 3.16 from (−3, 101) and stays
// solid.
TEST(ExplodeBlast, HoleCentreRoundsHalvesAwayFromZero) {
  Seabed s;
  ASSERT_TRUE(s.g);
  s.rock(0, 90, 120, 112);
  s.g->explode(-2.5, 100.5, 3, 0);  // centre (-3, 101)
  EXPECT_FALSE(s.g->terrain->solid(0, 101));
  EXPECT_TRUE(s.g->terrain->solid(1, 101));  // would be open around (-2, 101)
  EXPECT_TRUE(s.g->terrain->solid(0, 100));
  // 50.5 rounds to 51, so (54, 101) is 3 away and opens and (47, 101) is 4 away and stays. (51,
  // 97) is likewise 4 away above.
  s.g->explode(50.5, 100.5, 3, 0);  // centre (51, 101)
  EXPECT_FALSE(s.g->terrain->solid(54, 101));
  EXPECT_TRUE(s.g->terrain->solid(47, 101));  // would be open around (50, 101)
  EXPECT_FALSE(s.g->terrain->solid(51, 104));
  EXPECT_TRUE(s.g->terrain->solid(51, 97));
}

// Unit 1's centre is level with the burst and r + 13.5 px away, just inside the r + 14 reach, so
// it takes the quarter. Unit 2 at r + 14.5 is out of reach and stays grounded. The torpedo,
// urchin, tentacle and grave rows match explode with radius 52 and damage 50: 41 at impact and 13
// at the rim.
TEST(ExplodeEntity, EachKindBurstsWithItsOwnBlast) {
  struct Case {
    std::string kind;
    double r;
    int32_t at_impact;  // feet on the burst point, 12 px below the centre
    int32_t at_rim;     // centre just inside r + 14: the quarter
  } cases[] = {
      {"jellylet", 24, 12, 5}, {"bubble", 18, 6, 2},   {"puffer", 45, 28, 9},  {"crab", 30, 15, 5},
      {"torpedo", 52, 41, 13}, {"urchin", 52, 41, 13}, {"jelly", 36, 23, 8},   {"nuke", 120, 64, 18},
      {"anchor", 42, 24, 8},   {"mine", 50, 37, 11},   {"tentacle", 52, 41, 13}, {"grave", 52, 41, 13},
  };
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g);
    s.stand(0, 1000, 600);
    s.stand(1, 1000 + c.r + 13.5, 612);
    s.stand(2, 1000 - c.r - 14.5, 612);
    s.g->explode_ent(entity(c.kind, 1000, 600));
    EXPECT_EQ(s.g->units[0].hp, 100 - c.at_impact) << c.kind;
    EXPECT_EQ(s.g->units[1].hp, 100 - c.at_rim) << c.kind;
    EXPECT_EQ(s.g->units[2].hp, 100) << c.kind;
    EXPECT_TRUE(s.g->units[2].ground) << c.kind;
  }
}

// Five jellylets start at (1000, 596), 4 px above the burst. Each takes two draws from the
// mulberry32 stream seeded by g->rnd, first for vx and then for vy. g->rnd ends where the replayed
// stream ends, keeping the match stream in step.
TEST(ExplodeEntity, JellyReleasesAFanOfJellyletsFromTheMatchStream) {
  // Replays a burst with a chosen seed. active_id 3 differs from the jelly's owner 2, to show
  // where the owner comes from.
  auto burst = [](uint32_t rnd) {
    Seabed s;
    s.g->rnd = rnd;
    s.g->active_id = 3;
    s.g->explode_ent(entity("jelly", 1000, 600, 2));
    return s.g->ents;
  };
  Seabed s;
  ASSERT_TRUE(s.g);
  s.g->rnd = 987654321;
  // Ids continue from next_id in fan order, k = −2 first.
  const uint32_t first_id = s.g->next_id;
  s.g->explode_ent(entity("jelly", 1000, 600, 2));
  ASSERT_EQ(s.g->ents.size(), 5u);
  uint32_t stream = 987654321;
  for (int k = -2; k <= 2; ++k) {
    const Ent& j = s.g->ents[size_t(k + 2)];
    const double r1 = util::mulberry32(stream);
    const double r2 = util::mulberry32(stream);
    EXPECT_EQ(game::kind_name(j.kind), "jellylet");
    EXPECT_EQ(j.id, first_id + uint32_t(k + 2));
    EXPECT_EQ(j.owner, 2);
    EXPECT_EQ(j.x, 1000);
    EXPECT_EQ(j.y, 596);
    // vx = 1.3 k + r1 − 0.5 keeps each jellylet within 0.5 of 1.3 k. vy = −4 − 2.5 r2 lies between
    // −6.5 and −4 for draws in [0, 1).
    EXPECT_EQ(j.vx, 1.3 * k + r1 - 0.5) << k;
    EXPECT_EQ(j.vy, -4 - 2.5 * r2) << k;
    EXPECT_NEAR(j.vx, 1.3 * k, 0.5) << k;  // a fan, left to right
    EXPECT_EQ(j.fuse, 0);
    EXPECT_EQ(j.bounce, 0);
    EXPECT_FALSE(j.wind);
  }
  EXPECT_EQ(s.g->rnd, stream);

  const auto a = burst(42), b = burst(42), c = burst(43);
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(c.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a[i].vx, b[i].vx);
    EXPECT_EQ(a[i].vy, b[i].vy);
    EXPECT_EQ(a[i].owner, 2);  // the jelly's owner, not whoever plays now
  }
  EXPECT_NE(a[0].vx, c[0].vx);
}

TEST(ExplodeEntity, AbyssalBombInksTheScreenShakesAndRaisesTheBrine) {
  Seabed s;
  ASSERT_TRUE(s.g);
  ASSERT_EQ(s.g->water_y, 1230);
  // Each nuke lifts the water line by 40 px, and a second nuke raises it again.
  s.g->explode_ent(entity("nuke", 1400, 300));
  EXPECT_EQ(s.g->water_y, 1190);
  EXPECT_EQ(s.g->view.blind, 170);
  EXPECT_EQ(s.g->view.shake, 30);
  s.g->explode_ent(entity("nuke", 1400, 300));
  EXPECT_EQ(s.g->water_y, 1150);
  // Other blasts leave the brine where it is.
  s.g->explode_ent(entity("torpedo", 1400, 300));
  EXPECT_EQ(s.g->water_y, 1150);
}

// Amounts of 0 or below are ignored, and so is any amount on a dead unit: no hp, tally, text,
// sound or state change.
TEST(Damage, NothingBelowOneOrForTheDead) {
  struct Case {
    int32_t amount;
    bool dead;
  } cases[] = {{0, false}, {-5, false}, {20, true}};
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g);
    s.g->units[0].dead = c.dead;
    // Unit 0 is made active while aiming, so any accepted hit would have moved the state to
    // Settle.
    s.g->state = State::Turn;
    s.g->active_id = s.g->units[0].id;
    s.g->damage(0, c.amount);
    EXPECT_EQ(s.g->units[0].hp, 100) << c.amount;
    EXPECT_EQ(s.g->units[0].dmg_taken, 0) << c.amount;
    EXPECT_TRUE(s.g->view.particles.empty()) << c.amount;
    EXPECT_TRUE(s.bench.host.calls.empty()) << c.amount;
    EXPECT_EQ(s.g->state, State::Turn) << c.amount;
  }
}

// A hit subtracts from hp down to 0 and adds to dmg_taken (4 + 25 = 29). It shows −25 in pink, 50
// px above the unit. Unit 0 cries with the squid voice and unit 3 with the lobster voice. Unit 1,
// knocked from 10 to 0, makes no sound, and damage does not mark it dead.
TEST(Damage, ShowsTheNumberAndCriesOutWhileAlive) {
  struct Case {
    size_t unit;
    int32_t hp, amount, left;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 100, 25, 75, {"voice:sq_hurt"}},
      {3, 100, 25, 75, {"voice:lb_hurt"}},
      {1, 10, 25, 0, {}},  // knocked to 0: silent, and not dead yet
  };
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g);
    s.g->units[c.unit].hp = c.hp;
    s.g->units[c.unit].dmg_taken = 4;
    s.g->damage(c.unit, c.amount);
    const Unit& u = s.g->units[c.unit];
    EXPECT_EQ(u.hp, c.left) << c.unit;
    EXPECT_EQ(u.dmg_taken, 29) << c.unit;
    EXPECT_FALSE(u.dead) << c.unit;
    EXPECT_EQ(s.bench.host.calls, c.calls) << c.unit;
    auto texts = s.texts();
    ASSERT_EQ(texts.size(), 1u) << c.unit;
    EXPECT_EQ(texts[0]->text, "-25");
    EXPECT_EQ(texts[0]->color, "#ff5fb0");
    EXPECT_EQ(texts[0]->x, u.x);
    EXPECT_EQ(texts[0]->y, u.y - 50);
  }
}

// A hit on the active unit while the state is Turn ends the aim: the state becomes Settle,
// charging turns off, and calm and settle_ticks reset. In Retreat, or when the hit unit is not
// active, these keep the values the test set.
TEST(Damage, EndsTheActiveUnitsTurnOnlyWhileAiming) {
  struct Case {
    const char* label;
    State state;
    size_t active;
    State after;
  } cases[] = {
      {"active, aiming", State::Turn, 0, State::Settle},
      {"active, retreating", State::Retreat, 0, State::Retreat},
      {"someone else's turn", State::Turn, 1, State::Turn},
  };
  for (const Case& c : cases) {
    Seabed s;
    ASSERT_TRUE(s.g);
    s.g->state = c.state;
    s.g->active_id = s.g->units[c.active].id;
    s.g->charging = true;
    s.g->calm = 5;
    s.g->settle_ticks = 6;
    s.g->damage(0, 10);
    EXPECT_EQ(s.g->state, c.after) << c.label;
    const bool ended = c.after == State::Settle;
    EXPECT_EQ(s.g->charging, !ended) << c.label;
    EXPECT_EQ(s.g->calm, ended ? 0 : 5) << c.label;
    EXPECT_EQ(s.g->settle_ticks, ended ? 0 : 6) << c.label;
  }
}

// With every draw 0.25, each puff points a quarter turn round, giving vx 0 and vy 0.75 downwards.
// Colours cycle through the three inks by index.
TEST(InkBurst, AppendsPuffsOfThreeInks) {
  Seabed s;
  ASSERT_TRUE(s.g);
  s.bench.random.value = 0.25;
  s.g->ink_burst(300, 400, 7);
  ASSERT_EQ(s.g->view.particles.size(), 7u);
  const char* inks[] = {"#2a0a3a", "#4b1670", "#120018"};
  for (size_t k = 0; k < 7; ++k) {
    const Particle& p = s.g->view.particles[k];
    EXPECT_EQ(p.kind, ParticleKind::Puff);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 400);
    EXPECT_NEAR(p.vx, 0, 1e-12);  // a quarter turn: straight down
    EXPECT_NEAR(p.vy, 0.75, 1e-12);
    EXPECT_EQ(p.life, 60);
    EXPECT_EQ(p.max_life, 90);
    EXPECT_EQ(p.size, 7.5);
    EXPECT_EQ(p.grav, 0.2);
    EXPECT_EQ(p.color, inks[k % 3]) << k;
  }
  // A count of 0 appends nothing.
  s.g->ink_burst(0, 0, 0);
  EXPECT_EQ(s.g->view.particles.size(), 7u);
}
