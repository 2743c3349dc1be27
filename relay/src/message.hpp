// What the relay reads in a client's text: a "join" or "watch" with its room code, a "ping",
// a "bye", a watcher's "catchup", a player's "record" with the watcher it is for, or anything
// else, which it forwards without looking further.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace relay {

// A join or ping is a short object; longer texts are parsed only when they could be a notice,
// a "catchup" or a "record".
inline constexpr std::size_t kMaxControlText = 256;
// Room codes: 1 to 16 characters from A-Z, a-z, 0-9, "-" and "_", compared exactly.
// The page sends four capital letters.
inline constexpr std::size_t kMaxRoomCode = 16;
// A seat token: 32 lowercase hexadecimal characters (128 random bits the page keeps).
inline constexpr std::size_t kSeatTokenLength = 32;
// A room has 2 to 4 player seats, chosen by the join that opens them; 2 when it names none.
inline constexpr int kFewestSeats = 2, kMostSeats = 4;

// bad_join: a "join" or "watch" without a usable room code, or a "join" whose "seat" is not a
// token, whose "seats" is not a whole number from kFewestSeats to kMostSeats, or whose "at" is
// not a seat number below kMostSeats. notice: a
// client's text whose kind is one of the server's own ("joined", "peer", "full", "left",
// "watching", "away", "back", "watchers"); the relay drops it.
enum class Kind { other, join, watch, bad_join, ping, bye, catchup, record, notice };

struct Recognised {
  Kind kind = Kind::other;
  std::string room;            // join and watch only
  std::string seat;            // join only; empty when the join names no seat
  int seats = kFewestSeats;    // join only: the player seats it asks for when it opens the room's seats
  int at = -1;                 // join only: the one seat it will take (a match under way); -1: any free seat
  std::uint64_t watcher = 0;   // record only: its "w"; 0 when missing or not a whole number above 0
};

bool valid_room_code(std::string_view code);
bool valid_seat_token(std::string_view token);

// Pure and never throws. Short texts (at most kMaxControlText bytes) that mention a known kind
// are parsed; a longer text is parsed only when it could be a notice, a "catchup" or a
// "record" (it contains one of those kinds in quotes, or a \u escape), so engine texts pass
// after a scan. A long "join", "watch", "ping" or "bye" is an ordinary text.
Recognised recognise(std::string_view text);

}  // namespace relay
