#pragma once
// What a controller asks of the unit it plays, as one record. The page's keys and pointer fill
// this machine's record through Game::press and Game::pointer, which read the page's key and
// pointer names once, at the edge; the computer fills one of its own on the ticks it acts. The
// match acts on records, never on names.
#include <cstdint>
#include <optional>
#include <string_view>

struct Input {
  struct Point {
    double x = 0, y = 0;  // world px
    bool operator==(const Point&) const = default;
  };

  // Held from press to release; the held part is read every tick (Game::steer).
  bool left = false;      // walk left; wins when both ways are held
  bool right = false;     // walk right
  bool up = false;        // raise the aim; with `down` too, both apply
  bool down = false;      // lower the aim
  bool fire = false;      // charge a charged weapon; letting go fires it
  bool jump = false;      // jump forward (on the press)
  bool backflip = false;  // jump backwards (on the press)

  // Asked for once, and taken out of the record when acted on (Game::take_up).
  std::optional<uint32_t> weapon;  // the catalogue row to take up
  std::optional<int32_t> fuse;     // seconds a timed shot burns
  bool use = false;                // use the weapon now: an instant or dropped one, or a targeted one
  std::optional<Point> target;     // where a targeted weapon is used

  // Every key let go (the page's window lost focus, say).
  void release_keys() { left = right = up = down = fire = jump = backflip = false; }
  bool operator==(const Input&) const = default;
};

// The keys the engine acts on, by the names the page gives them.
enum class Key : uint8_t { Left, Right, Up, Down, Fire, Jump, Backflip, Fuse };
struct KeyPress {
  Key key;
  int32_t seconds = 0;  // Fuse: the digit pressed
};
// "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Fire", "Jump", "Backflip", and "1" to
// "5" for the fuse; nothing for a name the engine has no use for.
std::optional<KeyPress> key_from(std::string_view name);
// The held flag a key sets in the record; none for the fuse keys, which are not held.
bool* held(Input& in, Key key);

// Pointer events by the page's names "down", "move" and "up".
enum class PointerKind : uint8_t { Down, Move, Up };
std::optional<PointerKind> pointer_kind(std::string_view name);
