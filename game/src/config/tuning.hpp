#pragma once
// The physical constants and caps of a match in one table. World pixels, ticks (60 a
// second) and radians throughout. Both engines of an online match must use the same values.
#include <cstddef>

namespace tuning {

// The world.
inline constexpr int WORLD_W = 2800;   // grid width, px
inline constexpr int WORLD_H = 1300;   // grid height, px
inline constexpr double TICK_SECONDS = 1.0 / 60;

// Falling and flying.
inline constexpr double GRAVITY = 0.18;      // px per tick², units and bodies alike
inline constexpr double FALL_LIMIT = 14;     // a falling unit's top speed, px per tick
inline constexpr double WIND_PUSH = 0.013;   // px per tick² per unit of wind, on wind-borne bodies
// No rule makes anything move thousands of pixels in a tick; a speed read from a bad peer
// message must still not stall the tick.
inline constexpr double MAX_SUBSTEPS = 4096;
inline constexpr double LAUNCH_SPEED = 14.5;  // px per tick at full power
inline constexpr double CHARGE_RATE = 1.0 / 75;  // power gained per tick while Fire is held

// Walking.
inline constexpr double WALK_STEP = 1.15;  // px per tick
inline constexpr int CLIMB = 9;            // the highest step a walker takes, px
inline constexpr double WALK_EDGE = 5;     // walkers keep this far inside the world's sides, px

// Effects.
inline constexpr size_t PARTICLE_CAP = 900;  // the particle list keeps the newest this many

}  // namespace tuning
