#include "message.hpp"

#include <rapidjson/document.h>

#include <array>

namespace relay {

bool valid_room_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxRoomCode) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_seat_token(std::string_view token) {
  if (token.size() != kSeatTokenLength) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

// The server's own notices; a member's text of one of these kinds would pass for the server.
constexpr std::array<std::string_view, 8> kNotices{"joined", "peer", "full", "left",
                                                   "watching", "away", "back", "watchers"};
// Words a text must contain to be parsed at all. JSON can spell a kind only as a string in
// quotes, literally or with \u escapes (no other escape makes a letter).
constexpr std::array<std::string_view, 15> kShortWords{
    "\"join\"",   "\"watch\"", "\"ping\"", "\"bye\"",      "\"catchup\"", "\"record\"", "\"joined\"", "\"peer\"",
    "\"full\"",   "\"left\"",  "\"away\"", "\"watching\"", "\"back\"",    "\"watchers\"", "\\u"};
constexpr std::array<std::string_view, 11> kLongWords{"\"catchup\"", "\"record\"", "\"joined\"", "\"peer\"",
                                                      "\"full\"",    "\"left\"",   "\"away\"",   "\"watching\"",
                                                      "\"back\"",    "\"watchers\"", "\\u"};

template <std::size_t N>
bool mentions(std::string_view text, const std::array<std::string_view, N>& words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool is_notice(std::string_view kind) {
  for (auto n : kNotices)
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

// Whether any "k" of the object is a notice: a page reading the text takes the last of
// repeated names, so every one counts.
bool names_notice(const rapidjson::Value& object) {
  for (const auto& m : object.GetObject())
    if (view(m.name) == "k" && m.value.IsString() && is_notice(view(m.value))) return true;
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
  return r;
}

Recognised record(const rapidjson::Value& doc) {
  const rapidjson::Value* w = member(doc, "w");
  Recognised r = only(Kind::record);
  if (w && w->IsUint64()) r.watcher = w->GetUint64();
  return r;
}

// A parsed object by its kind; `control` is false for a long text, which can only be a
// notice, a "catchup", a "record" or an ordinary text.
Recognised by_kind(const rapidjson::Value& doc, bool control) {
  if (names_notice(doc)) return only(Kind::notice);
  const rapidjson::Value* k = member(doc, "k");
  if (!k || !k->IsString()) return {};
  std::string_view kind = view(*k);
  if (kind == "catchup") return only(Kind::catchup);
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
  bool control = text.size() <= kMaxControlText;
  if (!starts_object(text)) return {};
  if (control ? !mentions(text, kShortWords) : !mentions(text, kLongWords)) return {};
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  // An object the parser cannot read but a browser might (a lone surrogate escape) is
  // treated as a notice.
  if (doc.HasParseError())
    return only(doc.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid ? Kind::notice : Kind::other);
  if (!doc.IsObject()) return {};
  return by_kind(doc, control);
}

}  // namespace relay
