#pragma once
// Effect records: every sound, voice, banner, text, blast, slab, placement, shake and brine
// rise a player should see or hear on both machines travels as one of these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json.hpp"

namespace fx {

// Each record lists its wire keys once (`wire`), for writing and for reading.
struct X {  // a blast hole
  double x, y, r;  // centre and radius, px
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("x", v.x), io.num("y", v.y), io.num("r", v.r); }
};
struct Sfx {  // a sound
  std::string name;
  double intensity;  // loudness, 1 normal
  template <class Io, class T> static void wire(Io& io, T& v) { io.str("n", v.name), io.num("s", v.intensity); }
};
struct V {  // a voice line
  std::string key;
  double pitch;  // playback rate
  bool force;    // plays even over another voice
  template <class Io, class T> static void wire(Io& io, T& v) {
    io.str("p", v.key), io.num("pitch", v.pitch), io.boolean("f", v.force);
  }
};
struct Txt {  // a rising text, such as damage
  double x, y;
  std::string text, color;
  template <class Io, class T> static void wire(Io& io, T& v) {
    io.num("x", v.x), io.num("y", v.y), io.str("t", v.text), io.str("c", v.color);
  }
};
struct Ban {  // a banner
  std::string text;
  std::optional<std::string> color;  // the page's default without one
  template <class Io, class T> static void wire(Io& io, T& v) { io.str("t", v.text), io.nullable_str("c", v.color); }
};
struct Ln {  // the harpoon's line
  double x, y, x2, y2;
  template <class Io, class T> static void wire(Io& io, T& v) {
    io.num("x", v.x), io.num("y", v.y), io.num("x2", v.x2), io.num("y2", v.y2);
  }
};
struct Ink {  // an ink cloud
  double x, y;
  uint32_t count;  // puffs
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("x", v.x), io.num("y", v.y), io.u32("n", v.count); }
};
struct Splash {  // something fell into the brine
  double x;
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("x", v.x); }
};
struct Zap {  // one hop of the eel's lightning
  double x, y, x2, y2;
  template <class Io, class T> static void wire(Io& io, T& v) {
    io.num("x", v.x), io.num("y", v.y), io.num("x2", v.x2), io.num("y2", v.y2);
  }
};
struct Blind {  // the abyssal bomb's ink veil
  template <class Io, class T> static void wire(Io&, T&) {}
};
struct Quake {  // the seaquake's shaking
  template <class Io, class T> static void wire(Io&, T&) {}
};
struct Build {  // a coral slab
  double x, y;
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("x", v.x), io.num("y", v.y); }
};
struct Place {  // a unit placed at the start
  uint32_t id;
  double x, y;
  template <class Io, class T> static void wire(Io& io, T& v) { io.u32("id", v.id), io.num("x", v.x), io.num("y", v.y); }
};

struct Shake {  // the screen shakes this hard (a whirlpool's end, a tentacle's strike, the abyssal bomb)
  double strength;  // px of jitter, decaying every tick
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("s", v.strength); }
};
struct Brine {  // the brine line moves (the abyssal bomb raises it)
  double level;  // the new brine line, world y
  template <class Io, class T> static void wire(Io& io, T& v) { io.num("y", v.level); }
};

struct Gone {  // a seat left the match for good: its team's units are out, placed or not
  uint32_t team;
  template <class Io, class T> static void wire(Io& io, T& v) { io.u32("team", v.team); }
};

}  // namespace fx

using Fx = std::variant<fx::X, fx::Sfx, fx::V, fx::Txt, fx::Ban, fx::Ln, fx::Ink, fx::Splash, fx::Zap, fx::Blind,
                        fx::Quake, fx::Build, fx::Place, fx::Shake, fx::Brine, fx::Gone>;

// The tag written under "f".
std::string_view fx_tag(const Fx& e);
// {"a":{...},"f":"tag"} with the fields in alphabetical order; `extra` members (already
// written JSON, e.g. "k") are merged into the same object.
std::string fx_to_json(const Fx& e, std::string_view k = {});
// Strict reading: a known tag and every field with the right type, or nothing.
std::optional<Fx> fx_from_json(const json::Value& v);
