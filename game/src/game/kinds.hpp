#pragma once
// Entity kinds and who controls a team, as enums; their names appear only where the engine
// meets text (the snapshot, the configuration, the sprite table).
#include <cstdint>
#include <optional>
#include <string_view>

// X(enumerator, wire name, live shot)
#define KORVALLE_ENT_KINDS(X)          \
  X(Torpedo, "torpedo", true)          \
  X(Urchin, "urchin", true)            \
  X(Anchor, "anchor", true)            \
  X(Puffer, "puffer", true)            \
  X(Bubble, "bubble", true)            \
  X(Jelly, "jelly", true)              \
  X(Whirl, "whirl", true)              \
  X(Jellylet, "jellylet", true)        \
  X(Tentacle, "tentacle", true)        \
  X(Nuke, "nuke", true)                \
  X(Crab, "crab", true)                \
  X(Mine, "mine", false)               \
  X(CrateHealth, "crate_health", false) \
  X(CrateWeapon, "crate_weapon", false) \
  X(Grave, "grave", false)

enum class EntKind : uint8_t {
#define KORVALLE_ENUM(e, name, shot) e,
  KORVALLE_ENT_KINDS(KORVALLE_ENUM)
#undef KORVALLE_ENUM
};

namespace game {

struct KindRow {
  EntKind kind;
  std::string_view name;  // on the wire and in the sprite table
  bool proj;              // a live shot: the turn waits for it to play out
};

inline constexpr KindRow KINDS[] = {
#define KORVALLE_ROW(e, name, shot) {EntKind::e, name, shot},
    KORVALLE_ENT_KINDS(KORVALLE_ROW)
#undef KORVALLE_ROW
};

constexpr std::string_view kind_name(EntKind k) { return KINDS[size_t(k)].name; }
// Kinds that count as a live shot: the turn waits for them to play out.
constexpr bool is_proj(EntKind k) { return KINDS[size_t(k)].proj; }
constexpr bool is_crate(EntKind k) { return k == EntKind::CrateHealth || k == EntKind::CrateWeapon; }
// The kind with this wire name; nothing for a name no engine makes.
std::optional<EntKind> kind_from(std::string_view name);

}  // namespace game
