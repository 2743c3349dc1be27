// The view of the match, moved once per unpaused tick: drifting view.motes and the camera.
#include <algorithm>
#include <cmath>

#include "game/game.hpp"

namespace {

using tuning::WORLD_H;
using tuning::WORLD_W;
// Without a screen (tools, tests) the camera sees the reference view of 1050 × 700.
constexpr double DEFAULT_W = 1050, DEFAULT_H = 700;

// Where the camera wants to look this tick, if anywhere.
std::optional<std::array<double, 2>> camera_target(const Game& g) {
  for (auto it = g.ents.rbegin(); it != g.ents.rend(); ++it)
    if (game::is_proj(it->kind)) return std::array{it->rx, it->ry};
  for (const Unit& u : g.units)
    if (!u.dead && u.placed && !u.ground && std::sqrt(u.vx * u.vx + u.vy * u.vy) > 1.5)
      return std::array{u.rx, u.ry};
  if (g.state != State::Over)
    if (const Unit* a = g.unit_by_id(g.active_id)) return std::array{a->rx, a->ry - 60};
  return std::nullopt;
}

}  // namespace

void Game::mote_drift() {
  for (Particle& m : view.motes) {
    m.y += m.vy;
    m.x += 0.2 * std::sin(m.y / 40);
    if (m.y < 0 || m.y > water_y) {
      m.y = water_y - 5;
      m.x = tuning::WORLD_W * cosmetic();
    }
  }
}

void Game::camera_step() {
  const double W = platform.screen ? platform.screen->width() : DEFAULT_W;
  const double H = platform.screen ? platform.screen->height() : DEFAULT_H;
  view.shake *= 0.88;
  view.scale = view.user_zoom * std::min(H / 700, W / 1050);
  if (state != State::Place) {
    if (view.cam_hold > 0) {
      view.cam_hold -= 1;
    } else if (auto target = camera_target(*this)) {
      view.cam_x += ((*target)[0] - view.cam_x) * 0.07;
      view.cam_y += ((*target)[1] - view.cam_y) * 0.07;
    }
  }
  const double hw = (W / 2) / view.scale, hh = (H / 2) / view.scale;
  view.cam_x = 2 * hw >= WORLD_W ? WORLD_W / 2.0 : std::clamp(view.cam_x, hw, WORLD_W - hw);
  view.cam_y = 2 * hh >= WORLD_H ? WORLD_H / 2.0 : std::clamp(view.cam_y, hh - 200, WORLD_H - hh);
}

