// Building a match from any configuration text either fails with a message or gives a
// match whose reports are well-formed JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/ai.hpp"
#include "game/game.hpp"
#include "fuzz_platform.hpp"
#include "gfx/memory_picture.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentHost host;
  static gfx::MemoryGraphics graphics;
  static HalfRandom random;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto game = Game::create(text, "{}", Platform{&host, &graphics, &random});
  if (!game.ok()) {
    if (game.error().empty()) __builtin_trap();
    return 0;
  }
  Game& g = *game.value();
  g.brain = std::make_unique<ai::Computer>();
  for (int i = 0; i < 8; ++i) g.tick();
  if (!json::parse(g.hud()).ok() || !json::parse(g.debug()).ok()) __builtin_trap();
  return 0;
}
