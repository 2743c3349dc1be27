#include "message.hpp"

#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "notices.hpp"

namespace relay {

bool valid_room_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxRoomCode) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

bool lowercase_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

bool valid_seat_token(std::string_view token) { return lowercase_hex(token, kSeatTokenLength); }
bool valid_seat_ticket(std::string_view ticket) { return lowercase_hex(ticket, kSeatTicketLength); }

namespace {

// Words a text must contain to be parsed at all. JSON can spell a kind or a member's name only
// as a string in quotes, literally or with \u escapes (no other escape makes a letter). A long
// text is parsed only when it could be one of the relay's notices (a member's "catchup" among
// them), a "record" or name a "sender"; a short one also when it could be a control text.
constexpr std::array<std::string_view, 2> kAlwaysRead{"record", "sender"};
constexpr std::array<std::string_view, 4> kControlKinds{"join", "watch", "ping", "bye"};

std::vector<std::string> quoted_words(bool control) {
  std::vector<std::string> words;
  auto add = [&](std::string_view w) { words.push_back(std::string(1, '"').append(w).append(1, '"')); };
  if (control)
    for (auto w : kControlKinds) add(w);
  for (auto w : kAlwaysRead) add(w);
  for (auto w : kRelayNotices) add(w);
  words.emplace_back("\\u");
  return words;
}

bool mentions(std::string_view text, bool control) {
  static const std::vector<std::string> short_words = quoted_words(true), long_words = quoted_words(false);
  for (const auto& w : control ? short_words : long_words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool is_notice(std::string_view kind) {
  for (auto n : kRelayOnlyNotices)
    if (kind == n) return true;
  return false;
}

std::string_view view(const rapidjson::Value& v) { return {v.GetString(), v.GetStringLength()}; }

// The first member of that name, as FindMember would find it (whose iterator comparison is
// ambiguous under C++20).
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
  for (const auto& m : object.GetObject())
    if (view(m.name) == name) return &m.value;
  return nullptr;
}

// Whether any "k" of the object is a notice (a text that repeats "k" is refused before this
// is asked; every one counting is the safe side all the same).
bool names_notice(const rapidjson::Value& object) {
  for (const auto& m : object.GetObject())
    if (view(m.name) == "k" && m.value.IsString() && is_notice(view(m.value))) return true;
  return false;
}

// Whether an object anywhere in the value names a member twice. A browser's JSON.parse keeps
// the last of repeated names, the relay would judge by another: no such text is relayed. The
// walk keeps its own list of what is left to look at, so a deeply nested text costs no stack.
bool repeats_a_name(const rapidjson::Value& root) {
  std::vector<const rapidjson::Value*> left{&root};
  std::vector<std::string_view> names;
  auto later = [&](const rapidjson::Value& v) {
    if (v.IsObject() || v.IsArray()) left.push_back(&v);
  };
  while (!left.empty()) {
    const rapidjson::Value& v = *left.back();
    left.pop_back();
    if (v.IsArray()) {
      for (const auto& e : v.GetArray()) later(e);
      continue;
    }
    names.clear();
    for (const auto& m : v.GetObject()) {
      names.push_back(view(m.name));
      later(m.value);
    }
    if (names.size() < 2) continue;
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
  }
  return false;
}

bool starts_object(std::string_view text) {
  auto at = text.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && text[at] == '{';
}

Recognised only(Kind kind) {
  Recognised r;
  r.kind = kind;
  return r;
}

// A join's "seats": a number written as a whole number (JSON.stringify writes 3, never 3.0)
// from kFewestSeats to kMostSeats.
bool seat_count(const rapidjson::Value& v) {
  return v.IsInt() && v.GetInt() >= kFewestSeats && v.GetInt() <= kMostSeats;
}

// A "join" or "watch": its room code, and for a join its seat token when it names one, the
// seat count it asks for and the seat it must have.
Recognised entry(const rapidjson::Value& doc, Kind kind) {
  const rapidjson::Value* room = member(doc, "room");
  if (!room || !room->IsString() || !valid_room_code(view(*room))) return only(Kind::bad_join);
  Recognised r = only(kind);
  r.room = std::string(view(*room));
  if (kind != Kind::join) return r;
  const rapidjson::Value* seat = member(doc, "seat");
  if (seat && (!seat->IsString() || !valid_seat_token(view(*seat)))) return only(Kind::bad_join);
  if (seat) r.seat = std::string(view(*seat));
  const rapidjson::Value* seats = member(doc, "seats");
  if (seats && !seat_count(*seats)) return only(Kind::bad_join);
  if (seats) r.seats = seats->GetInt();
  const rapidjson::Value* at = member(doc, "at");
  if (at && !(at->IsInt() && at->GetInt() >= 0 && at->GetInt() < kMostSeats)) return only(Kind::bad_join);
  if (at) r.at = at->GetInt();
  // A ticket is shown with the seat it is for and the token it was signed for; one that is not
  // usable is ignored (the join goes on as one without a ticket).
  if (const rapidjson::Value* ticket = member(doc, "ticket")) {
    if (ticket->IsString() && valid_seat_ticket(view(*ticket)) && at && seat)
      r.ticket = std::string(view(*ticket));
    else
      r.stray_ticket = true;
  }
  return r;
}

// A watcher's number: a whole number above 0.
bool watcher_id(const rapidjson::Value& v) { return v.IsUint64() && v.GetUint64() > 0; }

// A record's "w": one watcher, or an array of them (a page packs one record for every watcher
// that asked meanwhile).
Recognised record(const rapidjson::Value& doc) {
  const rapidjson::Value* w = member(doc, "w");
  Recognised r = only(Kind::record);
  if (!w) return r;
  if (watcher_id(*w)) {
    r.watchers.push_back(w->GetUint64());
  } else if (w->IsArray() && w->Size() <= kMostRecordWatchers) {
    for (const auto& e : w->GetArray()) {
      if (!watcher_id(e)) return only(Kind::record);
      r.watchers.push_back(e.GetUint64());
    }
    std::sort(r.watchers.begin(), r.watchers.end());
    r.watchers.erase(std::unique(r.watchers.begin(), r.watchers.end()), r.watchers.end());
  }
  return r;
}

// A parsed object by its kind; `control` is false for a long text, which can only be a
// notice, a "catchup", a "record" or an ordinary text.
Recognised by_kind(const rapidjson::Value& doc, bool control) {
  // The stamp is the relay's alone: a text that names its own "sender" would pass for another seat's.
  if (names_notice(doc) || member(doc, "sender")) return only(Kind::forged);
  const rapidjson::Value* k = member(doc, "k");
  if (!k || !k->IsString()) return {};
  std::string_view kind = view(*k);
  if (kind == kCatchupNotice) return only(Kind::catchup);
  if (kind == "record") return record(doc);
  if (!control) return {};
  if (kind == "ping") return only(Kind::ping);
  if (kind == "bye") return only(Kind::bye);
  if (kind == "join") return entry(doc, Kind::join);
  if (kind == "watch") return entry(doc, Kind::watch);
  return {};
}

}  // namespace

Recognised recognise(std::string_view text) {
  // Pages send only objects.
  if (!starts_object(text)) return only(Kind::unreadable);
  bool control = text.size() <= kMaxControlText;
  if (!mentions(text, control)) return {};
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  // A text that mentions a kind and that the parser cannot read is never relayed: a browser may
  // read it all the same (1e400 is Infinity to JSON.parse) and act on a kind the relay did not
  // see. One with a lone surrogate escape is counted with the forged texts, as it always was.
  if (doc.HasParseError())
    return only(doc.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid ? Kind::forged
                                                                                           : Kind::unreadable);
  if (!doc.IsObject() || repeats_a_name(doc)) return only(Kind::unreadable);
  return by_kind(doc, control);
}

std::string stamped(std::string_view text, int seat) {
  constexpr std::string_view space = " \t\r\n";
  std::size_t brace = text.find_first_not_of(space);
  std::string_view rest;
  if (brace != std::string_view::npos) {
    rest = text.substr(brace + 1);
    std::size_t first = rest.find_first_not_of(space);
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
  }
  std::string out;
  out.reserve(rest.size() + 13);
  out.append("{\"sender\":").append(std::to_string(seat));
  if (!rest.starts_with('}')) out.push_back(',');
  out.append(rest);
  return out;
}

}  // namespace relay
