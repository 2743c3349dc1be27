// What the relay reads in a client's text: a "join" with its room code, a "ping", or
// anything else, which it forwards without looking further.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// A join or ping is a short object; longer texts are never parsed.
inline constexpr std::size_t kMaxControlText = 256;
// Room codes: 1 to 16 characters from A-Z, a-z, 0-9, "-" and "_", compared exactly.
// The page sends four capital letters.
inline constexpr std::size_t kMaxRoomCode = 16;

// notice: a client's text whose kind is one of the server's own ("joined", "peer", "full",
// "left"); the relay drops it.
enum class Kind { other, join, bad_join, ping, notice };

struct Recognised {
  Kind kind = Kind::other;
  std::string room;  // set for Kind::join only
};

bool valid_room_code(std::string_view code);

// Pure and never throws. Short texts (at most kMaxControlText bytes) that mention a known word
// are parsed; a longer text is parsed only when it could name a notice (it contains one of
// the notice words or a \u escape), so engine texts pass after a scan.
Recognised recognise(std::string_view text);

}  // namespace relay
