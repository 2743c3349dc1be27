// Messages between the two engines of an online match: the turn snapshot "T", the turn
// stream "s" and effects "fx". The engine running the turn speaks; the other mirrors.
#include <cmath>
#include <limits>

#include "game/game.hpp"
#include "game/wire.hpp"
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

using wire::I32_MAX;
using wire::I64_MAX;
using wire::I64_MIN;
using wire::I32_MIN;
using wire::U32_MAX;

// The wire form of a unit and of an entity, each described once: the writer and the reader
// below walk the same list of keys and fields.
template <class Io, class U>
void unit_fields(Io& io, U& u) {
  io.u32("id", u.id);
  io.u32("team", u.team);
  io.str("name", u.name);
  io.num("x", u.x);
  io.num("y", u.y);
  io.num("vx", u.vx);
  io.num("vy", u.vy);
  io.i32("hp", u.hp);
  io.i32("max_hp", u.max_hp);
  io.num("face", u.face);
  io.num("aim", u.aim);
  io.boolean("ground", u.ground);
  io.boolean("dead", u.dead);
  io.boolean("hurt", u.hurt);
  io.num("walking", u.walking);
  io.boolean("boss", u.boss);
  io.num("rx", u.rx);
  io.num("ry", u.ry);
  io.i32("dmg_taken", u.dmg_taken);
  io.optional_boolean("placed", u.placed, true);  // older peers leave these out
  io.optional_num("anim", u.anim, 0);
}

template <class Io, class E>
void ent_fields(Io& io, E& e) {
  io.u32("id", e.id);
  io.kind("t", e.kind);
  io.num("x", e.x);
  io.num("y", e.y);
  io.num("vx", e.vx);
  io.num("vy", e.vy);
  // One wire key each for two fields no kind uses together.
  io.num("rot", game::motion(e.kind) == weapons::Motion::Crawl ? e.dir : e.angle);
  io.num("fuse", e.fuse);
  io.num("bounce", e.bounce);
  io.boolean("wind", e.wind);
  io.boolean("rest", e.rest);
  io.i64("owner", e.owner);
  io.num("armed", game::row(e.kind).shot.bounce_blasts > 0 ? e.blasts : e.arming);
  io.boolean("trig", e.trig);
  io.i64("age", e.age);
  io.num("rx", e.rx);
  io.num("ry", e.ry);
}

std::string unit_json(const Unit& u) {
  wire::Writer w;
  unit_fields(w, u);
  return w.o.finish();
}

std::string ent_json(const Ent& e) {
  wire::Writer w;
  ent_fields(w, e);
  return w.o.finish();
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

std::optional<Unit> read_unit(const json::Value& v) {
  wire::Reader r{json::Fields{v}};
  Unit u;
  unit_fields(r, u);
  if (!r.in.ok) return std::nullopt;
  return u;
}

std::optional<Ent> read_ent(const json::Value& v) {
  wire::Reader r{json::Fields{v}};
  Ent e;
  ent_fields(r, e);
  if (!r.in.ok) return std::nullopt;
  return e;
}

std::optional<TeamState> read_team(const json::Value& v) {
  json::Fields r{v};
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

void Game::say(std::string text, bool online) {
  if (online) tell(call::Send{text});
  if (cfg.record) tell(call::Record{std::move(text), int64_t(clock)});
}

void Game::send_snapshot() {
  if (cfg.online || cfg.record) say(json::Object().str("k", "T").raw("s", full_state()).finish(), cfg.online);
}

void Game::send_stream() {
  std::string rows = "[", falls = "[";
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (i) {
      rows += ',';
      falls += ',';
    }
    rows += '[' + json::format_double(round_to(u.x, 10)) + ',' + json::format_double(round_to(u.y, 10)) + ',' +
            std::to_string(u.hp) + ',' + json::format_double(u.face) + ',' + json::format_double(round_to(u.aim, 100)) +
            ',' + (u.dead ? "1" : "0") + ',' + (u.ground ? "1" : "0") + ',' + json::format_double(u.walking) + ',' +
            (u.hurt ? "1" : "0") + ',' + (u.placed ? "1" : "0") + ',' + json::format_double(u.anim) + ']';
    falls += json::format_double(u.vy);
  }
  rows += ']';
  falls += ']';
  say(json::Object()
          .str("k", "s")
          .raw("u", rows)
          .raw("vy", falls)
          .raw("e", list_json(ents, ent_json))
          .num("tm", timer)
          .str("st", state_name(state))
          .num("pw", power)
          .boolean("ch", charging)
          .str("wp", weapons::at(teams[cur].weapon % weapons::COUNT).id)
          .num("fu", fuse)
          .finish(),
      cfg.online);
}

void Game::on_net(std::string_view message) {
  if (message.size() > MAX_MESSAGE) return;
  auto parsed = json::parse(message, json::Limits{MAX_DEPTH, MAX_MESSAGE});
  if (!parsed.ok()) return;
  const json::Value& msg = parsed.value();
  if (msg.kind != json::Kind::Object) return;
  const json::Value* k = msg.find("k");
  if (!k || k->kind != json::Kind::String) return;

  // A recording engine keeps what it heard, at this engine's clock, as it was heard.
  const auto heard = [&] {
    if (cfg.record) tell(call::Record{std::string(message), int64_t(clock)});
  };
  if (k->str == "fx") {
    if (auto effect = fx_from_json(msg)) {
      heard();
      apply_fx(*effect);
    }
  } else if (k->str == "s") {
    if (!auth()) {
      heard();
      mirror_stream(msg);
    }
  } else if (k->str == "T") {
    if (const json::Value* s = msg.find("s"); s && s->kind == json::Kind::Object) {
      heard();
      take_snapshot(*s);
    }
  }
}

// The turn stream while the peer plays: unit rows, the entities, and the turn's gauges.
// Each part that is malformed is skipped on its own.
void Game::mirror_stream(const json::Value& msg) {
  if (const json::Value* rows = msg.find("u"); rows && rows->kind == json::Kind::Array) mirror_units(*rows);
  if (const json::Value* falls = msg.find("vy"); falls && falls->kind == json::Kind::Array) mirror_falls(*falls);
  if (auto received = read_list<Ent>(msg.find("e"), read_ent)) mirror_ents(std::move(*received));
  if (const json::Value* tm = msg.find("tm"); tm && tm->is_number()) timer = tm->num;
  if (const json::Value* st = msg.find("st"); st && st->kind == json::Kind::String)
    if (auto s = state_from(st->str)) state = *s;
  power = number_or(msg.find("pw"), 0);
  const json::Value* ch = msg.find("ch");
  charging = ch && ch->kind == json::Kind::Bool && ch->b;
  if (const json::Value* wp = msg.find("wp"); wp && wp->kind == json::Kind::String)
    teams[cur].weapon = uint32_t(weapons::widx(wp->str));
  fuse = number_or(msg.find("fu"), 3);
}

// [x, y, hp, face, aim, dead, ground, walking, hurt, placed, anim] per unit, in list order.
// Replays saved before the fall speed moved to "vy" carry it as a twelfth number: it is still
// taken from there; a row without it leaves it as it was.
void Game::mirror_units(const json::Value& rows) {
  for (size_t i = 0; i < rows.items.size() && i < units.size(); ++i) {
    const json::Value& row = rows.items[i];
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
    if (const json::Value* vy = at(11); vy && vy->is_number()) u.vy = vy->num;
  }
}

// "vy": the units' fall speeds in list order, which the rows leave out (a squid falling fast
// flails). A missing entry, or one that is not a number, leaves that unit's as it was.
void Game::mirror_falls(const json::Value& falls) {
  for (size_t i = 0; i < falls.items.size() && i < units.size(); ++i)
    if (falls.items[i].is_number()) units[i].vy = falls.items[i].num;
}

// The peer's entities replace ours; one we already had keeps easing from where it was drawn.
void Game::mirror_ents(std::vector<Ent> received) {
  for (Ent& e : received) {
    e.rx = e.x;
    e.ry = e.y;
    for (const Ent& old : ents)
      if (old.id == e.id) {
        e.rx = old.rx;
        e.ry = old.ry;
        break;
      }
  }
  ents = std::move(received);
}

// A whole match at the start of a turn (or its end): taken only when every part reads and
// fits this match's configuration.
void Game::take_snapshot(const json::Value& s) {
  json::Fields r{s};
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
  // A turn begins here too; a snapshot of a turn already under way (one taken over from a
  // departed seat) only sets the record straight.
  if (state == State::Turn) begin_turn_local();
  if (state == State::Over) finish(winner, false);
}
