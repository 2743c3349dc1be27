/*
 * Drives a match whose first team is human through the engine's entry points: press, pointer,
 * tick, select_weapon, zoom_by, pan and take_up. Each test checks the engine state, the Input
 * record, the entities made and the calls logged by the bench's host. Every test builds its match
 * with human_turn, so the first unit's turn is open from the first tick. Key and pointer names
 * arrive as strings and are read into the Input record. Jumps, fuse keys and press-fired weapons
 * act within the press itself, while aiming, walking and charging act on the ticks that follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

// A human team on a flat seabed at y = 900, its first unit's turn open and past the freeze.
std::unique_ptr<Game> human_turn(Bench& bench) {
  // The extra text gives the match a map; rows from 900 down are filled solid below regardless of
  // what it draws.
  std::string text = versus_config(",\"map\":{\"strokes\":[[1400,650,4000,0]]}");
  // Switches the first team whose ctrl is cpu to human; 12 is the length of "ctrl":"cpu" with its
  // quotes, so exactly that field is replaced.
  text.replace(text.find("\"ctrl\":\"cpu\""), 12, "\"ctrl\":\"human\"");
  auto g = bench.make(text);
  if (!g) return nullptr;
  // Writes 1 into every cell from row 900 to the bottom across the full width, so each unit placed
  // at y = 899 stands one pixel above rock.
  auto& grid = g->terrain->edit_grid();
  for (int y = 900; y < terrain::H; ++y)
    for (int x = 0; x < terrain::W; ++x) grid[size_t(y) * terrain::W + x] = 1;
  for (size_t i = 0; i < g->units.size(); ++i) {
    // Units are spread 400 pixels apart from x = 300 (300, 700, 1100, ...) and marked grounded, so
    // none falls on the first tick.
    g->units[i].x = 300 + 400.0 * double(i);
    g->units[i].y = 899;
    g->units[i].ground = true;
  }
  // No entity is left over from setup, so counts of torpedoes and anchors start at zero.
  g->ents.clear();
  // The freeze is zeroed after start so the first tick already acts on held keys, and the wind is
  // zeroed so the launch speeds compared below carry only power and one tick of gravity.
  g->start();
  g->turn_freeze = 0;
  g->wind = 0;
  // Clears the host log so tests reading its first or last call see only their own.
  bench.host.calls.clear();
  return g;
}

// Counts entities of the torpedo kind, by name, to tell whether a charge has fired.
size_t torpedoes(const Game& g) {
  return size_t(std::count_if(g.ents.begin(), g.ents.end(), [](const Ent& e) { return game::kind_name(e.kind) == "torpedo"; }));
}

}  // namespace

// Holding Fire adds 1/75 to power each tick after the tick that begins the charge. Seventy-five
// additions of 1/75 in doubles sum to just under 1, so after the loop power is below 1 and nothing
// has fired. The 76th addition passes 1, the shot leaves at full power, and the turn moves to
// Retreat.
TEST(Controls, AHeldChargeFiresItselfOnThe76thTick) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  g->press("Fire", true);
  g->tick();  // the charge begins
  EXPECT_TRUE(g->charging);
  for (int i = 1; i < 76; ++i) g->tick();
  EXPECT_EQ(torpedoes(*g), 0u);
  EXPECT_LT(g->power, 1.0);
  g->tick();
  EXPECT_EQ(torpedoes(*g), 1u);
  EXPECT_EQ(g->state, State::Retreat);
  // The launch speed is that of power 1.0.
  const Ent& t = g->ents.back();
  // Subtracting 0.18 takes back the one tick of gravity the torpedo got after launch; 14.5 is the
  // speed at power 1.0.
  EXPECT_NEAR(std::hypot(t.vx, t.vy - 0.18), 14.5, 1e-9);
}

TEST(Controls, AReleaseOnThe30thTickFiresAtThatPower) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  g->press("Fire", true);
  g->tick();
  // With the tick that began the charge, these ticks have made 29 additions so far.
  for (int i = 0; i < 29; ++i) g->tick();
  g->press("Fire", false);
  double before = 0;
  // Repeats the engine's own sum of 30 steps of 1/75. Its rounded result, 0.39999999999999974
  // rather than 0.4, is what the launch speed is scaled by.
  for (int i = 0; i < 30; ++i) before += 1.0 / 75;
  EXPECT_EQ(before, 0.39999999999999974);
  g->tick();  // the 30th addition, then the release is seen
  ASSERT_EQ(torpedoes(*g), 1u);
  const Ent& t = g->ents.back();
  EXPECT_NEAR(std::hypot(t.vx, t.vy - 0.18), 0.39999999999999974 * 14.5, 1e-9);
}

// Harpoon and mine fire on the press itself, putting the turn in Retreat; the torpedo starts a
// charge and the anchor waits for a pointed target.
TEST(Controls, FireByWeaponMode) {
  struct Case {
    const char* weapon;
    bool fires_on_press;
  } cases[] = {{"harpoon", true}, {"mine", true}, {"anchor", false}, {"torpedo", false}};
  for (const Case& c : cases) {
    Bench bench;
    auto g = human_turn(bench);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->select_weapon(c.weapon)) << c.weapon;
    g->press("Fire", true);
    EXPECT_EQ(g->state == State::Retreat, c.fires_on_press) << c.weapon;
  }
  // A click fires the anchor at the clicked point.
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g->select_weapon("anchor"));
  // With the camera at (1400, 650) and an 800×600 view centred on (400, 300), a press at (450,
  // 320) lies 50 pixels right of centre, which lands at x = 1450; three anchors fall 40 apart at
  // 1410, 1450 and 1490.
  g->view.cam_x = 1400;
  g->view.cam_y = 650;
  g->pointer(400 + 50, 300 + 20, "down", false, 800, 600);
  EXPECT_EQ(g->state, State::Retreat);
  std::vector<double> xs;
  for (const Ent& e : g->ents)
    if (game::kind_name(e.kind) == "anchor") xs.push_back(e.x);
  EXPECT_EQ(xs, (std::vector<double>{1410, 1450, 1490}));
}

// A jump gives vy -4.2 and 2.3 in the facing direction, but only for a grounded unit that is not
// charging, in Turn or Retreat; Settle and mid-air presses leave velocity alone.
TEST(Controls, JumpsOnlyFromTheGroundOutsideACharge) {
  struct Case {
    const char* label;
    State state;
    bool ground, charging, jumps;
  } cases[] = {
      {"turn", State::Turn, true, false, true},      {"retreat", State::Retreat, true, false, true},
      {"in the air", State::Turn, false, false, false}, {"charging", State::Turn, true, true, false},
      {"settle", State::Settle, true, false, false},
  };
  for (const Case& c : cases) {
    Bench bench;
    auto g = human_turn(bench);
    ASSERT_TRUE(g);
    g->state = c.state;
    g->charging = c.charging;
    Unit& u = g->units[0];
    u.ground = c.ground;
    u.face = -1;
    g->press("Jump", true);
    EXPECT_EQ(u.vy == -4.2, c.jumps) << c.label;
    if (c.jumps) {
      EXPECT_EQ(u.vx, -2.3);
    }
  }
  // A backflip rises faster, at vy -6, and drifts 1 against the facing: face 1 gives vx -1.
  Bench bench;
  auto g = human_turn(bench);
  g->units[0].face = 1;
  g->press("Backflip", true);
  EXPECT_EQ(g->units[0].vy, -6.0);
  EXPECT_EQ(g->units[0].vx, -1.0);
}

TEST(Controls, FuseKeysWorkInAnyStateOthersDoNothing) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  g->state = State::Retreat;
  g->press("4", true);
  EXPECT_EQ(g->fuse, 4);
  EXPECT_EQ(bench.host.calls.back(), "banner:Fuse: 4 seconds");
  // The fuse was taken up; a fuse key is not held.
  EXPECT_EQ(g->input, Input{});
  const size_t calls = bench.host.calls.size();
  // 0, 6 and 12 are outside the fuse keys and Space is no key at all: none changes the fuse, sets
  // an input flag or reaches the host.
  for (const char* key : {"0", "6", "12", "Space"}) {
    g->press(key, true);
    EXPECT_EQ(g->fuse, 4) << key;
    EXPECT_EQ(g->input, Input{}) << key;
  }
  EXPECT_EQ(bench.host.calls.size(), calls);
}

TEST(Controls, AimWithArrowsAndThePointer) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  Unit& u = g->units[0];
  u.aim = 0.5;
  // Up and down held together cancel, so one tick leaves the aim at 0.5.
  g->press("ArrowUp", true);
  g->press("ArrowDown", true);
  g->tick();
  EXPECT_EQ(u.aim, 0.5);  // both held: no change
  g->press("ArrowDown", false);
  // ArrowDown alone for 100 ticks drives the aim to π/2, where it stops.
  for (int i = 0; i < 100; ++i) g->tick();
  EXPECT_EQ(u.aim, 1.5707963267948966);
  g->press("ArrowUp", false);
  // Pointer: within 4 pixels horizontally the facing stays and the aim is steep.
  g->view.cam_x = u.x;
  g->view.cam_y = u.y - 12;
  u.face = -1;
  g->pointer(400 + 3, 300 - 100, "move", false, 800, 600);
  EXPECT_EQ(u.face, -1);
  EXPECT_NEAR(u.aim, std::atan2(100, 3), 1e-12);
  // 50 right and 50 down turns the unit right and aims at atan2(-50, 50) = -π/4.
  g->pointer(400 + 50, 300 + 50, "move", false, 800, 600);
  EXPECT_EQ(u.face, 1);
  EXPECT_NEAR(u.aim, -0.7853981633974483, 1e-12);
}

// Refused: a weapon with no ammo, and any choice while charging, in Retreat, or when the team is
// played by the computer. An unknown name is not refused: it returns true and the team ends on
// weapon index 0.
TEST(Controls, SelectWeaponRefusals) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  g->teams[0].ammo[weapons::widx("nuke")] = 0;
  EXPECT_FALSE(g->select_weapon("nuke"));
  EXPECT_TRUE(g->select_weapon("jelly"));
  // The accepted choice is the first thing the host hears, as its select sound.
  EXPECT_EQ(bench.host.calls.front(), "sfx:select");
  EXPECT_TRUE(g->select_weapon("no such weapon"));
  EXPECT_EQ(g->teams[0].weapon, 0u);
  g->charging = true;
  EXPECT_FALSE(g->select_weapon("jelly"));
  g->charging = false;
  g->state = State::Retreat;
  EXPECT_FALSE(g->select_weapon("jelly"));
  g->state = State::Turn;
  g->set_ctrl(0, "cpu");
  EXPECT_FALSE(g->select_weapon("jelly"));
}

TEST(Controls, ZoomClampsAndPanHolds) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  // Thirty steps of 0.9 would reach about 0.04, but the zoom stops at 0.5; one step of 10 stops at
  // 2.0.
  for (int i = 0; i < 30; ++i) g->zoom_by(0.9);
  EXPECT_EQ(g->view.user_zoom, 0.5);
  g->zoom_by(10);
  EXPECT_EQ(g->view.user_zoom, 2.0);
  double x = g->view.cam_x;
  // A pan of 100 screen pixels moves the camera 100/scale world units the other way and sets
  // cam_hold to 150.
  g->pan(100, 0);
  EXPECT_EQ(g->view.cam_x, x - 100 / g->view.scale);
  EXPECT_EQ(g->view.cam_hold, 150);
}

TEST(Controls, ReleasesAreNeverLost) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  // A release that arrives while paused still clears the held flag.
  g->press("Fire", true);
  g->paused = true;
  g->pointer(10, 10, "up", false, 800, 600);
  EXPECT_FALSE(g->input.fire);
  // Presses while paused are recorded but do nothing.
  g->press("Jump", true);
  EXPECT_TRUE(g->units[0].ground);
  EXPECT_TRUE(g->input.jump);
}

TEST(Controls, WalkingWithTheArrows) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  const double x = g->units[0].x;
  g->press("ArrowLeft", true);
  g->press("ArrowRight", true);  // left wins
  for (int i = 0; i < 10; ++i) g->tick();
  // Ten ticks of walking move 11.5 pixels, 1.15 a tick, on the flat floor.
  EXPECT_NEAR(g->units[0].x, x - 11.5, 1e-9);
  EXPECT_EQ(g->units[0].face, -1);
}

TEST(Controls, ThePagesNamesAreReadOnceIntoTheInputRecord) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop set and clear each flag and compare the whole record.
    bool Input::*flag;
  } cases[] = {{"ArrowLeft", &Input::left}, {"ArrowRight", &Input::right}, {"ArrowUp", &Input::up},
               {"ArrowDown", &Input::down},  {"Fire", &Input::fire},       {"Jump", &Input::jump},
               {"Backflip", &Input::backflip}};
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  g->paused = true;  // recorded, not acted on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->press(c.name, true);
    Input expected;
    expected.*c.flag = true;
    EXPECT_EQ(g->input, expected);
    g->press(c.name, false);
    EXPECT_EQ(g->input, Input{});
  }
  for (int digit = 1; digit <= 5; ++digit) {
    const auto key = key_from(std::to_string(digit));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, Key::Fuse);
    EXPECT_EQ(key->seconds, digit);
  }
  // Names match exactly: a different case, a trailing space, the empty name and digits outside 1
  // to 5 are all rejected.
  for (const char* other : {"arrowleft", "Fire ", "", "0", "6", "12"}) EXPECT_FALSE(key_from(other)) << other;
  EXPECT_EQ(pointer_kind("down"), PointerKind::Down);
  EXPECT_EQ(pointer_kind("move"), PointerKind::Move);
  EXPECT_EQ(pointer_kind("up"), PointerKind::Up);
  // Pointer kinds are exact lowercase names.
  EXPECT_FALSE(pointer_kind("click"));
  EXPECT_FALSE(pointer_kind("Down"));
}

TEST(Controls, AnUnknownPointerKindOnlyMovesThePointer) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  // One anchor is put in stock so that it can be selected.
  g->teams[0].ammo[weapons::widx("anchor")] = 1;
  ASSERT_TRUE(g->select_weapon("anchor"));
  const double aim = g->units[0].aim;
  g->pointer(500, 200, "click", false, 800, 600);
  // The press is 100 pixels right of the view's centre at 400, so the pointer sits 100/scale right
  // of the camera; yet nothing fires and the aim is untouched.
  EXPECT_EQ(g->view.ptr_x, g->view.cam_x + 100 / g->view.scale);
  EXPECT_TRUE(g->ents.empty());
  EXPECT_EQ(g->state, State::Turn);
  EXPECT_EQ(g->units[0].aim, aim);
  g->pointer(500, 200, "down", false, 800, 600);  // the same point, by its name, drops the anchors
  EXPECT_EQ(g->ents.size(), 3u);
}

TEST(Controls, WhatARecordAsksForIsTakenUpOnceAndThenCleared) {
  Bench bench;
  auto g = human_turn(bench);
  ASSERT_TRUE(g);
  const size_t anchor = weapons::widx("anchor");
  g->teams[0].ammo[anchor] = 1;
  // A record asking for the anchor, fuse 2 and a use at (900, 800); take_up applies it to team 0
  // as though those inputs had arrived.
  Input in;
  in.weapon = uint32_t(anchor);
  in.fuse = 2;
  in.use = true;
  in.target = Input::Point{900, 800};
  const int huds = bench.host.huds;
  g->take_up(0, in);
  // The record is reset to its default once read.
  EXPECT_EQ(in, Input{});
  EXPECT_EQ(g->teams[0].weapon, anchor);
  EXPECT_EQ(g->fuse, 2);
  std::vector<double> xs;
  for (const Ent& e : g->ents) xs.push_back(e.x);
  // Anchors drop 40 apart around the target's x: 860, 900 and 940.
  EXPECT_EQ(xs, (std::vector<double>{860, 900, 940}));
  EXPECT_EQ(g->state, State::Retreat);
  const auto& calls = bench.host.calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "banner:Fuse: 2 seconds"), calls.end());
  // A weapon taken up this way makes no sound of its own (a player's choice in the panel does).
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "sfx:select"), calls.end());
  EXPECT_EQ(bench.host.huds, huds + 2);  // the weapon taken up, and the use
  // Asked for once: a second look finds nothing to do.
  const size_t made = g->ents.size(), said = calls.size();
  g->take_up(0, in);
  EXPECT_EQ(g->ents.size(), made);
  EXPECT_EQ(calls.size(), said);
  EXPECT_EQ(bench.host.huds, huds + 2);
}
