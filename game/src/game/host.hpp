#pragma once
// How the engine speaks to the page. The browser binding forwards these to the page's
// Host object; native tests record them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "game/fx.hpp"
#include "gfx/picture.hpp"

class Host {
 public:
  virtual ~Host() = default;
  virtual void banner(std::string_view text, std::optional<std::string_view> color) = 0;
  virtual void hud() = 0;
  virtual void voice(std::string_view key, double rate, bool force) = 0;
  virtual void send(std::string_view message) = 0;
  virtual void sfx(std::string_view name, double intensity) = 0;
  virtual void over(int32_t winner) = 0;
  // A recording engine's snapshots, streams and effects (said or heard), with the tick of
  // the match clock at which each was said; a host that keeps no replays ignores them.
  virtual void record(std::string_view /*text*/, int64_t /*tick*/) {}
  // The page's picture for an asset key, only when it is fully loaded with a non-zero width.
  virtual std::shared_ptr<gfx::Image> image(std::string_view key) = 0;
};

// What the engine tells its host, one record per callback. The engine gathers them while it
// works (Game::tell) and the page hears them once the match has finished its step, in the
// order they were made. Banners, voices and sounds are the effect records of those names.
namespace call {
struct Hud {};  // the HUD report has changed
struct Send {   // a text for the other pages of an online match
  std::string text;
};
struct Over {  // the match is over: the winning team, -1 for a draw
  int32_t winner;
};
struct Record {  // a text said or heard, for the replay, at this tick of the match clock
  std::string text;
  int64_t tick;
};
}  // namespace call

using HostCall = std::variant<fx::Ban, call::Hud, fx::V, call::Send, fx::Sfx, call::Over, call::Record>;

// Hands one gathered call to the host's callback of the same name.
void deliver(Host& host, const HostCall& c);

// The page's own random source (Math.random), for everything cosmetic.
class CosmeticRandom {
 public:
  virtual ~CosmeticRandom() = default;
  virtual double next() = 0;
};
