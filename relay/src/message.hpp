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

enum class Kind { other, join, bad_join, ping };

struct Recognised {
  Kind kind = Kind::other;
  std::string room;  // set for Kind::join only
};

bool valid_room_code(std::string_view code);

// Pure and bounded: reads at most kMaxControlText bytes of JSON, never throws.
Recognised recognise(std::string_view text);

}  // namespace relay
