#pragma once
// Entity kinds as an enum with one table of what sets them apart; their names appear only
// where the engine meets text (the snapshot and the sprite table). A kind is declared where it
// comes from: a weapon's shot (or its young) in the catalogue, or the match's own kinds below;
// the table is built from those declarations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "weapons/weapons.hpp"

// The kinds the code names, with their declared names. A kind that only a weapon's row
// declares has no enumerator; it takes a value after these.
#define KORVALLE_ENT_KINDS(X)       \
  X(Torpedo, "torpedo")             \
  X(Urchin, "urchin")               \
  X(Anchor, "anchor")               \
  X(Puffer, "puffer")               \
  X(Bubble, "bubble")               \
  X(Jelly, "jelly")                 \
  X(Whirl, "whirl")                 \
  X(Jellylet, "jellylet")           \
  X(Tentacle, "tentacle")           \
  X(Nuke, "nuke")                   \
  X(Crab, "crab")                   \
  X(Mine, "mine")                   \
  X(CrateHealth, "crate_health")    \
  X(CrateWeapon, "crate_weapon")    \
  X(Grave, "grave")

enum class EntKind : uint8_t {
#define KORVALLE_ENUM(e, name) e,
  KORVALLE_ENT_KINDS(KORVALLE_ENUM)
#undef KORVALLE_ENUM
};

namespace game {

// The match's own kinds: crates on parachutes and the graves of the fallen.
inline constexpr weapons::Shot OWN_KINDS[] = {
    {.kind = "crate_health", .live = false, .picture = "crate_health", .size = 30},
    {.kind = "crate_weapon", .live = false, .picture = "crate_weapon", .size = 30},
    {.kind = "grave", .live = false, .picture = "grave", .size = 26},
};

struct KindRow {
  EntKind kind;
  std::string_view name;
  weapons::Shot shot;        // as declared
  size_t weapon;             // the catalogue row that makes it; weapons::COUNT for the match's own
  double radius, damage;     // the blast it bursts with
  std::string_view picture;  // its sprite's picture
  bool proj, bursts, timed;  // the declaration's live, bursts and timed
};

namespace kinds_detail {

struct Declared {
  weapons::Shot shot;
  size_t weapon;
};

inline constexpr std::string_view NAMED[] = {
#define KORVALLE_NAME(e, name) name,
    KORVALLE_ENT_KINDS(KORVALLE_NAME)
#undef KORVALLE_NAME
};

constexpr size_t declared_count() {
  size_t n = std::size(OWN_KINDS);
  for (const weapons::Weapon& w : weapons::CATALOGUE) n += !w.shot.kind.empty() + !w.young.kind.empty();
  return n;
}

constexpr std::array<Declared, declared_count()> declared() {
  std::array<Declared, declared_count()> out{};
  size_t n = 0;
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& w = weapons::CATALOGUE[i];
    if (!w.shot.kind.empty()) out[n++] = {w.shot, i};
    if (!w.young.kind.empty()) out[n++] = {w.young, i};
  }
  for (const weapons::Shot& s : OWN_KINDS) out[n++] = {s, weapons::COUNT};
  return out;
}
inline constexpr auto DECLARED = declared();

constexpr bool named(std::string_view name) {
  for (std::string_view n : NAMED)
    if (n == name) return true;
  return false;
}

// Every named kind is declared exactly once, and no two declarations share a name.
constexpr bool declared_once() {
  for (size_t i = 0; i < DECLARED.size(); ++i)
    for (size_t j = i + 1; j < DECLARED.size(); ++j)
      if (DECLARED[i].shot.kind == DECLARED[j].shot.kind) return false;
  for (std::string_view n : NAMED) {
    bool found = false;
    for (const Declared& d : DECLARED) found = found || d.shot.kind == n;
    if (!found) return false;
  }
  return DECLARED.size() < 256;
}
static_assert(declared_once(), "every entity kind is declared once, by a weapon or as the match's own");

constexpr KindRow row_of(EntKind kind, const Declared& d) {
  const weapons::Shot& s = d.shot;
  const bool own = d.weapon == weapons::COUNT;
  // A kind that never bursts by itself still has a blast should anything blow it up: the torpedo's.
  const bool bursts_alone =
      s.bursts || s.timed || s.motion == weapons::Motion::Mine || s.motion == weapons::Motion::Crawl;
  const weapons::Weapon& source = weapons::CATALOGUE[!own && bursts_alone ? d.weapon : weapons::TORPEDO];
  KindRow r{};
  r.kind = kind;
  r.name = s.kind;
  r.shot = s;
  r.weapon = d.weapon;
  r.radius = s.radius >= 0 ? s.radius : source.radius;
  r.damage = s.damage >= 0 ? s.damage : source.damage;
  r.picture = !s.picture.empty() || own ? s.picture : weapons::CATALOGUE[d.weapon].icon;
  r.proj = s.live;
  r.bursts = s.bursts;
  r.timed = s.timed;
  return r;
}

// The named kinds first, in the enum's order, then every other declared kind.
constexpr std::array<KindRow, DECLARED.size()> table() {
  std::array<KindRow, DECLARED.size()> out{};
  size_t n = 0;
  for (std::string_view name : NAMED)
    for (const Declared& d : DECLARED)
      if (d.shot.kind == name) {
        out[n] = row_of(EntKind(n), d);
        ++n;
      }
  for (const Declared& d : DECLARED)
    if (!named(d.shot.kind)) {
      out[n] = row_of(EntKind(n), d);
      ++n;
    }
  return out;
}

}  // namespace kinds_detail

inline constexpr auto KINDS = kinds_detail::table();

constexpr const KindRow& row(EntKind k) { return KINDS[size_t(k)]; }
constexpr std::string_view kind_name(EntKind k) { return row(k).name; }
// Kinds that count as a live shot: the turn waits for them to play out.
constexpr bool is_proj(EntKind k) { return row(k).proj; }
constexpr bool is_crate(EntKind k) { return k == EntKind::CrateHealth || k == EntKind::CrateWeapon; }
constexpr weapons::Motion motion(EntKind k) { return row(k).shot.motion; }

// The kind with this wire name; nothing for a name no engine makes.
constexpr std::optional<EntKind> kind_from(std::string_view name) {
  for (const KindRow& r : KINDS)
    if (r.name == name) return r.kind;
  return std::nullopt;
}

// The kinds a weapon makes when used, and its shot releases when it bursts.
constexpr std::optional<EntKind> shot_kind(size_t weapon) {
  if (weapon >= weapons::COUNT || weapons::CATALOGUE[weapon].shot.kind.empty()) return std::nullopt;
  return kind_from(weapons::CATALOGUE[weapon].shot.kind);
}
constexpr std::optional<EntKind> young_kind(size_t weapon) {
  if (weapon >= weapons::COUNT || weapons::CATALOGUE[weapon].young.kind.empty()) return std::nullopt;
  return kind_from(weapons::CATALOGUE[weapon].young.kind);
}

}  // namespace game
