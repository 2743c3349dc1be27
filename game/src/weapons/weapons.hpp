#pragma once
// The fixed weapon catalogue. Everything else names a weapon by index or id.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace weapons {

struct Weapon {
  double radius;  // default blast radius, 0 when it does not explode
  double damage;  // blast damage at the centre, or an instant weapon's direct damage
  double fuse;    // seconds, 0 when untimed
  double bounce;  // body integrator bounce factor
  std::string_view id, name, icon, desc;
  std::string_view mode;  // "charge", "instant", "target" or "drop"
  int32_t ammo;           // default starting count, -1 unlimited
  int32_t cost;           // armory price, 0 when not sold
  bool wind;              // drifts with the current
  bool generic_voice;     // the shooter says a generic firing line afterwards
};

constexpr size_t COUNT = 18;

// The catalogue's rows by name, in catalogue order; ids as text only at the edges (`widx`).
enum class WeaponId : uint8_t {
  Torpedo, Urchin, Jelly, Puffer, Bubbles, Nuke, Harpoon, Eel, Slap,
  Anchor, Kraken, Whirlpool, Seaquake, Crabs, Mine, Inkjet, Coral, Skip,
};

const std::array<Weapon, COUNT>& catalogue();
inline const Weapon& at(size_t index) { return catalogue()[index]; }
inline const Weapon& at(WeaponId w) { return catalogue()[size_t(w)]; }

// Index of the weapon with exactly this id; unknown ids give 0, the torpedo.
size_t widx(std::string_view id);

// The catalogue as the page reads it: id, name, icon, desc, mode, ammo, cost, radius, damage.
std::string weapons_json();

}  // namespace weapons
