#pragma once
// The fixed weapon catalogue. Every weapon is declared once, below, with named fields: what the
// page shows, how it is fired, the entity it makes, what the computer sees in it, and where it
// turns up in arsenals and crates. Everything else names a weapon by its row (index) or its id
// and reads the rest from here; a weapon that behaves like an existing one is one more row
// (and its picture and sounds).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace weapons {

// How the player fires it.
enum class Mode : uint8_t {
  Charge,   // holding the fire key raises the power; the shot leaves the muzzle on release
  Instant,  // the fire key uses it at once
  Target,   // it needs a world point chosen with the pointer
  Drop,     // it is put down where the shooter stands
};

// The mode's name as the page reads it.
constexpr std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Charge: return "charge";
    case Mode::Instant: return "instant";
    case Mode::Target: return "target";
    case Mode::Drop: return "drop";
  }
  return "instant";
}

// What one use does; the firing code has a routine for each.
enum class Use : uint8_t {
  Launch,    // one body from the muzzle at the charged speed
  Barrage,   // eight bubbles fanned out at random speeds
  Harpoon,   // a straight line to the first unit or rock
  Chain,     // lightning hopping from unit to unit
  Slap,      // a blow to whoever stands right ahead
  Quake,     // every unit thrown into the air
  Swarm,     // five crabs set loose
  Mine,      // a mine set down ahead
  Anchors,   // three shots dropped from above onto the target
  Strike,    // a tentacle smashing down the target's column
  Vortex,    // a whirlpool opened at the target
  Teleport,  // the shooter moved to the target
  Wall,      // a coral slab grown at the target
  Nap,       // the turn ends; no use at all
};

// What the computer sees in a weapon.
enum class Role : uint8_t {
  None,    // never planned
  Thrown,  // flown over a grid of angles and powers and scored where it ends
  Line,    // fired along a clear line at an enemy
  Slap,    // used on an enemy right beside
  Strike,  // dropped on an enemy
  Chain,   // used in place, for the enemies and friends within its reach
  Quake,   // used in place, for the enemies near the brine
};

struct Plan {
  Role role = Role::None;
  double bonus = 0;  // Thrown: added to the score of every shot
  double gain = 1;   // Thrown: positive scores times this; Strike: the blast's score times this
  double cost = 0;   // Strike: taken off its score
};

// The aiming aid drawn for the local player.
enum class Sight : uint8_t {
  None,
  Cross,  // a crosshair along the aim, and the weapon held in the shooter's tentacles
  Ring,   // a pulsing ring at the pointer
  Slab,   // the outline of the slab at the pointer
};

// An entity kind: what weapons make (shots, creatures, mines) and what the match makes itself
// (crates, graves) is declared alike, and the match layer builds its kind table from these.
enum class Motion : uint8_t {
  Thrown,  // flies (or lies) as a thrown body; may burst on contact or when its fuse runs out
  Mine,    // a thrown body that arms, is set off by a unit close by and beeps down a short fuse
  Crawl,   // walks along the rock on a lit fuse
  Vortex,  // pulls everything in, then flings it out and hurts those caught
  Strike,  // comes down its column and smashes it with blasts
};
enum class Turn : uint8_t {
  None,
  Heading,  // drawn along its flight
  Spin,     // spins as it rolls
};
enum class Trail : uint8_t {
  None,
  Ink,    // a purple puff every other tick
  Swirl,  // bubbles swirling round it every third tick
};
enum class Burst : uint8_t {
  Blast,  // just the blast
  Brood,  // and five of its weapon's young
  Abyss,  // and the screen inked and shaken, the brine raised
};
enum class Look : uint8_t { Sprite, Bubble, Crab, Tentacle, Vortex };

struct Shot {
  std::string_view kind{};    // its name on the wire and in the snapshot; empty: the weapon makes none
  Motion motion = Motion::Thrown;
  bool live = true;           // a live shot: the turn waits for it and blasts do not push it
  bool bursts = false;        // explodes on touching rock or a unit (other than a fresh shooter)
  bool timed = false;         // explodes when its fuse runs out, wherever it is
  bool floats = false;        // rises and rides the current
  Turn turn = Turn::None;
  Trail trail = Trail::None;
  Burst burst = Burst::Blast;
  double radius = -1;         // the blast it bursts with, px and hit points at the centre; negative:
  double damage = -1;         //   its weapon's (for a kind that never bursts by itself, the torpedo's)
  int32_t bounce_blasts = 0;  // small blasts (its weapon's) on hard bounces, at most this many
  Look look = Look::Sprite;
  std::string_view picture{};  // its sprite's picture; empty: its weapon's icon
  double size = 0;             // its sprite's longer side, px; 0: not drawn as a sprite
};

struct Weapon {
  // What the page shows (`weapons_json`).
  std::string_view id{}, name{}, icon{}, desc{};  // icon: asset key of its picture, empty for none
  Mode mode = Mode::Instant;
  int32_t ammo = -1;   // default starting count, -1 unlimited
  int32_t cost = 0;    // armory price, 0 when not sold
  double radius = 0;   // default blast radius, px; 0 when it does not explode
  double damage = 0;   // blast damage at the centre, or an instant weapon's direct damage

  // How it is used.
  Use use = Use::Nap;
  double fuse = 0;           // seconds its shot burns, 0 when untimed; the computer's flights use it
  bool player_fuse = false;  // its shot burns the fuse the player set with keys 1–5 instead
  double bounce = 0;         // fraction of speed kept off rock
  bool wind = false;         // drifts with the current
  double reach = 0;          // how far it finds a unit: the eel's first hop, a mine's trigger, px
  std::string_view sound{};  // the sound of its use (a strike's when its entity comes down)
  bool generic_voice = false;  // the shooter says a generic firing line afterwards
  Sight sight = Sight::None;
  Shot shot{};               // the entity it makes
  Shot young{};              // the entities its shot releases when it bursts

  // Where it is found besides the default arsenal.
  int32_t story = 0;   // starting count of a campaign team the configuration gives no ammunition
  bool crate = false;  // weapon crates may hold it

  Plan plan{};  // how the computer weighs it
};

// A weapon unlimited by default is unlimited in every arsenal: the armory does not sell it.
constexpr bool always_at_hand(const Weapon& w) { return w.ammo < 0; }

// clang-format off
inline constexpr auto CATALOGUE = std::to_array<Weapon>({
  {.id = "torpedo", .name = "Ink Torpedo", .icon = "w_torpedo",
   .desc = "Explodes on impact. The current pushes it around.",
   .mode = Mode::Charge, .ammo = -1, .cost = 0, .radius = 52, .damage = 50,
   .use = Use::Launch, .wind = true, .sound = "fire", .generic_voice = true, .sight = Sight::Cross,
   .shot = {.kind = "torpedo", .bursts = true, .turn = Turn::Heading, .trail = Trail::Ink, .size = 34},
   .plan = {.role = Role::Thrown, .bonus = 2}},
  {.id = "urchin", .name = "Urchin Grenade", .icon = "w_urchin",
   .desc = "Bouncy and spiky. Keys 1\u20135 set the fuse.",
   .mode = Mode::Charge, .ammo = -1, .cost = 0, .radius = 52, .damage = 50,
   .use = Use::Launch, .fuse = 3, .player_fuse = true, .bounce = 0.45, .sound = "throw", .generic_voice = true,
   .sight = Sight::Cross,
   .shot = {.kind = "urchin", .timed = true, .turn = Turn::Spin, .size = 20},
   .plan = {.role = Role::Thrown}},
  {.id = "jelly", .name = "Jelly Cluster", .icon = "w_jelly",
   .desc = "Bursts into five stinging jellylets.",
   .mode = Mode::Charge, .ammo = 3, .cost = 6, .radius = 36, .damage = 30,
   .use = Use::Launch, .fuse = 3, .bounce = 0.35, .wind = true, .sound = "throw", .generic_voice = true,
   .sight = Sight::Cross,
   .shot = {.kind = "jelly", .timed = true, .turn = Turn::Spin, .burst = Burst::Brood, .size = 24},
   .young = {.kind = "jellylet", .bursts = true, .radius = 24, .damage = 18, .size = 14},
   .story = 3, .crate = true, .plan = {.role = Role::Thrown, .gain = 1.3}},
  {.id = "puffer", .name = "Pufferfish", .icon = "w_puffer",
   .desc = "Explodes every time it bounces hard. Then explodes again.",
   .mode = Mode::Charge, .ammo = 1, .cost = 12, .radius = 28, .damage = 14,
   .use = Use::Launch, .fuse = 6, .bounce = 0.72, .sound = "throw", .sight = Sight::Cross,
   .shot = {.kind = "puffer", .timed = true, .radius = 45, .damage = 35, .bounce_blasts = 4, .size = 28}},
  {.id = "bubbles", .name = "Bubble Barrage", .icon = "w_bubbles",
   .desc = "Eight floaty bubbles that ride the current and pop on contact.",
   .mode = Mode::Charge, .ammo = 1, .cost = 8, .radius = 18, .damage = 9,
   .use = Use::Barrage, .wind = true, .sound = "fire", .sight = Sight::Cross,
   .shot = {.kind = "bubble", .bursts = true, .timed = true, .floats = true, .look = Look::Bubble}},
  {.id = "nuke", .name = "Abyssal Bomb", .icon = "w_nuke",
   .desc = "A colossal blast that inks the screen and raises the brine.",
   .mode = Mode::Charge, .ammo = 1, .cost = 30, .radius = 120, .damage = 70,
   .use = Use::Launch, .fuse = 5, .bounce = 0.3, .sound = "throw", .sight = Sight::Cross,
   .shot = {.kind = "nuke", .timed = true, .burst = Burst::Abyss, .size = 40}},
  {.id = "harpoon", .name = "Harpoon Gun", .icon = "w_harpoon",
   .desc = "Hits instantly in a straight line and knocks the target back hard.",
   .mode = Mode::Instant, .ammo = -1, .cost = 0, .radius = 16, .damage = 25,
   .use = Use::Harpoon, .sound = "harpoon", .generic_voice = true, .sight = Sight::Cross,
   .plan = {.role = Role::Line}},
  {.id = "eel", .name = "Electric Eel", .icon = "w_eel",
   .desc = "Chain lightning that arcs between nearby squids. Friends included!",
   .mode = Mode::Instant, .ammo = 1, .cost = 12, .radius = 0, .damage = 16,
   .use = Use::Chain, .reach = 280,
   .plan = {.role = Role::Chain}},
  {.id = "slap", .name = "Tentacle Slap", .icon = "w_slap",
   .desc = "A close-range slap that sends the target flying.",
   .mode = Mode::Instant, .ammo = -1, .cost = 0, .radius = 0, .damage = 25,
   .use = Use::Slap, .sound = "slap", .generic_voice = true,
   .plan = {.role = Role::Slap}},
  {.id = "anchor", .name = "Anchor Drop", .icon = "w_anchor",
   .desc = "Click a spot to drop three explosive anchors on it.",
   .mode = Mode::Target, .ammo = 1, .cost = 10, .radius = 42, .damage = 30,
   .use = Use::Anchors, .sound = "drop", .generic_voice = true, .sight = Sight::Ring,
   .shot = {.kind = "anchor", .bursts = true, .size = 30},
   .story = 1, .crate = true, .plan = {.role = Role::Strike, .gain = 1.5, .cost = 12}},
  {.id = "kraken", .name = "Kraken Slam", .icon = "w_kraken",
   .desc = "Click a spot: a giant tentacle smashes straight down through everything.",
   .mode = Mode::Target, .ammo = 1, .cost = 20, .radius = 30, .damage = 22,
   .use = Use::Strike, .sound = "drop", .sight = Sight::Ring,
   .shot = {.kind = "tentacle", .motion = Motion::Strike, .look = Look::Tentacle},
   .plan = {.role = Role::Strike, .gain = 1.8, .cost = 15}},
  {.id = "whirlpool", .name = "Whirlpool", .icon = "w_whirlpool",
   .desc = "Click to open a vortex that sucks everything in, then flings it out.",
   .mode = Mode::Target, .ammo = 1, .cost = 14, .radius = 230, .damage = 10,
   .use = Use::Vortex, .sound = "teleport", .sight = Sight::Ring,
   .shot = {.kind = "whirl", .motion = Motion::Vortex, .trail = Trail::Swirl, .look = Look::Vortex, .size = 150}},
  {.id = "seaquake", .name = "Seaquake", .icon = "w_seaquake",
   .desc = "Every squid on the map gets thrown into the air.",
   .mode = Mode::Instant, .ammo = 1, .cost = 16, .radius = 0, .damage = 10,
   .use = Use::Quake,
   .plan = {.role = Role::Quake}},
  {.id = "crabs", .name = "Hermit Crab Swarm", .icon = "w_crabs",
   .desc = "Five crabs with lit fuses wander off and explode.",
   .mode = Mode::Drop, .ammo = 1, .cost = 18, .radius = 30, .damage = 20,
   .use = Use::Swarm, .sound = "throw",
   .shot = {.kind = "crab", .motion = Motion::Crawl, .look = Look::Crab}},
  {.id = "mine", .name = "Sea Mine", .icon = "w_mine",
   .desc = "Dropped at your tentacles. Arms after a moment.",
   .mode = Mode::Drop, .ammo = 2, .cost = 5, .radius = 50, .damage = 45,
   .use = Use::Mine, .reach = 42, .sound = "throw", .generic_voice = true,
   .shot = {.kind = "mine", .motion = Motion::Mine, .live = false, .size = 22},
   .story = 2, .crate = true},
  {.id = "inkjet", .name = "Ink Jet", .icon = "w_inkjet",
   .desc = "Click to teleport in a cloud of ink.",
   .mode = Mode::Target, .ammo = 2, .cost = 6, .radius = 0, .damage = 0,
   .use = Use::Teleport, .sound = "teleport", .generic_voice = true, .sight = Sight::Ring,
   .story = 2, .crate = true},
  {.id = "coral", .name = "Coral Wall", .icon = "w_coral",
   .desc = "Click to grow a slab of coral: cover, bridges, or a squid trap.",
   .mode = Mode::Target, .ammo = 3, .cost = 4, .radius = 0, .damage = 0,
   .use = Use::Wall, .sight = Sight::Slab},
  {.id = "skip", .name = "Skip Turn", .icon = "",
   .desc = "Have a nap instead.",
   .mode = Mode::Instant, .ammo = -1, .cost = 0, .radius = 0, .damage = 0,
   .use = Use::Nap, .generic_voice = true},
});
// clang-format on

constexpr size_t COUNT = CATALOGUE.size();

constexpr const std::array<Weapon, COUNT>& catalogue() { return CATALOGUE; }
constexpr const Weapon& at(size_t index) { return CATALOGUE[index]; }

// Index of the weapon with exactly this id; unknown ids give 0, the torpedo.
constexpr size_t widx(std::string_view id) {
  for (size_t i = 0; i < COUNT; ++i)
    if (CATALOGUE[i].id == id) return i;
  return 0;
}

// The row of a weapon the code names; an id that is in no row does not compile.
consteval size_t row(std::string_view id) {
  for (size_t i = 0; i < COUNT; ++i)
    if (CATALOGUE[i].id == id) return i;
  return COUNT;
}
inline constexpr size_t TORPEDO = row("torpedo");  // the first weapon: what an unknown id selects
inline constexpr size_t SKIP = row("skip");        // the nap
static_assert(TORPEDO == 0 && SKIP < COUNT);

// The voice key a squid says after using a weapon that has a line of its own (no generic voice).
inline std::string squid_line(const Weapon& w) { return "sq_w" + std::string(w.id); }

// The catalogue as the page reads it: id, name, icon, desc, mode, ammo, cost, radius, damage.
std::string weapons_json();

}  // namespace weapons
