#include "weapons/weapons.hpp"

#include "util/json_write.hpp"

namespace weapons {

namespace {

// clang-format off
constexpr std::array<Weapon, COUNT> CATALOGUE = {{
  {52, 50, 0, 0, "torpedo", "Ink Torpedo", "w_torpedo",
   "Explodes on impact. The current pushes it around.", "charge", -1, 0, true, true},
  {52, 50, 3, 0.45, "urchin", "Urchin Grenade", "w_urchin",
   "Bouncy and spiky. Keys 1\u20135 set the fuse.", "charge", -1, 0, false, true},
  {36, 30, 3, 0.35, "jelly", "Jelly Cluster", "w_jelly",
   "Bursts into five stinging jellylets.", "charge", 3, 6, true, true},
  {28, 14, 6, 0.72, "puffer", "Pufferfish", "w_puffer",
   "Explodes every time it bounces hard. Then explodes again.", "charge", 1, 12, false, false},
  {18, 9, 0, 0, "bubbles", "Bubble Barrage", "w_bubbles",
   "Eight floaty bubbles that ride the current and pop on contact.", "charge", 1, 8, true, false},
  {120, 70, 5, 0.3, "nuke", "Abyssal Bomb", "w_nuke",
   "A colossal blast that inks the screen and raises the brine.", "charge", 1, 30, false, false},
  {16, 25, 0, 0, "harpoon", "Harpoon Gun", "w_harpoon",
   "Hits instantly in a straight line and knocks the target back hard.", "instant", -1, 0, false, true},
  {0, 16, 0, 0, "eel", "Electric Eel", "w_eel",
   "Chain lightning that arcs between nearby squids. Friends included!", "instant", 1, 12, false, false},
  {0, 25, 0, 0, "slap", "Tentacle Slap", "w_slap",
   "A close-range slap that sends the target flying.", "instant", -1, 0, false, true},
  {42, 30, 0, 0, "anchor", "Anchor Drop", "w_anchor",
   "Click a spot to drop three explosive anchors on it.", "target", 1, 10, false, true},
  {30, 22, 0, 0, "kraken", "Kraken Slam", "w_kraken",
   "Click a spot: a giant tentacle smashes straight down through everything.", "target", 1, 20, false, false},
  {230, 10, 0, 0, "whirlpool", "Whirlpool", "w_whirlpool",
   "Click to open a vortex that sucks everything in, then flings it out.", "target", 1, 14, false, false},
  {0, 10, 0, 0, "seaquake", "Seaquake", "w_seaquake",
   "Every squid on the map gets thrown into the air.", "instant", 1, 16, false, false},
  {30, 20, 0, 0, "crabs", "Hermit Crab Swarm", "w_crabs",
   "Five crabs with lit fuses wander off and explode.", "drop", 1, 18, false, false},
  {50, 45, 0, 0, "mine", "Sea Mine", "w_mine",
   "Dropped at your tentacles. Arms after a moment.", "drop", 2, 5, false, true},
  {0, 0, 0, 0, "inkjet", "Ink Jet", "w_inkjet",
   "Click to teleport in a cloud of ink.", "target", 2, 6, false, true},
  {0, 0, 0, 0, "coral", "Coral Wall", "w_coral",
   "Click to grow a slab of coral: cover, bridges, or a squid trap.", "target", 3, 4, false, false},
  {0, 0, 0, 0, "skip", "Skip Turn", "",
   "Have a nap instead.", "instant", -1, 0, false, true},
}};
// clang-format on

constexpr bool in_order() {
  constexpr std::string_view IDS[] = {"torpedo", "urchin", "jelly",    "puffer",   "bubbles", "nuke",
                                      "harpoon", "eel",    "slap",     "anchor",   "kraken",  "whirlpool",
                                      "seaquake", "crabs", "mine",     "inkjet",   "coral",   "skip"};
  for (size_t i = 0; i < COUNT; ++i)
    if (CATALOGUE[i].id != IDS[i]) return false;
  return std::size(IDS) == COUNT && size_t(WeaponId::Skip) == COUNT - 1;
}
static_assert(in_order(), "WeaponId follows the catalogue");

}  // namespace

const std::array<Weapon, COUNT>& catalogue() { return CATALOGUE; }

size_t widx(std::string_view id) {
  for (size_t i = 0; i < COUNT; ++i)
    if (CATALOGUE[i].id == id) return i;
  return 0;
}

std::string weapons_json() {
  // The page expects this key order, not the alphabetical one of the engine's reports.
  std::string out = "[";
  for (size_t i = 0; i < COUNT; ++i) {
    const Weapon& w = CATALOGUE[i];
    if (i) out += ',';
    out += "{\"id\":";
    json::write_string(out, w.id);
    out += ",\"name\":";
    json::write_string(out, w.name);
    out += ",\"icon\":";
    json::write_string(out, w.icon);
    out += ",\"desc\":";
    json::write_string(out, w.desc);
    out += ",\"mode\":";
    json::write_string(out, w.mode);
    out += ",\"ammo\":";
    json::write_int(out, w.ammo);
    out += ",\"cost\":";
    json::write_int(out, w.cost);
    out += ",\"radius\":";
    json::write_double(out, w.radius);
    out += ",\"damage\":";
    json::write_double(out, w.damage);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace weapons
