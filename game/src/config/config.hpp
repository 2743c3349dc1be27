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
  std::string style;  // "" means classic
  double rough = 0, caves = 0, platforms = 0, water = 0;
  std::vector<std::array<double, 4>> strokes;  // x, y, r, mode (> 0.5 fills)
};

struct TeamCfg {
  std::string name, color;
  double hue = 0;
  std::string kind, ctrl;
  uint32_t size = 0;
  int32_t hp = 0;
  bool boss = false;
  std::vector<std::string> names;
  // Weapon id -> count, in the order given; absent when the team has no ammo object.
  std::optional<std::vector<std::pair<std::string, int32_t>>> ammo;
};

struct GameCfg {
  double seed = 0;
  std::string theme;
  std::vector<TeamCfg> teams;
  uint32_t mines = 0;
  double turnTime = 0;
  bool online = false, story = false;
  MapCfg map;
  bool placement = false;
};

namespace config {

// Error texts end in " at line N column M", like the reader's other messages.
util::Result<GameCfg> read_game_cfg(std::string_view text);
util::Result<MapCfg> read_map_cfg(std::string_view text);

}  // namespace config
