#pragma once
// The match and the routines that change it, with what this machine adds around it: its
// configuration, the page's services, its view of the match and the computer player.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "game/brain.hpp"
#include "game/controls.hpp"
#include "game/fx.hpp"
#include "game/host.hpp"
#include "game/match.hpp"
#include "game/view.hpp"
#include "gfx/draw.hpp"
#include "terrain/terrain.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "weapons/weapons.hpp"

// A host call the end of the match schedules for a later frame.
struct DelayedCall {
  uint64_t due = 0;                             // the `frame` it is told at
  std::variant<std::string, int32_t> payload;  // voice key, or winner for `over`
};

// What the engine needs from its surroundings.
struct Platform {
  Host* host = nullptr;
  gfx::Graphics* graphics = nullptr;
  CosmeticRandom* random = nullptr;
  gfx::Draw* screen = nullptr;  // the page's canvas; without one nothing is drawn
};

class Game : public Match {
 public:
  // Builds the opening position; the error is the configuration reader's message.
  static util::Result<std::unique_ptr<Game>> create(std::string_view config_text, std::string_view manifest_text,
                                                    Platform platform);

  void tick();
  std::string hud() const;
  std::string debug() const;

  void set_ctrl(size_t team, std::string_view ctrl);
  void set_hp(size_t unit, int32_t hp);

  Unit* unit_by_id(uint32_t id);
  const Unit* unit_by_id(uint32_t id) const;
  size_t add_ent(EntKind kind, double x, double y, double vx, double vy);
  double draw();  // the match random stream
  // Whether this engine simulates the current turn (false while mirroring a remote turn).
  bool auth() const;

  // The page's Math.random, for everything cosmetic.
  double cosmetic() const { return platform.random->next(); }
  // Voice prefix ("sq" or "lb") of a team and the voice pitch of a unit.
  std::string_view prefix(uint32_t team) const;
  double pitch(const Unit& u) const;
  // Index of the unit with this id in `units`, if any.
  std::optional<size_t> unit_index(uint32_t id) const;
  std::optional<size_t> ent_index(uint32_t id) const;

  // Matches: start, turns, settling, the end.
  void start();
  void next_turn(bool first);
  void begin_turn_local();
  void enter_settle();
  void settle_step();
  void finish(int32_t winner, bool broadcast);
  void collect(size_t unit);
  bool test_fire(std::string_view weapon, double aim, double power, double tx, double ty);

  // Placement: the queue's front unit places next; a spot is accepted with its landing y.
  void next_placer();
  std::optional<double> place_spot(double x, double y) const;
  void place_step();

  // Movement: the unit pass and the entity pass, and one step of walking.
  void physics();
  void unit_pass();
  void land(size_t unit);
  void drown(size_t unit);
  void entity_pass();
  // The trails and swirls of the entities a mirroring engine is shown (it runs no entity pass).
  void mirror_looks();
  void walk(size_t unit, double dir);

  // Player controls: the page's keys and pointer fill `input`; the computer hands in records of
  // its own. `steer` is a record's held part for one tick, `take_up` what it asks for, at once.
  void press(std::string_view key, bool down);
  void press_key(KeyPress key, bool down);
  void human_input(size_t unit);
  void steer(size_t unit, const Input& in);
  void take_up(std::optional<size_t> unit, Input& in);
  void pointer(double x, double y, std::string_view kind, bool touch, double width, double height);
  bool select_weapon(std::string_view id);
  void pan(double dx, double dy);
  void zoom_by(double factor);
  bool is_human_turn() const;

  // Weapons.
  void fire(size_t unit, std::optional<double> tx, std::optional<double> ty);
  void after_use(size_t unit, size_t weapon);
  void explode(double x, double y, double r, double damage);
  void explode_ent(const Ent& e);
  void damage(size_t unit, int32_t amount);
  void ink_burst(double x, double y, uint32_t count);

  // Effects: `fx` applies and (online, while this engine runs the turn) sends; a recording
  // engine also records what it says.
  void fx(Fx effect);
  void apply_fx(const Fx& effect);
  void sfx(std::string_view name, double intensity);

  // What the page hears. A host call is told at once to a host that may run mid-step (native
  // hosts, tests); with `hold_calls` (the browser binding) it waits in `outbox`, in order,
  // until the caller takes the lot after the engine's call, so no page code runs mid-step.
  void tell(HostCall c);
  std::vector<HostCall> take_calls();

  // Online: the full snapshot, the turn stream, and messages from the peer.
  std::string full_state() const;
  void send_snapshot();
  void send_stream();
  // Says a text: to the peer online, to the page's replay when recording.
  void say(std::string text, bool online);
  void on_net(std::string_view message);
  void mirror_stream(const json::Value& msg);
  void mirror_units(const json::Value& rows);
  void mirror_falls(const json::Value& falls);
  void mirror_ents(std::vector<Ent> received);
  void take_snapshot(const json::Value& snapshot);

  // Seats that left an online match for good. Every remaining page says so; their teams sink,
  // done by whichever engine runs the turn, and `take_over` names the page whose engine runs a
  // departed team's turn itself from what it mirrored last.
  void team_left(uint32_t team, bool take_over);
  void mind_departures();
  void take_turn_over();
  void sink_team(uint32_t team);
  bool team_alive(uint32_t team) const;

  // Particles: movement, pruning and the cap, once per unpaused tick.
  void particle_step();

  // The view, once per unpaused tick: the motes drift and the camera follows the action.
  void mote_drift();
  void camera_step();

  GameCfg cfg;                                  // as the page wrote it; `ctrl` changes in play
  json::Value manifest;                         // the asset manifest (sprite sizes)
  Platform platform;                            // the page's services
  std::unique_ptr<terrain::Terrain> terrain;    // the seabed grid and its picture
  std::unique_ptr<Brain> brain;                 // plays the computer's turns; none: they idle
  View view;                                    // what this machine shows

  // This machine's input.
  Input input;                       // the player's keys held and what it asked for
  bool paused = false;               // the page's pause: only the host calls' clock runs
  std::vector<DelayedCall> delayed;  // host calls due at a later frame
  bool hold_calls = false;           // host calls wait in `outbox` until taken
  std::vector<HostCall> outbox;      // host calls told and not yet taken, oldest first

  // What this page heard of the room.
  std::set<uint32_t> departed;  // teams whose seats left for good
  bool takes_over = false;      // this page runs a departed team's turn (its latest notice says)

 private:
  Game() = default;
  std::optional<std::array<double, 2>> spawn_point(double min_distance, bool avoid_ents);
  void match_step();
  void mirror_step();
  // The current team's input for this tick: the player's held keys or the computer.
  void turn_input();
};

// A thrown or fired body as the integrator sees it: a working copy of an entity.
struct Body {
  double x = 0, y = 0, vx = 0, vy = 0;
  double bounce = 0;
  bool wind = false;
};

enum class Outcome : uint8_t { Bounced = 0, Hit = 1, Free = 2 };

// Does a point touch a living unit? The shooter is skipped while its shot is young.
struct HitTest {
  struct Target {
    double x;
    uint32_t id;
    double y;
  };
  std::vector<Target> units;  // living units, in list order
  int64_t owner = -1;
  int64_t age = 0;
  bool touches(double px, double py) const;
};

// One tick of flight on the grid: gravity, wind, sub-steps, bounce or stop on contact.
Outcome step_body(const std::vector<uint8_t>& grid, Body& body, double wind, const HitTest* hit);


// Starting ammunition of one team, in catalogue order.
std::array<int32_t, weapons::COUNT> starting_ammo(const TeamCfg& team, bool story);

// The body a thrown weapon (by catalogue row) leaves the unit with at this charge, exactly as
// firing it now would launch it; the aim guide flies it ahead with step_body.
Body launch_body(const Unit& u, double power, size_t weapon);
