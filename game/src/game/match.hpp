#pragma once
// The match record: what a snapshot carries and what every engine of a match agrees on.
// World pixels (y grows downwards), ticks (60 a second) and radians throughout.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/kinds.hpp"
#include "weapons/weapons.hpp"

enum class State : uint8_t { Wait, Place, Turn, Retreat, Settle, Over };
std::string_view state_name(State s);

// One squid or lobster.
struct Unit {
  uint32_t id = 0;          // unique in the match, shared with entities; never 0
  uint32_t team = 0;        // index into the configuration's teams
  std::string name;
  double x = 0, y = 0;      // feet, px
  double vx = 0, vy = 0;    // velocity while airborne, px per tick
  int32_t hp = 0;           // hit points; the unit dies at the next settle once 0
  int32_t max_hp = 0;       // hit points it started with
  double face = 1;          // +1 faces right, -1 left
  double aim = 0;           // above the horizontal in the facing direction, -π/2 to π/2
  bool ground = false;      // standing on rock
  bool dead = false;
  bool hurt = false;        // thrown by a blast or a blow, until it lands
  double walking = 0;       // the direction it walked this tick, 0 when still
  bool boss = false;        // the campaign's Baron: bigger and lower-voiced
  double rx = 0, ry = 0;    // drawn position, eased towards (x, y) while mirroring
  int32_t dmg_taken = 0;    // hit points lost this turn
  bool placed = true;       // false until placed in a placement match
  double anim = 0;          // ticks left of the firing pose
};

// Anything else on the battlefield: shots, creatures, mines, crates, graves.
struct Ent {
  uint32_t id = 0;          // unique in the match, shared with units
  EntKind kind = EntKind::Torpedo;
  double x = 0, y = 0;      // px
  double vx = 0, vy = 0;    // px per tick
  double angle = 0;         // drawn turn of a flying shot, radians
  double dir = 0;           // a crab's walking direction, +1 right or -1 left
  double fuse = 0;          // ticks until it bursts (timed kinds, crabs, whirlpools, triggered mines)
  double bounce = 0;        // fraction of speed kept off rock; 0 stops or bursts on contact
  bool wind = false;        // the current pushes it
  bool rest = false;        // lying still on rock
  int64_t owner = 0;        // id of the unit that made it; -1 for the match's own
  double arming = 0;        // a mine's ticks until it arms
  double blasts = 0;        // a puffer's bounce blasts so far (at most 4)
  bool trig = false;        // a mine that has been set off
  int64_t age = 0;          // ticks since it appeared
  double rx = 0, ry = 0;    // drawn position
};

// A team's share of the match.
struct TeamState {
  std::array<int32_t, weapons::COUNT> ammo{};  // per catalogue row; -1 unlimited
  int64_t idx = -1;                            // its last active member, among its units in list order
  uint32_t weapon = 0;                         // selected catalogue row
};

struct Match {
  std::vector<Unit> units;        // in creation order: team by team
  std::vector<Ent> ents;          // in creation order
  std::vector<TeamState> teams;   // one per configured team

  State state = State::Wait;
  uint32_t cur = 0;               // the team whose turn it is
  uint32_t active_id = 0;         // the unit that moves this turn (or places next); 0 for none
  double timer = 0;               // seconds left of the turn or retreat
  double wind = 0;                // the current, -1.2 to 1.2; pushes wind-borne bodies
  double water_y = 1230;          // the brine's surface, px; rises in sudden death
  int32_t round = 0;              // carried in snapshots, never advanced
  int32_t turn_count = 0;         // turns ended so far
  uint32_t rnd = 0;               // the match random stream's state (Mulberry32)
  uint32_t next_id = 1;           // the id the next unit or entity gets
  int32_t winner = -2;            // winning team, -1 for a draw, -2 while playing
  bool sudden_said = false;       // sudden death has been announced
  int32_t turn_freeze = 0;        // ticks the new turn stays frozen
  int32_t calm = 0;               // settle: ticks in a row with nothing moving
  int32_t settle_ticks = 0;       // settle (and landing after placement): ticks so far
  std::vector<uint32_t> place_queue;  // unit ids still to place, next first
  int32_t place_delay = 0;        // ticks before the computer places its unit

  // The shot being made.
  double power = 0;               // charge, 0 to 1
  bool charging = false;          // the fire key is held with a charged weapon
  double fuse = 3.0;              // seconds the player set for timed shots

  // Clocks.
  uint64_t frame = 0;             // every tick, paused or not
  uint64_t clock = 0;             // unpaused ticks
  uint64_t turn_clock = 0;        // `clock` when this engine's turn began
};
