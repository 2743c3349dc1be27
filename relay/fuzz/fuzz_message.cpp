// Any text a client sends goes through recognise(): it must never crash, hang or read past
// the text; what it calls a join or a watch must carry an acceptable room code (and a join's
// seat, when it has one, a token, and its seat count 2 to 4, and its ticket, when it has one,
// a ticket's shape with "at" and "seat"); a record's watchers are whole numbers above 0, each
// once; a text that is no object is unreadable; a long text is at most a notice, a catchup, a
// record, a chat line, a chat rule or a listing (within its bounds); only a chat line has a fault, and one without is at most
// kMaxChatText code points. The stamp of any object is taken off by the page's rule to give the text back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using relay::Kind;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  relay::Recognised r = relay::recognise(text);
  bool entry = r.kind == Kind::join || r.kind == Kind::watch;
  if (entry && !relay::valid_room_code(r.room)) std::abort();
  if (!entry && !r.room.empty()) std::abort();
  if (r.kind == Kind::join && !r.seat.empty() && !relay::valid_seat_token(r.seat)) std::abort();
  if (r.kind != Kind::join && !r.seat.empty()) std::abort();
  if (r.seats < relay::kFewestSeats || r.seats > relay::kMostSeats) std::abort();
  if (r.kind != Kind::join && r.seats != relay::kFewestSeats) std::abort();
  if (r.kind != Kind::record && !r.watchers.empty()) std::abort();
  for (std::size_t i = 0; i < r.watchers.size(); ++i)
    if (r.watchers[i] == 0 || (i > 0 && r.watchers[i - 1] >= r.watchers[i])) std::abort();
  if (r.watchers.size() > relay::kMostRecordWatchers) std::abort();
  if (!r.ticket.empty() && (r.kind != Kind::join || !relay::valid_seat_ticket(r.ticket) || r.at < 0 || r.seat.empty()))
    std::abort();
  if (r.stray_ticket && (r.kind != Kind::join || !r.ticket.empty())) std::abort();
  bool long_kind = r.kind == Kind::other || r.kind == Kind::forged || r.kind == Kind::unreadable ||
                   r.kind == Kind::catchup || r.kind == Kind::record || r.kind == Kind::chat ||
                   r.kind == Kind::chatrule || r.kind == Kind::listing || r.kind == Kind::bad_listing;
  if (size > relay::kMaxControlText && !long_kind) std::abort();
  if (r.kind != Kind::chat && r.chat_fault != relay::ChatFault::none) std::abort();
  if (r.kind != Kind::chatrule && !r.watchers_chat) std::abort();
  if (relay::code_points(text) > text.size()) std::abort();
  if (r.kind != Kind::join && r.open) std::abort();
  if (r.kind != Kind::listing && !(r.listing == relay::Listing{})) std::abort();
  if (r.kind == Kind::listing && (r.listing.turn < relay::kFewestTurnSeconds || r.listing.turn > relay::kMostTurnSeconds ||
                                  relay::code_points(r.listing.team) > relay::kMaxListedTeam))
    std::abort();
  relay::blank(text);  // any bytes at all, read without reading past them
  auto first = text.find_first_not_of(" \t\r\n");
  bool object = first != std::string_view::npos && text[first] == '{';
  if (!object && r.kind != Kind::unreadable) std::abort();
  if (object) {
    // What a page does: ^\{"sender":([0-9]),? off, "{" back on.
    int seat = static_cast<int>(size % 4);
    std::string out = relay::stamped(text, seat);
    std::string prefix = "{\"sender\":" + std::to_string(seat);
    if (!out.starts_with(prefix)) std::abort();
    std::string_view rest = std::string_view(out).substr(prefix.size());
    if (rest.starts_with(',')) rest.remove_prefix(1);
    std::string_view sent = text.substr(first + 1);
    sent.remove_prefix(std::min(sent.size(), sent.find_first_not_of(" \t\r\n")));
    if (rest != sent) std::abort();
  }
  return 0;
}
