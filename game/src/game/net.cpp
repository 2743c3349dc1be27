// Messages between the two engines of an online match: the turn snapshot "T", the turn
// stream "s" and effects "fx". The engine running the turn speaks; the other mirrors.
#include <cmath>
#include <limits>

#include "game/game.hpp"
#include "util/json_write.hpp"

namespace {

// Far above anything a real match sends (a busy snapshot is a few tens of KiB); a longer
// text from the peer is ignored unread.
constexpr size_t MAX_MESSAGE = 1 << 20;
// Deep nesting never occurs in real messages.
constexpr size_t MAX_DEPTH = 16;

double round_to(double v, double scale) {
  double s = v * scale;
  return (s < 0 ? -std::floor(-s + 0.5) : std::floor(s + 0.5)) / scale;
}

std::string unit_json(const Unit& u) {
  return json::Object()
      .integer("id", u.id)
      .integer("team", u.team)
      .str("name", u.name)
      .num("x", u.x)
      .num("y", u.y)
      .num("vx", u.vx)
      .num("vy", u.vy)
      .integer("hp", u.hp)
      .integer("max_hp", u.max_hp)
      .num("face", u.face)
      .num("aim", u.aim)
      .boolean("ground", u.ground)
      .boolean("dead", u.dead)
      .boolean("hurt", u.hurt)
      .num("walking", u.walking)
      .boolean("boss", u.boss)
      .num("rx", u.rx)
      .num("ry", u.ry)
      .integer("dmg_taken", u.dmg_taken)
      .boolean("placed", u.placed)
      .num("anim", u.anim)
      .finish();
}

std::string ent_json(const Ent& e) {
  return json::Object()
      .integer("id", e.id)
      .str("t", e.t)
      .num("x", e.x)
      .num("y", e.y)
      .num("vx", e.vx)
      .num("vy", e.vy)
      .num("rot", e.rot)
      .num("fuse", e.fuse)
      .num("bounce", e.bounce)
      .boolean("wind", e.wind)
      .boolean("rest", e.rest)
      .integer("owner", e.owner)
      .num("armed", e.armed)
      .boolean("trig", e.trig)
      .integer("age", e.age)
      .num("rx", e.rx)
      .num("ry", e.ry)
      .finish();
}

template <class T, class F>
std::string list_json(const std::vector<T>& items, F write) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += write(items[i]);
  }
  return out + ']';
}

// Strict reading of one record: every field present with its JSON type, integers as
// integers within their range. `ok` turns false at the first fault.
struct Reader {
  const json::Value& v;
  bool ok = v.kind == json::Kind::Object;

  const json::Value* get(std::string_view key) {
    const json::Value* f = ok ? v.find(key) : nullptr;
    if (!f) ok = false;
    return f;
  }
  double num(std::string_view key) {
    const json::Value* f = get(key);
    if (!f || !f->is_number()) return ok = false, 0;
    return f->num;
  }
  bool boolean(std::string_view key) {
    const json::Value* f = get(key);
    if (!f || f->kind != json::Kind::Bool) return ok = false, false;
    return f->b;
  }
  std::string str(std::string_view key) {
    const json::Value* f = get(key);
    if (!f || f->kind != json::Kind::String) return ok = false, std::string();
    return f->str;
  }
  int64_t integer(std::string_view key, int64_t lo, int64_t hi) {
    const json::Value* f = get(key);
    if (!f || f->kind != json::Kind::Int) return ok = false, 0;
    if (f->negative) {
      if (f->i < lo) return ok = false, 0;
      return f->i;
    }
    if (f->u > uint64_t(hi)) return ok = false, 0;
    return int64_t(f->u);
  }
  // An optional field: absent gives the default, present must have the right type.
  bool has(std::string_view key) const { return ok && v.find(key) != nullptr; }
};

constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min(), I32_MAX = std::numeric_limits<int32_t>::max();
constexpr int64_t U32_MAX = std::numeric_limits<uint32_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min(), I64_MAX = std::numeric_limits<int64_t>::max();

std::optional<Unit> read_unit(const json::Value& v) {
  Reader r{v};
  Unit u;
  u.id = uint32_t(r.integer("id", 0, U32_MAX));
  u.team = uint32_t(r.integer("team", 0, U32_MAX));
  u.name = r.str("name");
  u.x = r.num("x");
  u.y = r.num("y");
  u.vx = r.num("vx");
  u.vy = r.num("vy");
  u.hp = int32_t(r.integer("hp", I32_MIN, I32_MAX));
  u.max_hp = int32_t(r.integer("max_hp", I32_MIN, I32_MAX));
  u.face = r.num("face");
  u.aim = r.num("aim");
  u.ground = r.boolean("ground");
  u.dead = r.boolean("dead");
  u.hurt = r.boolean("hurt");
  u.walking = r.num("walking");
  u.boss = r.boolean("boss");
  u.rx = r.num("rx");
  u.ry = r.num("ry");
  u.dmg_taken = int32_t(r.integer("dmg_taken", I32_MIN, I32_MAX));
  u.placed = r.has("placed") ? r.boolean("placed") : true;
  u.anim = r.has("anim") ? r.num("anim") : 0;
  if (!r.ok) return std::nullopt;
  return u;
}

std::optional<Ent> read_ent(const json::Value& v) {
  Reader r{v};
  Ent e;
  e.id = uint32_t(r.integer("id", 0, U32_MAX));
  e.t = r.str("t");
  e.x = r.num("x");
  e.y = r.num("y");
  e.vx = r.num("vx");
  e.vy = r.num("vy");
  e.rot = r.num("rot");
  e.fuse = r.num("fuse");
  e.bounce = r.num("bounce");
  e.wind = r.boolean("wind");
  e.rest = r.boolean("rest");
  e.owner = r.integer("owner", I64_MIN, I64_MAX);
  e.armed = r.num("armed");
  e.trig = r.boolean("trig");
  e.age = r.integer("age", I64_MIN, I64_MAX);
  e.rx = r.num("rx");
  e.ry = r.num("ry");
  if (!r.ok) return std::nullopt;
  return e;
}

std::optional<TeamState> read_team(const json::Value& v) {
  Reader r{v};
  TeamState t;
  const json::Value* ammo = r.get("ammo");
  t.idx = r.integer("idx", I64_MIN, I64_MAX);
  t.weapon = uint32_t(r.integer("weapon", 0, weapons::COUNT - 1));
  if (!r.ok || ammo->kind != json::Kind::Array || ammo->items.size() != weapons::COUNT) return std::nullopt;
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const json::Value& n = ammo->items[i];
    if (n.kind != json::Kind::Int) return std::nullopt;
    bool fits = n.negative ? n.i >= I32_MIN : n.u <= uint64_t(I32_MAX);
    if (!fits) return std::nullopt;
    t.ammo[i] = n.negative ? int32_t(n.i) : int32_t(n.u);
  }
  return t;
}

template <class T, class F>
std::optional<std::vector<T>> read_list(const json::Value* v, F read) {
  if (!v || v->kind != json::Kind::Array) return std::nullopt;
  std::vector<T> out;
  out.reserve(v->items.size());
  for (const json::Value& item : v->items) {
    auto one = read(item);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  return out;
}

std::optional<State> state_from(std::string_view name) {
  for (State s : {State::Wait, State::Place, State::Turn, State::Retreat, State::Settle, State::Over})
    if (state_name(s) == name) return s;
  return std::nullopt;
}

double number_or(const json::Value* v, double fallback) { return v && v->is_number() ? v->num : fallback; }

}  // namespace

std::string Game::full_state() const {
  return json::Object()
      .raw("units", list_json(units, unit_json))
      .raw("ents", list_json(ents, ent_json))
      .raw("teams", list_json(teams,
                              [](const TeamState& t) {
                                std::string ammo = "[";
                                for (size_t i = 0; i < t.ammo.size(); ++i) {
                                  if (i) ammo += ',';
                                  json::write_int(ammo, t.ammo[i]);
                                }
                                ammo += ']';
                                return json::Object()
                                    .raw("ammo", ammo)
                                    .integer("idx", t.idx)
                                    .integer("weapon", t.weapon)
                                    .finish();
                              }))
      .integer("cur", cur)
      .integer("active_id", active_id)
      .num("wind", wind)
      .num("timer", timer)
      .str("state", state_name(state))
      .num("water_y", water_y)
      .integer("round", round)
      .integer("turn_count", turn_count)
      .integer("rnd", rnd)
      .integer("next_id", next_id)
      .integer("winner", winner)
      .boolean("sudden_said", sudden_said)
      .finish();
}

void Game::send_snapshot() {
  if (cfg.online) platform.host->send(json::Object().str("k", "T").raw("s", full_state()).finish());
}

void Game::send_stream() {
  std::string rows = "[";
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (i) rows += ',';
    rows += '[' + json::format_double(round_to(u.x, 10)) + ',' + json::format_double(round_to(u.y, 10)) + ',' +
            std::to_string(u.hp) + ',' + json::format_double(u.face) + ',' + json::format_double(round_to(u.aim, 100)) +
            ',' + (u.dead ? "1" : "0") + ',' + (u.ground ? "1" : "0") + ',' + json::format_double(u.walking) + ',' +
            (u.hurt ? "1" : "0") + ',' + (u.placed ? "1" : "0") + ',' + json::format_double(u.anim) + ']';
  }
  rows += ']';
  platform.host->send(json::Object()
                          .str("k", "s")
                          .raw("u", rows)
                          .raw("e", list_json(ents, ent_json))
                          .num("tm", timer)
                          .str("st", state_name(state))
                          .num("pw", power)
                          .boolean("ch", charging)
                          .str("wp", weapons::at(teams[cur].weapon % weapons::COUNT).id)
                          .num("fu", fuse)
                          .finish());
}

void Game::on_net(std::string_view message) {
  if (message.size() > MAX_MESSAGE) return;
  auto parsed = json::parse(message, json::Limits{MAX_DEPTH, MAX_MESSAGE});
  if (!parsed.ok()) return;
  const json::Value& msg = parsed.value();
  if (msg.kind != json::Kind::Object) return;
  const json::Value* k = msg.find("k");
  if (!k || k->kind != json::Kind::String) return;

  if (k->str == "fx") {
    if (auto effect = fx_from_json(msg)) apply_fx(*effect);
    return;
  }

  if (k->str == "s") {
    if (auth()) return;
    if (const json::Value* rows = msg.find("u"); rows && rows->kind == json::Kind::Array) {
      for (size_t i = 0; i < rows->items.size() && i < units.size(); ++i) {
        const json::Value& row = rows->items[i];
        auto at = [&](size_t p) -> const json::Value* {
          return row.kind == json::Kind::Array && p < row.items.size() ? &row.items[p] : nullptr;
        };
        auto num = [&](size_t p) { return number_or(at(p), 0); };
        auto flag = [&](size_t p, bool fallback) {
          const json::Value* v = at(p);
          return v && v->is_number() ? v->num != 0 : fallback;
        };
        Unit& u = units[i];
        u.x = num(0);
        u.y = num(1);
        const double hp = std::trunc(num(2));  // NaN cannot come from JSON
        u.hp = hp >= I32_MAX ? int32_t(I32_MAX) : hp <= I32_MIN ? int32_t(I32_MIN) : int32_t(hp);
        u.face = num(3);
        u.aim = num(4);
        u.dead = flag(5, false);
        u.ground = flag(6, false);
        u.walking = num(7);
        u.hurt = flag(8, false);
        u.placed = flag(9, true);
        u.anim = num(10);
      }
    }
    if (auto received = read_list<Ent>(msg.find("e"), read_ent)) {
      for (Ent& e : *received) {
        e.rx = e.x;
        e.ry = e.y;
        for (const Ent& old : ents)
          if (old.id == e.id) {
            e.rx = old.rx;
            e.ry = old.ry;
            break;
          }
      }
      ents = std::move(*received);
    }
    if (const json::Value* tm = msg.find("tm"); tm && tm->is_number()) timer = tm->num;
    if (const json::Value* st = msg.find("st"); st && st->kind == json::Kind::String)
      if (auto s = state_from(st->str)) state = *s;
    power = number_or(msg.find("pw"), 0);
    const json::Value* ch = msg.find("ch");
    charging = ch && ch->kind == json::Kind::Bool && ch->b;
    if (const json::Value* wp = msg.find("wp"); wp && wp->kind == json::Kind::String)
      teams[cur].weapon = uint32_t(weapons::widx(wp->str));
    fuse = number_or(msg.find("fu"), 3);
    return;
  }

  if (k->str == "T") {
    const json::Value* s = msg.find("s");
    if (!s || s->kind != json::Kind::Object) return;
    Reader r{*s};
    auto new_units = read_list<Unit>(r.get("units"), read_unit);
    auto new_ents = read_list<Ent>(r.get("ents"), read_ent);
    auto new_teams = read_list<TeamState>(r.get("teams"), read_team);
    const uint32_t new_cur = uint32_t(r.integer("cur", 0, U32_MAX));
    const uint32_t new_active = uint32_t(r.integer("active_id", 0, U32_MAX));
    const double new_wind = r.num("wind");
    const double new_timer = r.num("timer");
    const auto new_state = state_from(r.str("state"));
    const double new_water = r.num("water_y");
    const int32_t new_round = int32_t(r.integer("round", I32_MIN, I32_MAX));
    const int32_t new_turns = int32_t(r.integer("turn_count", I32_MIN, I32_MAX));
    const uint32_t new_rnd = uint32_t(r.integer("rnd", 0, U32_MAX));
    const uint32_t new_next = uint32_t(r.integer("next_id", 0, U32_MAX));
    const int32_t new_winner = int32_t(r.integer("winner", I32_MIN, I32_MAX));
    const bool new_sudden = r.boolean("sudden_said");
    if (!r.ok || !new_units || !new_ents || !new_teams || !new_state) return;
    // Both engines were built from the same configuration: a snapshot with another team
    // count, or pointing at a team that does not exist, cannot be one of ours.
    const size_t team_count = cfg.teams.size();
    if (new_teams->size() != team_count || new_cur >= team_count) return;
    for (const Unit& u : *new_units)
      if (u.team >= team_count) return;
    if (new_winner >= int32_t(team_count)) return;

    units = std::move(*new_units);
    ents = std::move(*new_ents);
    teams = std::move(*new_teams);
    cur = new_cur;
    active_id = new_active;
    wind = new_wind;
    timer = new_timer;
    state = *new_state;
    water_y = new_water;
    round = new_round;
    turn_count = new_turns;
    rnd = new_rnd;
    next_id = new_next;
    winner = new_winner;
    sudden_said = new_sudden;
    if (state != State::Over) {
      begin_turn_local();
    } else {
      finish(winner, false);
    }
  }
}
