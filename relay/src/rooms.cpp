#include "rooms.hpp"

#include <algorithm>
#include <functional>

#include "notices.hpp"

namespace relay {
namespace {

Text text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

using SeatTexts = std::array<Text, kMostSeats>;

// The start of a notice of that kind ({"k":"KIND"), for the members that follow to be appended.
std::string notice_start(std::string_view kind) { return R"({"k":")" + std::string(kind) + '"'; }

// A notice that names the seat it is about, one text per seat: `head` is the notice without
// its closing brace.
SeatTexts seat_texts(const std::string& head) {
  SeatTexts texts;
  for (int i = 0; i < kMostSeats; ++i) texts[i] = text(head + R"(,"seat":)" + std::to_string(i) + "}");
  return texts;
}

const Text& full_text() {
  static const Text t = text(notice_start(relay_notice("full")) + "}");
  return t;
}
const Text& peer_text(int seat) {
  static const SeatTexts t = seat_texts(notice_start(relay_notice("peer")));
  return t[seat];
}
const Text& left_text(int seat) {
  static const SeatTexts t = seat_texts(notice_start(relay_notice("left")));
  return t[seat];
}
const Text& back_text(int seat) {
  static const SeatTexts t = seat_texts(notice_start(relay_notice("back")));
  return t[seat];
}
Text watching_text(std::size_t players, std::size_t watchers, int seats, const std::string& here) {
  return text(notice_start(relay_notice("watching")) + R"(,"n":)" + std::to_string(players) + R"(,"w":)" +
              std::to_string(watchers) + R"(,"seats":)" + std::to_string(seats) + R"(,"here":)" + here + "}");
}
Text watchers_text(std::size_t watchers) {
  return text(notice_start(relay_notice("watchers")) + R"(,"w":)" + std::to_string(watchers) + "}");
}
Text catchup_text(std::uint64_t watcher) {
  return text(notice_start(relay_notice("catchup")) + R"(,"w":)" + std::to_string(watcher) + "}");
}

const Text& chat_refused_text(ChatRefusal why) {
  static const auto texts = [] {
    std::array<Text, static_cast<std::size_t>(ChatRefusal::count)> t;
    for (std::size_t i = 0; i < t.size(); ++i)
      t[i] = text(notice_start(relay_notice("chatrefused")) + R"(,"why":")" +
                  std::string(chat_refusal_name(static_cast<ChatRefusal>(i))) + "\"}");
    return t;
  }();
  return texts[static_cast<std::size_t>(why)];
}

// Tokens are compared in time that does not depend on where they differ.
bool same_token(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string_view chat_refusal_name(ChatRefusal why) {
  static constexpr std::array<std::string_view, static_cast<std::size_t>(ChatRefusal::count)> names{
      "rate", "long", "off", "unreadable"};
  return names[static_cast<std::size_t>(why)];
}

Rooms::Rooms(RoomLimits limits, Timers& timers, const SeatTickets* tickets)
    : limits_(limits),
      timers_(timers),
      tickets_(tickets),
      away_texts_(
          seat_texts(notice_start(relay_notice("away")) + R"(,"grace":)" + std::to_string(limits.grace.count()))) {
  wall_ms = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
}

Rooms::Room* Rooms::find(const std::string& room) {
  auto it = rooms_.find(room);
  return it == rooms_.end() ? nullptr : &it->second;
}

Rooms::Room* Rooms::open(const std::string& room, JoinResult& refused) {
  if (Room* r = find(room)) return r;
  if (rooms_.size() >= limits_.max_rooms) {
    refused = JoinResult::no_capacity;
    return nullptr;
  }
  return &rooms_[room];
}

std::size_t Rooms::players(const Room& r) {
  return static_cast<std::size_t>(std::count_if(r.seats.begin(), r.seats.end(), [](const Seat& s) { return s.taken; }));
}

int Rooms::seat_count(const Room& r) { return players(r) ? r.size : 0; }

std::string Rooms::here(const Room& r) {
  std::string list = "[";
  for (int i = 0; i < kMostSeats; ++i)
    if (r.seats[i].member) {
      if (list.size() > 1) list.push_back(',');
      list += std::to_string(i);
    }
  return list + "]";
}

// The answer to a join: the players (held seats too) and watchers, the seat and the count, the
// seats whose player is connected (the joiner's own among them). A seat taken with a token is
// held for the grace after a drop; its answer says for how long, so the page knows when trying
// again is no use, and carries the seat's ticket where the servers share a secret. A seat
// without a token is never held.
Text Rooms::joined(const Room& r, const std::string& room, int seat, bool back, bool open) const {
  const std::string& token = r.seats[seat].token;
  std::string t = notice_start(relay_notice("joined")) + R"(,"n":)" + std::to_string(players(r)) + R"(,"w":)" +
                  std::to_string(r.watchers.size()) + R"(,"seat":)" + std::to_string(seat) + R"(,"seats":)" +
                  std::to_string(r.size) + R"(,"here":)" + here(r);
  if (back) t += R"(,"back":true)";
  if (open) t += r.open ? R"(,"listed":true)" : R"(,"listed":false)";
  if (!token.empty()) t += R"(,"grace":)" + std::to_string(limits_.grace.count());
  if (!token.empty() && tickets_) t += R"(,"ticket":")" + tickets_->sign(room, seat, token) + "\"";
  return text(t + "}");
}

void Rooms::unhold(Seat& s) {
  if (!s.away) return;
  timers_.cancel(s.timer);
  s.away = s.timer = 0;
  --away_;
  auto it = held_.find(s.address);
  if (it != held_.end() && --it->second == 0) held_.erase(it);
}

void Rooms::tell_others(const Room& r, const Member* except, const Text& t, Outbox& out) const {
  for (const Seat& s : r.seats)
    if (s.member && s.member != except) out.emplace_back(s.member, t);
  for (const Watcher& w : r.watchers)
    if (w.member != except) out.emplace_back(w.member, t);
}

void Rooms::send(Outbox& out) {
  for (auto& [member, t] : out) member->deliver(t);
}

Rooms::JoinResult Rooms::join(Member& who, const std::string& room, const std::string& token, int seats, int at,
                              const std::string& ticket, bool open_asked) {
  if (places_.count(&who)) return JoinResult::full;  // the caller ignores a second join; be safe anyway
  JoinResult refused = JoinResult::full;
  Room* r = open(room, refused);
  if (!r) return refused;
  // The join that finds no seat taken or held opens the seats (kept within the seat array).
  if (players(*r) == 0) r->size = std::clamp(seats, kFewestSeats, kMostSeats);
  // Without a secret there are no tickets: one shown means nothing and is not counted.
  bool proven = false;
  if (tickets_ && !ticket.empty()) {
    proven = at >= 0 && at < kMostSeats && tickets_->verify(room, at, token, ticket);
    if (!proven) ++tickets_refused_;
  }
  // A room opened again with fewer seats than the ticket's match had (a stranger came first
  // after a restart) still has the seat the ticket proves.
  if (proven && at >= r->size) r->size = std::min(kMostSeats, std::max(at + 1, seats));
  Outbox out;
  JoinResult result = JoinResult::full;
  for (int i = 0; i < r->size && result == JoinResult::full; ++i)
    if (r->seats[i].taken && same_token(r->seats[i].token, token)) {
      reclaim(*r, room, i, who, proven && i == at, out, open_asked);
      result = JoinResult::reclaimed;
    }
  if (result == JoinResult::full && proven) {
    Seat& s = r->seats[at];
    if (!s.taken) {
      take(*r, room, at, who, token, true, out, open_asked);
      result = JoinResult::joined;
    } else if (!s.proven) {
      // Someone else took (or holds) the seat without a ticket: it is the ticket's now.
      if (s.member) out.emplace_back(s.member, full_text());
      s.token = token;
      reclaim(*r, room, at, who, true, out, open_asked);
      ++seats_claimed_;
      result = JoinResult::reclaimed;
    }
  }
  // A page whose match is under way takes its own seat back after a restart or a move to
  // another server, or none: any other would give it another team's place.
  for (int i = 0; i < r->size && result == JoinResult::full; ++i)
    if (!r->seats[i].taken && (at < 0 || at == i)) {
      take(*r, room, i, who, token, false, out, open_asked);
      result = JoinResult::joined;
    }
  if (result == JoinResult::full) out.emplace_back(&who, full_text());
  send(out);
  // A "full" for a code nobody uses leaves no empty room behind.
  if (result == JoinResult::full) forget_if_empty(room);
  else relist(room);
  return result;
}

void Rooms::take(Room& r, const std::string& room, int seat, Member& who, const std::string& token, bool proven,
                 Outbox& out, bool open) {
  if (open && seat == 0 && players(r) == 0 && !r.open) {
    std::size_t& listed = open_per_address_[who.address()];
    if (listed < limits_.max_open_per_address) {
      ++listed;
      r.open = true;
      r.open_address = who.address();
      r.opened_ms = wall_ms ? wall_ms() : 0;
      r.open_seq = next_open_++;
    } else {
      ++open_refused_;
    }
    if (listed == 0) open_per_address_.erase(who.address());
  }
  Seat& s = r.seats[seat];
  s = Seat{};
  s.token = token;
  s.member = &who;
  s.taken = true;
  s.proven = proven;
  s.address = who.address();
  places_[&who] = Place{room, seat, 0, {}};
  out.emplace_back(&who, joined(r, room, seat, false, open));
  // The first player has nobody to tell; every later one is news to the others.
  if (players(r) >= 2) tell_others(r, &who, peer_text(seat), out);
}

// The others hear "back" whether or not they had heard "away": after a reclaim of a seat whose
// old connection was still open, the other page may have missed texts all the same (they went
// to the old connection), and "back" is its cue to exchange them again.
void Rooms::reclaim(Room& r, const std::string& room, int seat, Member& who, bool proven, Outbox& out, bool open) {
  Seat& s = r.seats[seat];
  Member* old = s.member;
  unhold(s);
  if (old) places_.erase(old);
  s.member = &who;
  s.address = who.address();
  s.proven = s.proven || proven;
  places_[&who] = Place{room, seat, 0, {}};
  out.emplace_back(&who, joined(r, room, seat, true, open));
  tell_others(r, &who, back_text(seat), out);
  if (old) old->replaced();
}

Rooms::JoinResult Rooms::watch(Member& who, const std::string& room) {
  if (places_.count(&who)) return JoinResult::full;
  Room* existing = find(room);
  if (existing ? existing->watchers.size() >= limits_.max_watchers : limits_.max_watchers == 0) {
    who.deliver(full_text());
    return JoinResult::full;
  }
  JoinResult refused = JoinResult::full;
  Room* r = open(room, refused);
  if (!r) return refused;
  std::uint64_t id = r->next_watcher++;
  r->watchers.push_back(Watcher{id, &who});
  ++watchers_;
  places_[&who] = Place{room, -1, id, {}};
  Outbox out;
  out.emplace_back(&who, watching_text(players(*r), r->watchers.size(), seat_count(*r), here(*r)));
  tell_others(*r, &who, watchers_text(r->watchers.size()), out);
  send(out);
  return JoinResult::joined;
}

void Rooms::leave(Member& who, Leave how) {
  auto place = places_.find(&who);
  if (place == places_.end()) return;
  Place p = std::move(place->second);
  places_.erase(place);
  Room* r = find(p.room);
  if (!r) return;
  Outbox out;
  if (p.seat >= 0) {
    vacate(*r, p.room, p.seat, how, out);
  } else {
    std::erase_if(r->watchers, [&](const Watcher& w) { return w.member == &who; });
    --watchers_;
    tell_others(*r, &who, watchers_text(r->watchers.size()), out);
  }
  forget_if_empty(p.room);
  send(out);
  relist(p.room);
}

// A drop holds a seat that has a token; everything else frees it, and so does a drop from an
// address that has max_held_per_address seats held already (else a few addresses could pin
// rooms without end by joining and dropping).
void Rooms::vacate(Room& r, const std::string& room, int seat, Leave how, Outbox& out) {
  Seat& s = r.seats[seat];
  s.member = nullptr;
  bool hold = how == Leave::drop && !s.token.empty();
  std::size_t& held = held_[s.address];
  if (hold && held >= limits_.max_held_per_address) {
    hold = false;
    ++holds_refused_;
  }
  if (!hold) {
    if (held == 0) held_.erase(s.address);
    s = Seat{};
    tell_others(r, nullptr, left_text(seat), out);
    return;
  }
  ++held;
  s.away = next_away_++;
  ++away_;
  s.timer = timers_.start(limits_.grace, [this, room, seat, away = s.away] { expire(room, seat, away); });
  tell_others(r, nullptr, away_texts_[seat], out);
}

void Rooms::expire(const std::string& room, int seat, std::uint64_t away) {
  Room* r = find(room);
  if (!r || r->seats[seat].away != away || r->seats[seat].member) return;
  unhold(r->seats[seat]);
  r->seats[seat] = Seat{};
  Outbox out;
  tell_others(*r, nullptr, left_text(seat), out);
  forget_if_empty(room);
  send(out);
  relist(room);
}

void Rooms::forget_if_empty(const std::string& room) {
  Room* r = find(room);
  if (!r || players(*r) != 0 || !r->watchers.empty()) return;
  bool was_listed = r->open && r->listing;
  if (r->open) {
    auto it = open_per_address_.find(r->open_address);
    if (it != open_per_address_.end() && --it->second == 0) open_per_address_.erase(it);
    listed_.erase({r->opened_ms, r->open_seq, room});
  }
  rooms_.erase(room);
  if (was_listed && on_list_change) on_list_change(room, nullptr);
}

ListedRoom Rooms::entry(const std::string& code, const Room& r) const {
  return ListedRoom{code, *r.listing, static_cast<int>(players(r)), r.size, r.opened_ms};
}

void Rooms::relist(const std::string& room) {
  const Room* r = find(room);
  if (!r || !r->open || !r->listing || !on_list_change) return;
  ListedRoom e = entry(room, *r);
  on_list_change(room, &e);
}

Rooms::ListingResult Rooms::listing(const Member& who, const Listing& listing) {
  auto place = places_.find(&who);
  if (place == places_.end()) return ListingResult::no_room;
  Room* r = find(place->second.room);
  if (!r) return ListingResult::no_room;
  if (place->second.seat != 0) return ListingResult::not_host;
  if (!r->open) return ListingResult::not_open;
  if (!r->listing) listed_.emplace(r->opened_ms, r->open_seq, place->second.room);
  bool changed = r->listing != listing;
  r->listing = listing;
  if (changed) relist(place->second.room);
  return ListingResult::listed;
}

std::vector<ListedRoom> Rooms::listed(std::size_t first, std::size_t count) const {
  std::vector<ListedRoom> page;
  if (first >= listed_.size()) return page;
  auto it = listed_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(first));
  for (; it != listed_.end() && page.size() < count; ++it) {
    const std::string& code = std::get<2>(*it);
    auto r = rooms_.find(code);
    if (r != rooms_.end()) page.push_back(entry(code, r->second));
  }
  return page;
}

Rooms::Role Rooms::role(const Member& who) const {
  auto place = places_.find(&who);
  if (place == places_.end()) return Role::none;
  return place->second.seat >= 0 ? Role::player : Role::watcher;
}

void Rooms::forward(const Member& player, std::string_view text) {
  auto place = places_.find(&player);
  if (place == places_.end() || place->second.seat < 0) return;
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return;
  Outbox out;
  tell_others(it->second, &player, relay::text(stamped(text, place->second.seat)), out);
  send(out);
}

// Each catch-up costs every player a whole record packed and sent: a watcher asks now and then,
// and a room full of watchers costs its players a bounded number of records however they ask.
bool Rooms::catchup(const Member& watcher, Clock::time_point now) {
  auto place = places_.find(&watcher);
  if (place == places_.end() || place->second.seat >= 0) return false;
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return false;
  Room& r = it->second;
  auto w = std::find_if(r.watchers.begin(), r.watchers.end(), [&](const Watcher& x) { return x.member == &watcher; });
  if (w == r.watchers.end()) return false;
  if (w->asked && now - w->last_catchup < limits_.catchup_every) return false;
  while (!r.catchups.empty() && now - r.catchups.front() >= limits_.catchup_every) r.catchups.pop_front();
  if (r.catchups.size() >= limits_.catchups_per_room) return false;
  w->asked = true;
  w->last_catchup = now;
  r.catchups.push_back(now);
  Text t = catchup_text(place->second.watcher);
  Outbox out;
  for (const Seat& s : r.seats)
    if (s.member) out.emplace_back(s.member, t);
  send(out);
  return true;
}

std::size_t Rooms::record(const Member& player, const std::vector<std::uint64_t>& named, std::string_view text) {
  // Each watcher once, however often the record names it (recognise() gives them so already).
  std::vector<std::uint64_t> sorted;
  bool once = std::adjacent_find(named.begin(), named.end(), std::greater_equal<>()) == named.end();
  if (!once) {
    sorted = named;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  const std::vector<std::uint64_t>& watchers = once ? named : sorted;
  auto place = places_.find(&player);
  if (place == places_.end() || place->second.seat < 0) return watchers.size();
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return watchers.size();
  Outbox out;
  Text t;
  for (const Watcher& w : it->second.watchers)
    if (std::binary_search(watchers.begin(), watchers.end(), w.id)) {
      if (!t) t = relay::text(stamped(text, place->second.seat));
      out.emplace_back(w.member, t);
    }
  std::size_t missing = watchers.size() - out.size();
  send(out);
  return missing;
}

bool Rooms::chat(Member& who, ChatFault fault, std::string_view text, Clock::time_point now) {
  auto place = places_.find(&who);
  if (place == places_.end()) return false;
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return false;
  Room& r = it->second;
  Place& p = place->second;
  bool watcher = p.seat < 0;
  auto refuse = [&](ChatRefusal why) {
    ++chats_refused_[static_cast<std::size_t>(why)];
    who.deliver(chat_refused_text(why));
    return false;
  };
  if (fault == ChatFault::unreadable) return refuse(ChatRefusal::unreadable);
  if (fault == ChatFault::long_text) return refuse(ChatRefusal::long_text);
  if (watcher && !r.watchers_chat) return refuse(ChatRefusal::off);
  if (!p.chat) p.chat.emplace(limits_.chat_per_second, limits_.chat_burst, now);
  if (!p.chat->take(now)) return refuse(ChatRefusal::rate);
  ++chats_;
  Outbox out;
  if (watcher) {
    Text t = relay::text(watcher_stamped(text, p.watcher));
    for (const Watcher& w : r.watchers)
      if (w.member != &who) out.emplace_back(w.member, t);
  } else {
    tell_others(r, &who, relay::text(stamped(text, p.seat)), out);
  }
  send(out);
  return true;
}

Rooms::RuleResult Rooms::chatrule(const Member& who, bool watchers_chat, std::string_view text) {
  auto place = places_.find(&who);
  if (place == places_.end()) return RuleResult::no_room;
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return RuleResult::no_room;
  if (place->second.seat != 0) return RuleResult::not_host;
  it->second.watchers_chat = watchers_chat;
  Outbox out;
  tell_others(it->second, &who, relay::text(stamped(text, 0)), out);
  send(out);
  return RuleResult::applied;
}

std::vector<Member*> Rooms::others(const Member& who) const {
  std::vector<Member*> found;
  auto place = places_.find(&who);
  if (place == places_.end() || place->second.seat < 0) return found;
  auto it = rooms_.find(place->second.room);
  if (it == rooms_.end()) return found;
  for (const Seat& s : it->second.seats)
    if (s.member && s.member != &who) found.push_back(s.member);
  return found;
}

}  // namespace relay
