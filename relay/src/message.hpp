// What the relay reads in a client's text: a "join" or "watch" with its room code, a "ping",
// a "bye", a watcher's "catchup", a player's "record" with the watchers it is for, a member's
// "chat", the host's "chatrule" and "listing", or anything else, which it forwards without looking
// further; and the stamps that name the seat (or the watcher) a text came from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// A join or ping is a short object; longer texts are parsed only when they could be a notice,
// a "catchup" or a "record", or name a "sender".
inline constexpr std::size_t kMaxControlText = 256;
// Room codes: 1 to 16 characters from A-Z, a-z, 0-9, "-" and "_", compared exactly.
// The page sends four capital letters.
inline constexpr std::size_t kMaxRoomCode = 16;
// A seat token: 32 lowercase hexadecimal characters (128 random bits the page keeps).
inline constexpr std::size_t kSeatTokenLength = 32;
// A room has 2 to 4 player seats, chosen by the join that opens them; 2 when it names none.
inline constexpr int kFewestSeats = 2, kMostSeats = 4;
// A seat ticket: 64 lowercase hexadecimal characters (see ticket.hpp).
inline constexpr std::size_t kSeatTicketLength = 64;
// The most watchers one record may name (the most --max-watchers allows).
inline constexpr std::size_t kMostRecordWatchers = 100000;
// A chat line: at most this many code points of its decoded text; an emote is 1 to
// kMaxEmote letters a-z (the page keeps the list of them).
inline constexpr std::size_t kMaxChatText = 200;
inline constexpr std::size_t kMaxEmote = 16;
// An open room's listing: the host's team name (code points), the style's name ([a-z-]) and
// the turn time in seconds.
inline constexpr std::size_t kMaxListedTeam = 20, kMaxListedStyle = 16;
inline constexpr int kFewestTurnSeconds = 5, kMostTurnSeconds = 120;

// bad_join: a "join" or "watch" without a usable room code, or a "join" whose "seat" is not a
// token, whose "seats" is not a whole number from kFewestSeats to kMostSeats, or whose "at" is
// not a seat number below kMostSeats.
// forged: a client's text that would pass for the relay's word: its kind is one of the notices
// only the relay sends (kRelayOnlyNotices in notices.hpp), it names a "sender" or a "watcher" of
// its own, or it holds a lone surrogate escape the parser refuses but a browser reads. The relay
// drops it.
// chat: {"k":"chat"} with "text" and/or "emote" and nothing else; `chat_fault` says what is
// wrong with it as sent, if anything (the relay refuses it to the sender).
// chatrule: {"k":"chatrule","watchers":true|false} and nothing else (one of another shape is
// unreadable).
// listing: {"k":"listing","team":..,"style":..,"turn":..,"phase":"lobby"|"battle"} and nothing
// else, within the bounds above; bad_listing: a "listing" of any other shape (dropped, counted).
// unreadable: a text the relay cannot judge as a page would read it: not a JSON object at all,
// or one it parses (because it mentions a kind) that the parser refuses (a number such as 1e400,
// which a browser reads as Infinity) or that repeats a member name in any object (a browser
// keeps the last, the relay would judge by another). The relay drops it.
enum class Kind {
  other, join, watch, bad_join, ping, bye, catchup, record, chat, chatrule, listing, bad_listing, forged, unreadable
};

// long_text: more than kMaxChatText code points. unreadable: another member besides k, text and
// emote, a text that is not a string, an emote that is not one, or neither a text that is more
// than white space (as JavaScript's trim() sees it) nor an emote.
enum class ChatFault { none, long_text, unreadable };

// What an open room's host says of it, for the list of open rooms.
struct Listing {
  std::string team;
  std::string style;
  int turn = 0;
  bool battle = false;  // "phase": "battle", else "lobby"
  bool operator==(const Listing&) const = default;
};

struct Recognised {
  Kind kind = Kind::other;
  std::string room;          // join and watch only
  std::string seat;          // join only; empty when the join names no seat
  int seats = kFewestSeats;  // join only: the player seats it asks for when it opens the room's seats
  int at = -1;               // join only: the one seat it will take (a match under way); -1: any free seat
  // join only: its seat ticket, when it has one of the right shape together with "at" and "seat".
  std::string ticket;
  // join only: it has a "ticket" that is not usable (another shape, or without "at" or "seat").
  bool stray_ticket = false;
  // join only: "open":true, the host asks for its new room to be listed.
  bool open = false;
  // record only: the watchers its "w" names (one number, or an array of them), sorted, each
  // once; empty when "w" is missing or anything but whole numbers above 0.
  std::vector<std::uint64_t> watchers;
  ChatFault chat_fault = ChatFault::none;  // chat only
  bool watchers_chat = true;               // chatrule only: whether watchers may chat
  Listing listing;                         // listing only
};

bool valid_room_code(std::string_view code);
bool valid_seat_token(std::string_view token);
bool valid_seat_ticket(std::string_view ticket);

// Pure and never throws. A text whose first character after white space is not "{" is
// unreadable without more ado. Short texts (at most kMaxControlText bytes) that mention a known
// kind or "sender" are parsed; a longer text is parsed only when it could be a notice, a
// "catchup", a "record" or name a "sender" (it contains one of those words in quotes, or a \u
// escape), so engine texts pass after a scan. A long "join", "watch", "ping" or "bye" is an
// ordinary text.
Recognised recognise(std::string_view text);

// A player's text as the relay hands it on: {"sender":SEAT, then the text after its opening
// brace (white space before the brace and right after it left out); an empty object gives
// {"sender":SEAT} and whatever followed its closing brace. A page takes the stamp off with
// ^\{"sender":([0-9]),? and puts the brace back, which gives the text as it was sent (less that
// white space).
std::string stamped(std::string_view text, int seat);
// A watcher's text as the relay hands it on, stamped the same way: {"watcher":ID, then the rest.
std::string watcher_stamped(std::string_view text, std::uint64_t watcher);

// How many Unicode code points the UTF-8 text holds (each lead byte counts one).
std::size_t code_points(std::string_view utf8);
// Whether the UTF-8 text is empty once trimmed as JavaScript's String.prototype.trim() does
// (white space and line terminators).
bool blank(std::string_view utf8);

}  // namespace relay
