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

  // Prepares every sheet the match can show (each team's sheets in its hue, the Baron, the
  // crab) so that no frame pays for reading back and recolouring a picture. Sheets whose
  // picture is not loaded yet are left to their first use.
  void prepare(const Game& g);

  // Aids the page switches on for its player; both off draw the scene as it always was.
  bool aim_guide = false;     // the first moments of the local player's thrown shot
  bool charge_meter = false;  // a charge bar beside the unit

  std::map<std::string, Sheet, std::less<>> sheets;  // prepared sheets by "name:hue"
  size_t sheets_made = 0;                            // sheets prepared so far (for tests)
};

}  // namespace render
