// Input of the team whose turn it is.
#include "game/game.hpp"

void Game::turn_input() {
  // Held keys and the computer driver plug in here; until then a turn runs out on its timer
  // unless something fires for it (test_fire).
}
