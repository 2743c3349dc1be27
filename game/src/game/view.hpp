#pragma once
// What this machine shows of the match and nobody else needs to agree on: the camera,
// screen shake, the ink veil, particles and drifting motes, the pointer and the zoom.
// The match's effects and controls write to it; the render layer only reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "config/tuning.hpp"

enum class ParticleKind : uint8_t { Puff, Bubble, Flash, Text, Debris, Spark, Ring, Streak, Bolt };

// A short-lived speck of the scene. World pixels and ticks throughout.
struct Particle {
  double x = 0, y = 0;         // position
  double vx = 0, vy = 0;       // velocity, px per tick
  double life = 0;             // ticks left; gone at 0
  double max_life = 0;         // ticks it started with (for fading)
  double size = 0;             // radius or side, px; a streak's or bolt's line width
  double x2 = 0, y2 = 0;       // far end of a streak or bolt
  double grav = 0;             // added to vy each tick (debris only)
  std::string color;           // CSS colour
  std::string text;            // a text particle's words
  ParticleKind kind = ParticleKind::Puff;
};

struct View {
  double cam_x = tuning::WORLD_W / 2;        // camera centre, world px
  double cam_y = tuning::WORLD_H * 0.55;
  double scale = 1.0;                        // screen px per world px (zoom times fit)
  double user_zoom = 1.0;                    // the player's zoom factor, 0.5 to 2
  int32_t cam_hold = 0;                      // ticks the camera stays where the player panned it
  double shake = 0;                          // screen shake amplitude, screen px; decays each tick
  double blind = 0;                          // ticks of ink veil left
  std::vector<Particle> particles;           // effects, newest last, at most PARTICLE_CAP
  std::vector<Particle> motes;               // background bubbles, drifting up forever
  double ptr_x = 0, ptr_y = 0;               // the pointer, world px
  double idle = 0;                           // ticks the active unit has stood still aiming
  double last_aim = 0;                       // its aim when `idle` was last reset, radians
};
