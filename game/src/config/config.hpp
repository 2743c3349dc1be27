#pragma once
// The match configuration as the page writes it, and its strict reader.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct MapCfg {
  std::string style;      // map style; "" means classic
  double rough = 0;       // surface roughness, 0 to 1
  double caves = 0;       // how much is hollowed out, 0 to 1
  double platforms = 0;   // floating platforms, 12 per unit
  double water = 0;       // how high the brine starts, 0 to 1
  std::vector<std::array<double, 4>> strokes;  // the editor's strokes: x, y, r (px), mode (> 0.5 fills)
};

// Who plays a team: the player at this machine, the computer, or the peer online. A name the
// page never writes leaves the team to nobody.
enum class Ctrl : uint8_t { Human, Cpu, Remote, Nobody };
Ctrl ctrl_from(std::string_view name);

// How well the computer plays a team: Normal is the computer as it always played; Easy aims
// worse and throws only; Hard aims better and never fires through its own team.
enum class Level : uint8_t { Easy, Normal, Hard };
std::optional<Level> level_from(std::string_view name);

struct TeamCfg {
  std::string name;
  std::string color;   // CSS colour of its labels and banners
  double hue = 0;      // degrees the squid sprites are recoloured by
  std::string kind;    // "squid" or "lobster"
  Ctrl ctrl = Ctrl::Nobody;
  uint32_t size = 0;   // units
  int32_t hp = 0;      // hit points of each unit
  bool boss = false;   // its first unit is the Baron
  Level level = Level::Normal;  // how well the computer plays it ("level": "easy", "normal", "hard")
  std::vector<std::string> names;  // unit names, reused in turn when there are fewer than units
  // Weapon id -> count, in the order given; absent when the team has no ammo object.
  std::optional<std::vector<std::pair<std::string, int32_t>>> ammo;
};

struct GameCfg {
  double seed = 0;          // the map and match random streams start from it
  std::string theme;        // "reef", "vent", ...
  std::vector<TeamCfg> teams;
  uint32_t mines = 0;       // mines laid at the start
  double turnTime = 0;      // seconds per turn
  bool online = false;      // two engines, one per player, talking through the page
  bool story = false;       // a campaign level
  MapCfg map;
  bool placement = false;   // players place their units before the first turn
  bool record = false;      // hand every snapshot, stream and effect to the page for a replay
};

namespace config {

// Error texts end in " at line N column M", like the reader's other messages.
util::Result<GameCfg> read_game_cfg(std::string_view text);
util::Result<MapCfg> read_map_cfg(std::string_view text);

}  // namespace config
