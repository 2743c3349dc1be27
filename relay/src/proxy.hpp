// Who a client is: its address as the log shows it and as the per-address limits count it,
// lists of addresses given by flag, and the PROXY protocol (version 2) header with which a
// load balancer in front names the client it speaks for. Pure: bytes and text in, answers out.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// An IPv4 or IPv6 address. An IPv4 address written as IPv6 (::ffff:a.b.c.d, as a server
// listening on :: sees IPv4 clients) is the IPv4 address.
struct ClientAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  static ClientAddress ipv4(const std::uint8_t* four);
  static ClientAddress ipv6(const std::uint8_t* sixteen);
  // A numeric address ("192.0.2.7", "2001:db8::1"); nothing for anything else.
  static std::optional<ClientAddress> parse(std::string_view text);

  // As the log shows it.
  std::string text() const;
  // What every per-address limit counts: the address itself for IPv4, its /64 for IPv6 (one
  // subscriber is handed a whole /64, so its addresses are one client).
  std::string limit_key() const;
  bool loopback() const;  // 127.0.0.0/8 or ::1

  bool operator==(const ClientAddress&) const = default;
};

// Addresses and networks given by flag, comma-separated: "192.0.2.7, 10.0.0.0/8, 2001:db8::/48".
class AddressList {
 public:
  // Nothing when an entry is not an address, or a network with a prefix length that does not fit.
  static std::optional<AddressList> parse(std::string_view flag);
  bool contains(const ClientAddress& a) const;
  bool empty() const { return nets_.empty(); }

 private:
  struct Net {
    ClientAddress base;
    int bits;
  };
  std::vector<Net> nets_;
};

// A PROXY protocol version 2 header: 16 bytes (signature, version and command, family and
// transport, length), then `length` bytes of addresses and extensions.
constexpr std::size_t kProxyHeaderStart = 16;
// The most we read after the first 16 bytes: the addresses (36 bytes for IPv6, 216 for a
// Unix socket's paths) and room for the extensions a proxy may add; a longer header is refused.
constexpr std::size_t kProxyHeaderRestMost = 1024;

struct ProxyHeader {
  enum class Kind {
    refused,  // not a version 2 header, or one we do not take: the connection is closed
    local,    // the proxy speaks for itself (a health check) or names no IP client: its own address counts
    client,   // the proxy speaks for `client`
  };
  Kind kind = Kind::refused;
  ClientAddress client;
  std::size_t length = 0;  // bytes the whole header takes (when not refused)
  std::string_view why;    // why it was refused
};

// Reads the header at the start of `bytes`; what follows it (the client's own bytes) is left
// alone. Fewer bytes than the header says it has is a refusal ("truncated"), as is anything
// but version 2 with a LOCAL or PROXY command, a TCP client over IPv4 or IPv6 with its whole
// address block, an unnamed family, or a Unix socket.
ProxyHeader read_proxy_header(std::span<const std::uint8_t> bytes);

// From the header's first kProxyHeaderStart bytes, how many bytes the whole header takes, so
// that a reader takes exactly those and none of the client's; 0 when these bytes already say
// it will be refused.
std::size_t proxy_header_length(std::span<const std::uint8_t> start);

}  // namespace relay
