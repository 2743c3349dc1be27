// Particles move a little on their own, fade, and are pruned to the newest 900.
#include <algorithm>
#include <cmath>

#include "game/game.hpp"

void Game::particle_step() {
  const auto& grid = terrain->grid();
  for (Particle& p : view.particles) {
    p.life -= 1;
    p.x += p.vx;
    p.y += p.vy;
    switch (p.kind) {
      case ParticleKind::Puff:
        p.vx *= 0.94;
        p.vy = p.vy * 0.94 - 0.01;
        p.size += 0.15;
        break;
      case ParticleKind::Bubble:
        p.vx = 0.3 * std::sin((p.x + p.y) / 30);
        break;
      case ParticleKind::Debris:
        p.vy += p.grav;
        if (terrain::solid_cell(grid, p.x, p.y)) {
          p.vx *= -0.3;
          p.vy *= -0.3;
        }
        break;
      default:
        break;
    }
  }
  // The tests are negated so that a particle whose life or y is NaN is removed as well, along with
  // any whose life has run out or that drifted above y = -50.
  std::erase_if(view.particles, [](const Particle& p) { return !(p.life > 0) || !(p.y > -50); });
  constexpr size_t CAP = tuning::PARTICLE_CAP;
  // New particles are appended at the back, so erasing from the front keeps the newest; with 905
  // particles and a cap of 900, the first 5 are dropped.
  if (view.particles.size() > CAP) view.particles.erase(view.particles.begin(), view.particles.end() - CAP);
}
