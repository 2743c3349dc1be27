// Any text given to the configuration readers gives a configuration or a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto game = config::read_game_cfg(text);
  if (!game.ok() && game.error().empty()) __builtin_trap();
  auto map = config::read_map_cfg(text);
  if (!map.ok() && map.error().empty()) __builtin_trap();
  (void)json::parse(text);
  return 0;
}
