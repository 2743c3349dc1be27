// Whatever a peer sends, on_net ignores it or applies it; it never crashes, hangs or grows
// without bound, and the match keeps ticking afterwards.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ai/ai.hpp"
#include "game/game.hpp"
#include "fuzz_platform.hpp"
#include "gfx/memory_picture.hpp"

namespace {

constexpr std::string_view CONFIG =
    R"({"seed":5,"theme":"reef","online":true,"mines":2,"turnTime":30,"teams":[)"
    R"({"name":"A","color":"#f0f","hue":0,"kind":"squid","ctrl":"remote","size":2,"hp":100,"names":["a","b"]},)"
    R"({"name":"B","color":"#f00","hue":0,"kind":"lobster","ctrl":"human","size":2,"hp":100,"names":["c"]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentHost host;
  static gfx::MemoryGraphics graphics;
  static HalfRandom random;
  // Building a match paints a whole map; build it once and reset the parts each input can
  // change (the terrain is kept, so holes from earlier inputs may remain).
  static std::unique_ptr<Game> base = [] {
    auto g = Game::create(CONFIG, "{}", Platform{&host, &graphics, &random});
    if (!g.ok()) __builtin_trap();
    auto made = g.take();
    made->brain = std::make_unique<ai::Computer>();
    return made;
  }();
  Game& g = *base;
  g.units.resize(4);
  g.state = State::Wait;
  g.cur = 0;
  g.ents.clear();
  g.view.particles.clear();
  g.delayed.clear();
  g.on_net(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < 3; ++i) g.tick();
  if (g.view.particles.size() > 900) __builtin_trap();
  (void)g.hud();
  (void)g.debug();
  return 0;
}
