#pragma once
// Effect records: every sound, voice, banner, text, blast, slab and placement a player
// should see or hear on both machines travels as one of these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json.hpp"

namespace fx {

struct X { double x, y, r; };
struct Sfx { std::string n; double s; };
struct V { std::string p; double pitch; bool f; };
struct Txt { double x, y; std::string t, c; };
struct Ban { std::string t; std::optional<std::string> c; };
struct Ln { double x, y, x2, y2; };
struct Ink { double x, y; uint32_t n; };
struct Splash { double x; };
struct Zap { double x, y, x2, y2; };
struct Blind {};
struct Quake {};
struct Build { double x, y; };
struct Place { uint32_t id; double x, y; };

}  // namespace fx

using Fx = std::variant<fx::X, fx::Sfx, fx::V, fx::Txt, fx::Ban, fx::Ln, fx::Ink, fx::Splash, fx::Zap, fx::Blind,
                        fx::Quake, fx::Build, fx::Place>;

// The tag written under "f".
std::string_view fx_tag(const Fx& e);
// {"a":{...},"f":"tag"} with the fields in alphabetical order; `extra` members (already
// written JSON, e.g. "k") are merged into the same object.
std::string fx_to_json(const Fx& e, std::string_view k = {});
// Strict reading: a known tag and every field with the right type, or nothing.
std::optional<Fx> fx_from_json(const json::Value& v);
