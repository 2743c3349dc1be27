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
// Chat lines may be long once escaped (up to twelve bytes a code point), so "chat" is read at
// any length, and with it the host's rule and the watcher stamp no member may write.
constexpr std::array<std::string_view, 6> kAlwaysRead{"record", "sender", "watcher", "chat", "chatrule", "listing"};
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
  if (const rapidjson::Value* open = member(doc, "open")) {
    if (!open->IsBool()) return only(Kind::bad_join);
    r.open = open->GetBool();
  }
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

bool valid_emote(std::string_view name) {
  if (name.empty() || name.size() > kMaxEmote) return false;
  for (char c : name)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// A chat line: its text and emote, and nothing else; what is wrong with it, if anything.
Recognised chat(const rapidjson::Value& doc) {
  Recognised r = only(Kind::chat);
  const rapidjson::Value *text = nullptr, *emote = nullptr;
  for (const auto& m : doc.GetObject()) {
    std::string_view name = view(m.name);
    if (name == "text") text = &m.value;
    else if (name == "emote") emote = &m.value;
    else if (name != "k") r.chat_fault = ChatFault::unreadable;
  }
  if (r.chat_fault != ChatFault::none) return r;
  bool emote_ok = emote && emote->IsString() && valid_emote(view(*emote));
  if ((emote && !emote_ok) || (!text && !emote) || (text && !text->IsString())) {
    r.chat_fault = ChatFault::unreadable;
  } else if (text && code_points(view(*text)) > kMaxChatText) {
    r.chat_fault = ChatFault::long_text;
  } else if (!emote && blank(view(*text))) {
    r.chat_fault = ChatFault::unreadable;
  }
  return r;
}

// The host's rule for watchers' chat: {"k":"chatrule","watchers":BOOL} and nothing else.
Recognised chatrule(const rapidjson::Value& doc) {
  const rapidjson::Value* watchers = member(doc, "watchers");
  if (!watchers || !watchers->IsBool() || doc.MemberCount() != 2) return only(Kind::unreadable);
  Recognised r = only(Kind::chatrule);
  r.watchers_chat = watchers->GetBool();
  return r;
}

bool listed_style(std::string_view style) {
  if (style.empty() || style.size() > kMaxListedStyle) return false;
  for (char c : style)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// An open room's listing, exactly as the page writes it.
Recognised listing(const rapidjson::Value& doc) {
  const rapidjson::Value *team = member(doc, "team"), *style = member(doc, "style"), *turn = member(doc, "turn"),
                         *phase = member(doc, "phase");
  bool ok = doc.MemberCount() == 5 && team && team->IsString() && code_points(view(*team)) <= kMaxListedTeam &&
            style && style->IsString() && listed_style(view(*style)) && turn && turn->IsInt() &&
            turn->GetInt() >= kFewestTurnSeconds && turn->GetInt() <= kMostTurnSeconds && phase && phase->IsString() &&
            (view(*phase) == "lobby" || view(*phase) == "battle");
  if (!ok) return only(Kind::bad_listing);
  Recognised r = only(Kind::listing);
  r.listing = Listing{std::string(view(*team)), std::string(view(*style)), turn->GetInt(), view(*phase) == "battle"};
  return r;
}

// A parsed object by its kind; `control` is false for a long text, which can only be a
// notice, a "catchup", a "record" or an ordinary text.
Recognised by_kind(const rapidjson::Value& doc, bool control) {
  // The stamp is the relay's alone: a text that names its own "sender" would pass for another seat's.
  if (names_notice(doc) || member(doc, "sender") || member(doc, "watcher")) return only(Kind::forged);
  const rapidjson::Value* k = member(doc, "k");
  if (!k || !k->IsString()) return {};
  std::string_view kind = view(*k);
  if (kind == kCatchupNotice) return only(Kind::catchup);
  if (kind == "record") return record(doc);
  if (kind == "chat") return chat(doc);
  if (kind == "chatrule") return chatrule(doc);
  if (kind == "listing") return listing(doc);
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

namespace {

// {"NAME":NUMBER, in front of the text's own members.
std::string stamp(std::string_view text, std::string_view name, std::uint64_t number) {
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
  out.append("{\"").append(name).append("\":").append(std::to_string(number));
  if (!rest.starts_with('}')) out.push_back(',');
  out.append(rest);
  return out;
}

// The next code point of valid UTF-8 at `at` (moved past it); a byte that starts no valid
// sequence is read as itself, so a text that is not UTF-8 is never blank.
char32_t next_code_point(std::string_view s, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  std::size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
  if (extra == 4 || at + extra >= s.size()) return ++at, char32_t(0xFFFD);
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return ++at, char32_t(0xFFFD);
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  at += extra + 1;
  return cp;
}

// White space and line terminators as JavaScript's trim() removes them.
bool js_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string stamped(std::string_view text, int seat) { return stamp(text, "sender", static_cast<std::uint64_t>(seat)); }

std::string watcher_stamped(std::string_view text, std::uint64_t watcher) { return stamp(text, "watcher", watcher); }

std::size_t code_points(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool blank(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();)
    if (!js_space(next_code_point(utf8, at))) return false;
  return true;
}

}  // namespace relay
