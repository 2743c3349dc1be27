// The controls: the page's keys and pointer read into this machine's input record, the record
// acted on (every tick for what is held, at once for what is asked), weapon choice, camera; and
// whose input runs each tick.
#include "game/controls.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "game/game.hpp"

namespace {

// Radians per tick the aim moves while Up or Down is held; from level to straight up (HALF_PI)
// takes about 63 ticks.
constexpr double AIM_STEP = 0.025;
constexpr double HALF_PI = 1.5707963267948966;
// At 1/75 per tick, a charge started from zero reaches full power after 75 ticks of holding Fire.
constexpr double CHARGE_RATE = tuning::CHARGE_RATE;
// Written into view.cam_hold by every pan.
constexpr int32_t PAN_HOLD = 150;

constexpr std::pair<std::string_view, Key> KEY_NAMES[] = {
    {"ArrowLeft", Key::Left}, {"ArrowRight", Key::Right}, {"ArrowUp", Key::Up},         {"ArrowDown", Key::Down},
    {"Fire", Key::Fire},      {"Jump", Key::Jump},        {"Backflip", Key::Backflip},
};

constexpr std::pair<std::string_view, PointerKind> POINTER_NAMES[] = {
    {"down", PointerKind::Down}, {"move", PointerKind::Move}, {"up", PointerKind::Up}};

}  // namespace

std::optional<KeyPress> key_from(std::string_view name) {
  for (const auto& [text, key] : KEY_NAMES)
    if (name == text) return KeyPress{key};
  // Only a single digit from 1 to 5 is a fuse key, with that digit as its seconds; "0", "6" or
  // "12" give nothing.
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '5') return KeyPress{Key::Fuse, name[0] - '0'};
  return std::nullopt;
}

bool* held(Input& in, Key key) {
  switch (key) {
    case Key::Left: return &in.left;
    case Key::Right: return &in.right;
    case Key::Up: return &in.up;
    case Key::Down: return &in.down;
    case Key::Fire: return &in.fire;
    case Key::Jump: return &in.jump;
    case Key::Backflip: return &in.backflip;
    case Key::Fuse: return nullptr;
  }
  // Reached only by a Key value outside the enum.
  return nullptr;
}

std::optional<PointerKind> pointer_kind(std::string_view name) {
  for (const auto& [text, kind] : POINTER_NAMES)
    if (name == text) return kind;
  return std::nullopt;
}

void Game::turn_input() {
  auto i = unit_index(active_id);
  if (!i) return;
  // Human turns run from this machine's record and Cpu turns only when a brain was given; Remote
  // and Nobody teams get no input here.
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
  // A name the engine has no use for changes nothing.
  if (const std::optional<KeyPress> k = key_from(key)) press_key(*k, down);
}

// A release only clears the held flag. A press sets it whoever's turn it is, but acts only on a
// running engine (auth), on a human team's turn, unpaused.
void Game::press_key(KeyPress key, bool down) {
  bool* flag = held(input, key.key);
  if (!down) {
    if (flag) *flag = false;
    return;
  }
  if (flag) *flag = true;
  auto i = unit_index(active_id);
  if (!i || !auth() || cfg.teams[cur].ctrl != Ctrl::Human || paused) return;
  Unit& u = units[*i];
  const weapons::Weapon& w = weapons::at(teams[cur].weapon % weapons::COUNT);

  // Instant and dropped weapons are used on the press itself; charged weapons instead start
  // charging in steer from the held fire flag.
  const bool at_once = w.mode == weapons::Mode::Instant || w.mode == weapons::Mode::Drop;
  if (key.key == Key::Fire && state == State::Turn && at_once) {
    input.use = true;
    take_up(*i, input);
  }
  // Jumps need footing and no charge, and also work in the retreat. A jump sets vy -4.2 and vx 2.3
  // toward the facing; a backflip sets vy -6 and 1 px per tick backwards.
  if ((state == State::Turn || state == State::Retreat) && u.ground && !charging) {
    if (key.key == Key::Jump) {
      u.ground = false;
      u.vy = -4.2;
      u.vx = 2.3 * u.face;
      fx(fx::Sfx{"jump", 1.0});
      if (cosmetic() < 0.3) fx(fx::V{"sq_jump", pitch(u), false});
    } else if (key.key == Key::Backflip) {
      u.ground = false;
      u.vy = -6.0;
      u.vx = -u.face;
      fx(fx::Sfx{"jump", 1.0});
    }
  }
  if (key.key == Key::Fuse) {
    input.fuse = key.seconds;
    take_up(*i, input);
  }
}

void Game::human_input(size_t i) {
  units[i].walking = 0;
  steer(i, input);
}

// Walking is allowed in Turn and Retreat alike; aiming and charging only in Turn.
void Game::steer(size_t i, const Input& in) {
  Unit& u = units[i];
  if (!charging && u.ground) {
    if (in.left) {
      u.face = -1;
      walk(i, -1);
    } else if (in.right) {
      u.face = 1;
      walk(i, 1);
    }
  }
  if (state != State::Turn) return;
  // Example: aim 1.56 plus 0.025 would be 1.585, so it is held at HALF_PI.
  if (in.up) u.aim = std::min(u.aim + AIM_STEP, HALF_PI);
  if (in.down) u.aim = std::max(u.aim - AIM_STEP, -HALF_PI);
  const TeamState& ts = teams[cur];
  const uint32_t w = ts.weapon % weapons::COUNT;
  if (!charging) {
    // The tick that starts a charge adds no power; it needs a charged weapon with ammo left, and
    // power starts from 0.
    if (in.fire && weapons::at(w).mode == weapons::Mode::Charge && ts.ammo[w] != 0) {
      power = 0;
      charging = true;
    }
    return;
  }
  power = std::min(power + CHARGE_RATE, 1.0);
  if (clock % 4 == 0) fx(fx::Sfx{"charge", power});
  // Fires at whatever power was reached when Fire is let go, or by itself at full power.
  if (power >= 1 || !in.fire) fire(i, {}, {});
}

// Each asked-for field is taken out of the record as it is read, so it acts once. The weapon is
// changed before use, so a new weapon and use in one record fire the new weapon. The target is
// cleared even when nothing fires.
void Game::take_up(std::optional<size_t> unit, Input& in) {
  if (const std::optional<uint32_t> w = std::exchange(in.weapon, std::nullopt)) {
    if (cur < teams.size()) teams[cur].weapon = *w;
    tell(call::Hud{});
  }
  if (const std::optional<int32_t> seconds = std::exchange(in.fuse, std::nullopt)) {
    fuse = *seconds;
    fx(fx::Ban{"Fuse: " + std::to_string(*seconds) + " seconds", std::nullopt});
  }
  const std::optional<Input::Point> target = std::exchange(in.target, std::nullopt);
  if (std::exchange(in.use, false) && unit) {
    if (target) {
      fire(*unit, target->x, target->y);
    } else {
      fire(*unit, std::nullopt, std::nullopt);
    }
  }
}

void Game::pointer(double x, double y, std::string_view kind_name, bool touch, double width, double height) {
  // Screen to world: the screen centre is the camera. Example: x = width/2 + 100 at scale 2 gives
  // ptr_x = cam_x + 50.
  view.ptr_x = view.cam_x + (x - width / 2) / view.scale;
  view.ptr_y = view.cam_y + (y - height / 2) / view.scale;
  // A kind the engine does not know only moves the pointer.
  const std::optional<PointerKind> kind = pointer_kind(kind_name);

  if (state == State::Place) {
    if (kind == PointerKind::Down && !paused && auth() && cfg.teams[cur].ctrl == Ctrl::Human && !place_queue.empty()) {
      if (auto landing = place_spot(view.ptr_x, view.ptr_y)) {
        fx(fx::Place{active_id, view.ptr_x, *landing});
      } else {
        fx(fx::Ban{"Can't place a squid there!", std::nullopt});
      }
    }
    // Every early exit still clears fire on release, so a held Fire cannot stick.
    if (kind == PointerKind::Up) input.fire = false;
    return;
  }

  auto i = unit_index(active_id);
  if (!i || cfg.teams[cur].ctrl != Ctrl::Human || state != State::Turn || paused || !auth()) {
    if (kind == PointerKind::Up) input.fire = false;
    return;
  }
  const weapons::Weapon& w = weapons::at(teams[cur].weapon % weapons::COUNT);
  if (w.mode == weapons::Mode::Target) {
    if (kind == PointerKind::Down) {
      input.target = Input::Point{view.ptr_x, view.ptr_y};
      input.use = true;
      take_up(*i, input);
    }
    return;
  }
  Unit& u = units[*i];
  // A mouse aims as it moves, unless charging; touch aims only on press and never fires from the
  // pointer.
  if ((kind == PointerKind::Move && !charging) || (touch && kind == PointerKind::Down)) {
    // Aim is measured from 12 px above the unit and uses |dx|, so it is relative to the facing.
    // Example: dx -30, dy -30 gives face -1 and aim π/4.
    const double dx = view.ptr_x - u.x, dy = view.ptr_y - (u.y - 12);
    if (std::abs(dx) > 4) u.face = dx > 0 ? 1 : -1;
    const double aim = std::atan2(-dy, std::abs(dx));
    // A pointer from a script may carry NaN; the aim keeps its last good value then.
    if (std::isfinite(aim)) u.aim = std::clamp(aim, -HALF_PI, HALF_PI);
  }
  if (!touch && kind == PointerKind::Down) press_key({Key::Fire}, true);
  if (!touch && kind == PointerKind::Up) press_key({Key::Fire}, false);
}

bool Game::select_weapon(std::string_view id) {
  const size_t w = weapons::widx(id);
  // Refused without change when it is not a human's turn, during a charge, or with no ammo left.
  if (cfg.teams[cur].ctrl != Ctrl::Human || state != State::Turn || charging || teams[cur].ammo[w] == 0) return false;
  fx(fx::Sfx{"select", 1.0});
  input.weapon = uint32_t(w);
  take_up(unit_index(active_id), input);
  return true;
}

void Game::pan(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // The camera moves against the drag, in world px. Example: dragging 100 px right at scale 2
  // moves cam_x 50 left.
  view.cam_x -= dx / view.scale;
  view.cam_y -= dy / view.scale;
  view.cam_hold = PAN_HOLD;
}

void Game::zoom_by(double factor) {
  if (!std::isfinite(factor)) return;
  // Example: zoom 1.5 times 2 would be 3, so it is held at 2.0.
  view.user_zoom = std::clamp(view.user_zoom * factor, 0.5, 2.0);
}
