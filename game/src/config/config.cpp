/*
 * Turns JSON text into a checked GameCfg or MapCfg. read_document caps the text size, parses it
 * with json::parse, then hands the value tree to a Reader, whose read methods descend from the
 * game record into teams, names, ammo, map and strokes. Each read returns false on the first
 * problem, and the Reader keeps only that first message with its text position. Checks that span
 * several fields, such as team size, unit names, mine count and the unit total, run only after a
 * record's members have all been read.
 */
#include "config/config.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "util/json.hpp"

// Any name other than the three listed becomes Ctrl::Nobody rather than an error, so an unknown
// controller string still loads.
Ctrl ctrl_from(std::string_view name) {
  if (name == "human") return Ctrl::Human;
  if (name == "cpu") return Ctrl::Cpu;
  if (name == "remote") return Ctrl::Remote;
  return Ctrl::Nobody;
}

// Unlike ctrl_from, an unknown name yields nullopt, and read_level turns that into an error.
std::optional<Level> level_from(std::string_view name) {
  if (name == "easy") return Level::Easy;
  if (name == "normal") return Level::Normal;
  if (name == "hard") return Level::Hard;
  return std::nullopt;
}

namespace config {

namespace {

// Bounds no page comes near; they keep hostile or broken text from making the engine
// allocate or loop without end.
constexpr size_t MAX_TEAMS = 8;
constexpr uint32_t MAX_TEAM_SIZE = 32;
constexpr size_t MAX_UNITS = 128;
constexpr uint32_t MAX_MINES = 200;
constexpr size_t MAX_STROKES = 1000;   // the editor keeps at most this many
constexpr double MAX_PLATFORMS = 10;   // the slider gives 0 to 1; each unit is 12 platforms
constexpr size_t MAX_NAMES = 256;
constexpr size_t MAX_TEXT = 1 << 20;

using json::Kind;
using json::Value;

// Walks one document, remembering the first error in the reader's wording.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // True once any fail call has stored a message.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Always returns false so callers can write `return fail(...)`. Only the first message is kept,
  // with json::position's text for offset `at` appended, so later failures while unwinding cannot
  // overwrite the real cause.
  bool fail(std::string what, size_t at) {
    if (error_.empty()) error_ = what + json::position(text_, at);
    return false;
  }
  bool type_error(const Value& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", json::describe(v), expected), v.end);
  }

  bool read(const Value& v, std::string& out) {
    if (v.kind != Kind::String) return type_error(v, "a string");
    out = v.str;
    return true;
  }
  bool read(const Value& v, bool& out) {
    if (v.kind != Kind::Bool) return type_error(v, "a boolean");
    out = v.b;
    return true;
  }
  // is_number accepts any numeric kind, so an integer such as 3 is also read into a double.
  bool read(const Value& v, double& out) {
    if (!v.is_number()) return type_error(v, "f64");
    out = v.num;
    return true;
  }
  // Rejects negatives and anything above 4294967295, e.g. 5000000000, rather than truncating.
  bool read(const Value& v, uint32_t& out) {
    if (v.kind != Kind::Int) return type_error(v, "u32");
    if (v.negative || v.u > std::numeric_limits<uint32_t>::max())
      return fail(fmt::format("invalid value: {}, expected u32", json::describe(v)), v.end);
    out = uint32_t(v.u);
    return true;
  }
  bool read(const Value& v, int32_t& out) {
    if (v.kind != Kind::Int) return type_error(v, "i32");
    // Negative values are held in v.i and others in v.u, so each side is range-checked separately:
    // 2147483648 fails, while -2147483648 fits.
    bool fits = v.negative ? v.i >= std::numeric_limits<int32_t>::min()
                           : v.u <= uint64_t(std::numeric_limits<int32_t>::max());
    if (!fits) return fail(fmt::format("invalid value: {}, expected i32", json::describe(v)), v.end);
    out = v.negative ? int32_t(v.i) : int32_t(v.u);
    return true;
  }

  // Reads the members of a record. `field(name, value)` returns 1 when it knew the key,
  // 0 for an unknown key (ignored), -1 on error.
  template <class F>
  bool record(const Value& v, std::string_view what, std::initializer_list<std::string_view> required,
              std::initializer_list<std::string_view> optional, F field) {
    // `field` is only called for keys named in `required` or `optional`, and a false from it ends
    // the read. Required and optional lists are both linearly scanned per member.
    if (v.kind != Kind::Object) return type_error(v, fmt::format("struct {}", what));
    std::vector<std::string_view> seen;
    for (size_t m = 0; m < v.members.size(); ++m) {
      const auto& [key, value] = v.members[m];
      bool known = false;
      for (auto k : required) known |= k == key;
      for (auto k : optional) known |= k == key;
      // Unknown keys are skipped even when repeated; duplicate detection applies only to known
      // keys.
      if (!known) continue;
      for (auto s : seen)
        if (s == key) return fail(fmt::format("duplicate field `{}`", key), v.key_ends[m]);
      seen.push_back(key);
      if (!field(key, value)) return false;
    }
    // Runs after all members, so a bad value inside a member is reported before a missing field.
    for (auto k : required) {
      bool found = false;
      for (auto s : seen) found |= s == k;
      if (!found) return fail(fmt::format("missing field `{}`", k), v.end);
    }
    return true;
  }

  // Every field is optional, so an absent key leaves the MapCfg's existing value untouched.
  bool read_map(const Value& v, MapCfg& map) {
    return record(v, "MapCfg", {}, {"style", "rough", "caves", "platforms", "water", "strokes"},
                  [&](std::string_view key, const Value& value) {
                    if (key == "style") return read(value, map.style);
                    if (key == "rough") return read(value, map.rough);
                    if (key == "caves") return read(value, map.caves);
                    if (key == "platforms") {
                      if (!read(value, map.platforms)) return false;
                      if (map.platforms > MAX_PLATFORMS)
                        return fail(fmt::format("invalid value: {}, expected a platform share of at most {}",
                                                json::describe(value), MAX_PLATFORMS),
                                    value.end);
                      return true;
                    }
                    if (key == "water") return read(value, map.water);
                    // Reached only for "strokes", the one known key without an earlier branch.
                    return read_strokes(value, map.strokes);
                  });
  }

  bool read_strokes(const Value& v, std::vector<std::array<double, 4>>& out) {
    if (v.kind != Kind::Array) return type_error(v, "a sequence");
    if (v.items.size() > MAX_STROKES)
      return fail(fmt::format("invalid length {}, expected at most {} strokes", v.items.size(), MAX_STROKES),
                  v.end);
    // Clearing first means a successful read fully replaces any earlier strokes.
    out.clear();
    out.reserve(v.items.size());
    for (const Value& s : v.items) {
      if (s.kind != Kind::Array) return type_error(s, "an array of length 4");
      if (s.items.size() != 4)
        return fail(fmt::format("invalid length {}, expected an array of length 4", s.items.size()), s.end);
      std::array<double, 4> stroke{};
      for (size_t i = 0; i < 4; ++i)
        if (!read(s.items[i], stroke[i])) return false;
      out.push_back(stroke);
    }
    return true;
  }

  // The record is read first, then size and name rules are checked, so they hold whatever the
  // field order in the text.
  bool read_team(const Value& v, TeamCfg& team) {
    bool ok = record(
        v, "TeamCfg", {"name", "color", "hue", "kind", "ctrl", "size", "hp", "names"}, {"boss", "ammo", "level"},
        [&](std::string_view key, const Value& value) {
          if (key == "name") return read(value, team.name);
          if (key == "color") return read(value, team.color);
          if (key == "hue") return read(value, team.hue);
          if (key == "kind") return read(value, team.kind);
          if (key == "ctrl") {
            std::string name;
            if (!read(value, name)) return false;
            team.ctrl = ctrl_from(name);
            return true;
          }
          if (key == "size") return read(value, team.size);
          if (key == "hp") return read(value, team.hp);
          if (key == "boss") return read(value, team.boss);
          if (key == "names") return read_names(value, team.names);
          if (key == "level") return read_level(value, team.level);
          // Reached only for "ammo", the last known key without an earlier branch.
          return read_ammo(value, team.ammo);
        });
    if (!ok) return false;
    if (team.size > MAX_TEAM_SIZE)
      return fail(fmt::format("invalid value: integer `{}`, expected a team size of at most {}", team.size,
                              MAX_TEAM_SIZE),
                  v.end);
    // A boss takes one slot without needing a name: size 3 with boss gives 2 named units, and size
    // 0 with boss gives 0 because min stops the subtraction from wrapping.
    uint32_t named = team.boss ? team.size - std::min<uint32_t>(team.size, 1) : team.size;
    // At least one name is required when any unit needs one; fewer names than units is allowed
    // here.
    if (named > 0 && team.names.empty())
      return fail("invalid length 0, expected at least one unit name", v.end);
    return true;
  }

  bool read_level(const Value& v, Level& out) {
    std::string name;
    if (!read(v, name)) return false;
    const auto level = level_from(name);
    if (!level)
      return fail(fmt::format("unknown variant `{}`, expected one of `easy`, `normal`, `hard`", name), v.end);
    out = *level;
    return true;
  }

  bool read_names(const Value& v, std::vector<std::string>& out) {
    if (v.kind != Kind::Array) return type_error(v, "a sequence");
    if (v.items.size() > MAX_NAMES)
      return fail(fmt::format("invalid length {}, expected at most {} names", v.items.size(), MAX_NAMES), v.end);
    // Sizes the vector up front so each name is read straight into its slot.
    out.assign(v.items.size(), {});
    for (size_t i = 0; i < v.items.size(); ++i)
      if (!read(v.items[i], out[i])) return false;
    return true;
  }

  bool read_ammo(const Value& v, std::optional<std::vector<std::pair<std::string, int32_t>>>& out) {
    // An explicit null clears the ammo to nullopt, unlike an absent key, which leaves it as it
    // was.
    if (v.kind == Kind::Null) {
      out.reset();
      return true;
    }
    if (v.kind != Kind::Object) return type_error(v, "a map");
    // Starts from an empty vector and appends members in document order as string and i32 pairs.
    out.emplace();
    for (const auto& [key, value] : v.members) {
      int32_t n = 0;
      if (!read(value, n)) return false;
      out->emplace_back(key, n);
    }
    return true;
  }

  bool read_game(const Value& v, GameCfg& cfg) {
    bool ok = record(v, "GameCfg", {"seed", "theme", "teams", "mines", "turnTime"},
                     {"online", "story", "map", "placement", "record"}, [&](std::string_view key, const Value& value) {
                       if (key == "seed") return read(value, cfg.seed);
                       if (key == "theme") return read(value, cfg.theme);
                       if (key == "teams") return read_teams(value, cfg.teams);
                       if (key == "mines") return read(value, cfg.mines);
                       if (key == "turnTime") return read(value, cfg.turnTime);
                       if (key == "online") return read(value, cfg.online);
                       if (key == "story") return read(value, cfg.story);
                       if (key == "map") return read_map(value, cfg.map);
                       if (key == "record") return read(value, cfg.record);
                       // Reached only for "placement", the last known key without an earlier
                       // branch.
                       return read(value, cfg.placement);
                     });
    if (!ok) return false;
    if (cfg.mines > MAX_MINES)
      return fail(fmt::format("invalid value: integer `{}`, expected at most {} mines", cfg.mines, MAX_MINES),
                  v.end);
    // Teams are capped at 8 and each at 32 units, so the sum stays at most 256 before the 128
    // check; e.g. 5 full teams give 160 and fail.
    size_t units = 0;
    for (const TeamCfg& t : cfg.teams) units += t.size;
    if (units > MAX_UNITS)
      return fail(fmt::format("invalid value: {} units, expected at most {}", units, MAX_UNITS), v.end);
    return true;
  }

  bool read_teams(const Value& v, std::vector<TeamCfg>& out) {
    if (v.kind != Kind::Array) return type_error(v, "a sequence");
    // An empty team list is rejected as well as one over MAX_TEAMS.
    if (v.items.empty() || v.items.size() > MAX_TEAMS)
      return fail(fmt::format("invalid length {}, expected 1 to {} teams", v.items.size(), MAX_TEAMS), v.end);
    out.assign(v.items.size(), {});
    for (size_t i = 0; i < v.items.size(); ++i)
      if (!read_team(v.items[i], out[i])) return false;
    return true;
  }

 private:
  // A view of the caller's text, used only to turn offsets into positions; it must outlive the
  // Reader, which read_document ensures.
  std::string_view text_;
  std::string error_;
};

// Checks length before parsing so oversized text is never parsed. A parse error passes through the
// parser's own message; otherwise the Reader's first error is returned. `out` is
// value-initialised, so fields the text omits keep their defaults.
template <class T, class F>
util::Result<T> read_document(std::string_view text, F read) {
  if (text.size() > MAX_TEXT)
    return util::Result<T>::fail(fmt::format("configuration of {} bytes is over the limit of {}",
                                             text.size(), MAX_TEXT));
  auto doc = json::parse(text);
  if (!doc.ok()) return util::Result<T>::fail(doc.error());
  Reader reader(text);
  T out{};
  if (!read(reader, doc.value(), out)) return util::Result<T>::fail(reader.error());
  return out;
}

}  // namespace

// Reads a whole game configuration whose top level is a GameCfg record.
util::Result<GameCfg> read_game_cfg(std::string_view text) {
  return read_document<GameCfg>(text, [](Reader& r, const Value& v, GameCfg& out) { return r.read_game(v, out); });
}

// Reads a document whose top level is a MapCfg record on its own.
util::Result<MapCfg> read_map_cfg(std::string_view text) {
  return read_document<MapCfg>(text, [](Reader& r, const Value& v, MapCfg& out) { return r.read_map(v, out); });
}

}  // namespace config
