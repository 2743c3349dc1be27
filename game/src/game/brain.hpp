#pragma once
// The computer player as the match sees it. The match layer cannot see the computer's
// layer; whoever builds an engine (the binding, tests, tools) gives it one of these.
#include <cstddef>

class Game;

class Brain {
 public:
  virtual ~Brain() = default;
  // A new turn begins on this engine: forget the last one's plans.
  virtual void begin_turn() = 0;
  // One tick of the computer's turn for this unit: thinking, walking, aiming, charging, firing.
  virtual void turn_input(Game& g, size_t unit) = 0;
  // One tick of its retreat after the shot.
  virtual void retreat(Game& g, size_t unit) = 0;
};
