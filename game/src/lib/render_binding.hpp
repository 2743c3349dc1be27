#pragma once
// Drawing the scene on the page's canvas. The core records a frame into a command list in
// its own memory; a small player, made once per engine, replays it on the canvas in one pass.
#include <emscripten/val.h>

#include <memory>

#include "gfx/picture.hpp"

class Game;
namespace render {
class Scene;
}
namespace gfx {
class Draw;
}

namespace lib {

// The page objects behind the binding's pictures (defined with those classes).
emscripten::val image_element(const gfx::Image& img);
emscripten::val surface_canvas(const gfx::Surface& s);

class Screen {
 public:
  Screen(emscripten::val canvas, emscripten::val ctx);
  ~Screen();
  // What the core draws through (and reads the canvas size from) for this design.
  gfx::Draw* draw();
  void render(render::Scene& scene, Game& g);
  // Direct calls instead of the command list, kept to measure one against the other.
  void set_direct(Game& g, bool direct);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lib
