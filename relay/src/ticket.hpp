// Seat tickets: what a server that shares a secret with the others signs for a player's seat,
// so that after a restart or a failover (where the tokens the old server knew are gone) the seat
// goes back to the player who held it and to nobody else who knows the room code.
//
// A ticket is HMAC-SHA256(secret, room + "\n" + seat in decimal + "\n" + token) written as 64
// lowercase hexadecimal characters. The secret never leaves this object: it is not logged,
// printed or copied anywhere else, and its memory is wiped when the object goes.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace relay {

// A ticket's length: SHA-256 in hexadecimal.
inline constexpr std::size_t kTicketLength = 64;
// The fewest bytes a secret file must hold, and the most it may.
inline constexpr std::size_t kFewestSecretBytes = 32, kMostSecretBytes = 4096;

class SeatTickets {
 public:
  explicit SeatTickets(std::string secret);
  ~SeatTickets();
  SeatTickets(const SeatTickets&) = delete;
  SeatTickets& operator=(const SeatTickets&) = delete;

  // Reads the secret from the file (all of its bytes, a final newline included). Throws
  // std::runtime_error naming the file, never its contents, when it cannot be read or holds
  // fewer than kFewestSecretBytes or more than kMostSecretBytes.
  static std::unique_ptr<const SeatTickets> from_file(const std::string& path);

  std::string sign(std::string_view room, int seat, std::string_view token) const;
  // In time that does not depend on where a wrong ticket differs.
  bool verify(std::string_view room, int seat, std::string_view token, std::string_view ticket) const;

 private:
  std::string secret_;
};

}  // namespace relay
