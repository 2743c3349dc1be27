// The player's controls: keys, pointer, weapon choice, camera; and whose input runs each tick.
#include <algorithm>
#include <cmath>

#include "game/game.hpp"

namespace {

constexpr double AIM_STEP = 0.025;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double CHARGE_RATE = tuning::CHARGE_RATE;
constexpr int32_t PAN_HOLD = 150;

}  // namespace

void Game::turn_input() {
  auto i = unit_index(active_id);
  if (!i) return;
  const Ctrl ctrl = cfg.teams[cur].ctrl;
  if (ctrl == Ctrl::Human) {
    human_input(*i);
  } else if (ctrl == Ctrl::Cpu && brain) {
    // A computer shot and its first retreat step happen in the same tick.
    if (state == State::Turn) brain->turn_input(*this, *i);
    if (state == State::Retreat) brain->retreat(*this, *i);
  }
}

bool Game::is_human_turn() const { return cfg.teams[cur].ctrl == Ctrl::Human && state == State::Turn; }

void Game::press(std::string_view key, bool down) {
  if (!down) {
    held_keys.erase(std::string(key));
    return;
  }
  held_keys.insert(std::string(key));
  auto i = unit_index(active_id);
  if (!i || !auth() || cfg.teams[cur].ctrl != Ctrl::Human || paused) return;
  Unit& u = units[*i];
  const weapons::Weapon& w = weapons::at(teams[cur].weapon % weapons::COUNT);

  if (key == "Fire" && state == State::Turn && (w.mode == "instant" || w.mode == "drop")) fire(*i, {}, {});
  if ((state == State::Turn || state == State::Retreat) && u.ground && !charging) {
    if (key == "Jump") {
      u.ground = false;
      u.vy = -4.2;
      u.vx = 2.3 * u.face;
      fx(fx::Sfx{"jump", 1.0});
      if (cosmetic() < 0.3) fx(fx::V{"sq_jump", pitch(u), false});
    } else if (key == "Backflip") {
      u.ground = false;
      u.vy = -6.0;
      u.vx = -u.face;
      fx(fx::Sfx{"jump", 1.0});
    }
  }
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '5') {
    fuse = key[0] - '0';
    fx(fx::Ban{"Fuse: " + std::string(key) + " seconds", std::nullopt});
  }
}

void Game::human_input(size_t i) {
  Unit& u = units[i];
  u.walking = 0;
  if (!charging && u.ground) {
    if (held_keys.count("ArrowLeft")) {
      u.face = -1;
      walk(i, -1);
    } else if (held_keys.count("ArrowRight")) {
      u.face = 1;
      walk(i, 1);
    }
  }
  if (state != State::Turn) return;
  if (held_keys.count("ArrowUp")) u.aim = std::min(u.aim + AIM_STEP, HALF_PI);
  if (held_keys.count("ArrowDown")) u.aim = std::max(u.aim - AIM_STEP, -HALF_PI);
  const TeamState& ts = teams[cur];
  const uint32_t w = ts.weapon % weapons::COUNT;
  if (!charging) {
    if (held_keys.count("Fire") && weapons::at(w).mode == "charge" && ts.ammo[w] != 0) {
      power = 0;
      charging = true;
    }
    return;
  }
  power = std::min(power + CHARGE_RATE, 1.0);
  if (clock % 4 == 0) fx(fx::Sfx{"charge", power});
  if (power >= 1 || !held_keys.count("Fire")) fire(i, {}, {});
}

void Game::pointer(double x, double y, std::string_view kind, bool touch, double width, double height) {
  view.ptr_x = view.cam_x + (x - width / 2) / view.scale;
  view.ptr_y = view.cam_y + (y - height / 2) / view.scale;

  if (state == State::Place) {
    if (kind == "down" && !paused && auth() && cfg.teams[cur].ctrl == Ctrl::Human && !place_queue.empty()) {
      if (auto landing = place_spot(view.ptr_x, view.ptr_y)) {
        fx(fx::Place{active_id, view.ptr_x, *landing});
      } else {
        fx(fx::Ban{"Can't place a squid there!", std::nullopt});
      }
    }
    if (kind == "up") held_keys.erase("Fire");
    return;
  }

  auto i = unit_index(active_id);
  if (!i || cfg.teams[cur].ctrl != Ctrl::Human || state != State::Turn || paused || !auth()) {
    if (kind == "up") held_keys.erase("Fire");
    return;
  }
  const weapons::Weapon& w = weapons::at(teams[cur].weapon % weapons::COUNT);
  if (w.mode == "target") {
    if (kind == "down") fire(*i, view.ptr_x, view.ptr_y);
    return;
  }
  Unit& u = units[*i];
  if ((kind == "move" && !charging) || (touch && kind == "down")) {
    const double dx = view.ptr_x - u.x, dy = view.ptr_y - (u.y - 12);
    if (std::abs(dx) > 4) u.face = dx > 0 ? 1 : -1;
    const double aim = std::atan2(-dy, std::abs(dx));
    // A pointer from a script may carry NaN; the aim keeps its last good value then.
    if (std::isfinite(aim)) u.aim = std::clamp(aim, -HALF_PI, HALF_PI);
  }
  if (!touch && kind == "down") press("Fire", true);
  if (!touch && kind == "up") press("Fire", false);
}

bool Game::select_weapon(std::string_view id) {
  const size_t w = weapons::widx(id);
  if (cfg.teams[cur].ctrl != Ctrl::Human || state != State::Turn || charging || teams[cur].ammo[w] == 0) return false;
  teams[cur].weapon = uint32_t(w);
  fx(fx::Sfx{"select", 1.0});
  tell(call::Hud{});
  return true;
}

void Game::pan(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  view.cam_x -= dx / view.scale;
  view.cam_y -= dy / view.scale;
  view.cam_hold = PAN_HOLD;
}

void Game::zoom_by(double factor) {
  if (!std::isfinite(factor)) return;
  view.user_zoom = std::clamp(view.user_zoom * factor, 0.5, 2.0);
}
