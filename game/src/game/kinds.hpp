#pragma once
// Entity kinds as an enum with one table of what sets them apart; their names appear only
// where the engine meets text (the snapshot and the sprite table).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// X(enumerator, wire name, live shot, bursts on contact, burns a fuse)
//   live shot: the turn waits for it to play out, blasts do not push it, it is drawn turned
//   bursts on contact: it explodes on touching rock or a unit (other than a fresh shooter)
//   burns a fuse: it explodes when its fuse runs out, wherever it is
#define KORVALLE_ENT_KINDS(X)                       \
  X(Torpedo, "torpedo", true, true, false)          \
  X(Urchin, "urchin", true, false, true)            \
  X(Anchor, "anchor", true, true, false)            \
  X(Puffer, "puffer", true, false, true)            \
  X(Bubble, "bubble", true, true, true)             \
  X(Jelly, "jelly", true, false, true)              \
  X(Whirl, "whirl", true, false, false)             \
  X(Jellylet, "jellylet", true, true, false)        \
  X(Tentacle, "tentacle", true, false, false)       \
  X(Nuke, "nuke", true, false, true)                \
  X(Crab, "crab", true, false, false)               \
  X(Mine, "mine", false, false, false)              \
  X(CrateHealth, "crate_health", false, false, false) \
  X(CrateWeapon, "crate_weapon", false, false, false) \
  X(Grave, "grave", false, false, false)

enum class EntKind : uint8_t {
#define KORVALLE_ENUM(e, ...) e,
  KORVALLE_ENT_KINDS(KORVALLE_ENUM)
#undef KORVALLE_ENUM
};

namespace game {

struct KindRow {
  EntKind kind;
  std::string_view name;
  bool proj, bursts, timed;
};

inline constexpr KindRow KINDS[] = {
#define KORVALLE_ROW(e, name, proj, bursts, timed) {EntKind::e, name, proj, bursts, timed},
    KORVALLE_ENT_KINDS(KORVALLE_ROW)
#undef KORVALLE_ROW
};

constexpr const KindRow& row(EntKind k) { return KINDS[size_t(k)]; }
constexpr std::string_view kind_name(EntKind k) { return row(k).name; }
// Kinds that count as a live shot: the turn waits for them to play out.
constexpr bool is_proj(EntKind k) { return row(k).proj; }
constexpr bool is_crate(EntKind k) { return k == EntKind::CrateHealth || k == EntKind::CrateWeapon; }

// The kind with this wire name; nothing for a name no engine makes.
constexpr std::optional<EntKind> kind_from(std::string_view name) {
  for (const KindRow& r : KINDS)
    if (r.name == name) return r.kind;
  return std::nullopt;
}

}  // namespace game
