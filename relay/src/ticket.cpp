#include "ticket.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace relay {

SeatTickets::SeatTickets(std::string secret) : secret_(std::move(secret)) {}

SeatTickets::~SeatTickets() { OPENSSL_cleanse(secret_.data(), secret_.size()); }

std::unique_ptr<const SeatTickets> SeatTickets::from_file(const std::string& path) {
  auto fail = [&](const std::string& why) { return std::runtime_error("the seat secret file " + path + " " + why); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw fail(std::string("cannot be read: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw fail("is not a regular file");
  }
  // One byte more than a secret may have tells a file that is too long.
  std::string secret(kMostSecretBytes + 1, '\0');
  std::size_t got = 0;
  while (got < secret.size()) {
    ssize_t n = ::read(fd, secret.data() + got, secret.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      OPENSSL_cleanse(secret.data(), secret.size());
      throw fail(std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < kFewestSecretBytes || got > kMostSecretBytes) {
    OPENSSL_cleanse(secret.data(), secret.size());
    throw fail("must hold " + std::to_string(kFewestSecretBytes) + " to " + std::to_string(kMostSecretBytes) +
               " bytes");
  }
  std::string key(secret.data(), got);
  OPENSSL_cleanse(secret.data(), secret.size());
  return std::unique_ptr<const SeatTickets>(new SeatTickets(std::move(key)));
}

std::string SeatTickets::sign(std::string_view room, int seat, std::string_view token) const {
  std::string message;
  message.reserve(room.size() + token.size() + 8);
  message.append(room).append("\n").append(std::to_string(seat)).append("\n").append(token);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length) ||
      length * 2 != kTicketLength)
    return {};  // no ticket: nothing can verify against it
  static constexpr char kHex[] = "0123456789abcdef";
  std::string ticket(kTicketLength, '0');
  for (unsigned int i = 0; i < length; ++i) {
    ticket[2 * i] = kHex[mac[i] >> 4];
    ticket[2 * i + 1] = kHex[mac[i] & 0xf];
  }
  OPENSSL_cleanse(mac, sizeof mac);
  return ticket;
}

bool SeatTickets::verify(std::string_view room, int seat, std::string_view token, std::string_view ticket) const {
  if (ticket.size() != kTicketLength || token.empty()) return false;
  std::string expected = sign(room, seat, token);
  return expected.size() == kTicketLength && CRYPTO_memcmp(expected.data(), ticket.data(), kTicketLength) == 0;
}

}  // namespace relay
