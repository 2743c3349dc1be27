#pragma once
// The battlefield on this machine's screen. The binding keeps one Scene beside each match;
// the Scene reads the match and its view and keeps what drawing needs between frames.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "render/sheet.hpp"

class Game;

namespace render {

class Scene {
 public:
  // One frame on the screen the match's platform names; nothing without one.
  void render(const Game& g);
  // A prepared sprite sheet: the page's picture, recoloured by `hue` degrees, made once.
  const Sheet* sheet(const Game& g, std::string_view name, double hue);

  std::map<std::string, Sheet, std::less<>> sheets;  // prepared sheets by "name:hue"
};

}  // namespace render
