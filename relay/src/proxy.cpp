#include "proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace relay {
namespace {

constexpr std::array<std::uint8_t, 12> kSignature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                     0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::uint8_t kCommandLocal = 0x0, kCommandProxy = 0x1;
constexpr std::uint8_t kFamilyUnspecified = 0x0, kFamilyInet = 0x1, kFamilyInet6 = 0x2, kFamilyUnix = 0x3;
constexpr std::uint8_t kTransportStream = 0x1;
constexpr std::size_t kInetBlock = 4 + 4 + 2 + 2, kInet6Block = 16 + 16 + 2 + 2;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr bool mapped_ipv4(const std::uint8_t* b) {
  for (int i = 0; i < 10; ++i)
    if (b[i] != 0) return false;
  return b[10] == 0xff && b[11] == 0xff;
}

ProxyHeader refused(std::string_view why) {
  ProxyHeader h;
  h.why = why;
  return h;
}

// The start of the header as far as it can be judged from its first 16 bytes.
ProxyHeader judge_start(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kProxyHeaderStart) return refused("truncated");
  if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) return refused("not a PROXY v2 header");
  std::uint8_t version = bytes[12] >> 4, command = bytes[12] & 0x0F;
  if (version != 2) return refused("not PROXY protocol version 2");
  if (command != kCommandLocal && command != kCommandProxy) return refused("unknown command");
  std::size_t rest = std::size_t(bytes[14]) << 8 | bytes[15];
  if (rest > kProxyHeaderRestMost) return refused("over-long");
  ProxyHeader h;
  h.kind = ProxyHeader::Kind::local;
  h.length = kProxyHeaderStart + rest;
  return h;
}

}  // namespace

ClientAddress ClientAddress::ipv4(const std::uint8_t* four) {
  ClientAddress a;
  std::copy(four, four + 4, a.bytes.begin());
  return a;
}

ClientAddress ClientAddress::ipv6(const std::uint8_t* sixteen) {
  if (mapped_ipv4(sixteen)) return ipv4(sixteen + 12);
  ClientAddress a;
  a.v6 = true;
  std::copy(sixteen, sixteen + 16, a.bytes.begin());
  return a;
}

std::optional<ClientAddress> ClientAddress::parse(std::string_view text) {
  if (text.empty() || text.size() > 45) return std::nullopt;
  char buf[46];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  std::uint8_t bytes[16];
  if (::inet_pton(AF_INET, buf, bytes) == 1) return ipv4(bytes);
  if (::inet_pton(AF_INET6, buf, bytes) == 1) return ipv6(bytes);
  return std::nullopt;
}

std::string ClientAddress::text() const {
  char buf[INET6_ADDRSTRLEN];
  if (!::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf)) return "?";
  return buf;
}

std::string ClientAddress::limit_key() const {
  if (!v6) return text();
  ClientAddress net = *this;
  std::fill(net.bytes.begin() + 8, net.bytes.end(), 0);
  return net.text() + "/64";
}

bool ClientAddress::loopback() const {
  if (!v6) return bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == one;
}

std::optional<AddressList> AddressList::parse(std::string_view flag) {
  AddressList list;
  while (!flag.empty()) {
    auto comma = flag.find(',');
    auto item = trim(flag.substr(0, comma));
    flag = comma == std::string_view::npos ? std::string_view() : flag.substr(comma + 1);
    if (item.empty()) continue;
    auto slash = item.find('/');
    auto base = ClientAddress::parse(item.substr(0, slash));
    if (!base) return std::nullopt;
    int most = base->v6 ? 128 : 32;
    int bits = most;
    if (slash != std::string_view::npos) {
      auto digits = item.substr(slash + 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      // An IPv4 address written as IPv6 with an IPv6 prefix length: the IPv4 part of it.
      bool written_as_v6 = !base->v6 && item.substr(0, slash).find(':') != std::string_view::npos;
      if (written_as_v6) bits -= 96;
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > most)
        return std::nullopt;
    }
    list.nets_.push_back({*base, bits});
  }
  return list;
}

bool AddressList::contains(const ClientAddress& a) const {
  return std::any_of(nets_.begin(), nets_.end(), [&](const Net& n) {
    if (n.base.v6 != a.v6) return false;
    int whole = n.bits / 8, rest = n.bits % 8;
    if (!std::equal(a.bytes.begin(), a.bytes.begin() + whole, n.base.bytes.begin())) return false;
    if (rest == 0) return true;
    auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (n.base.bytes[whole] & mask);
  });
}

std::size_t proxy_header_length(std::span<const std::uint8_t> start) {
  ProxyHeader h = judge_start(start.first(std::min(start.size(), kProxyHeaderStart)));
  return h.kind == ProxyHeader::Kind::refused ? 0 : h.length;
}

ProxyHeader read_proxy_header(std::span<const std::uint8_t> bytes) {
  ProxyHeader h = judge_start(bytes);
  if (h.kind == ProxyHeader::Kind::refused) return h;
  if (bytes.size() < h.length) return refused("truncated");
  std::uint8_t command = bytes[12] & 0x0F, family = bytes[13] >> 4, transport = bytes[13] & 0x0F;
  std::size_t rest = h.length - kProxyHeaderStart;
  const std::uint8_t* block = bytes.data() + kProxyHeaderStart;
  // LOCAL: the proxy's own connection (its health checks); whatever block follows is skipped.
  if (command == kCommandLocal) return h;
  switch (family) {
    case kFamilyUnspecified:
    case kFamilyUnix: return h;  // no IP client named: the connection counts as the proxy's own
    case kFamilyInet:
    case kFamilyInet6: {
      if (transport != kTransportStream) return refused("not a TCP client");
      bool v6 = family == kFamilyInet6;
      if (rest < (v6 ? kInet6Block : kInetBlock)) return refused("address block too short");
      h.kind = ProxyHeader::Kind::client;
      h.client = v6 ? ClientAddress::ipv6(block) : ClientAddress::ipv4(block);
      return h;
    }
    default: return refused("unknown address family");
  }
}

}  // namespace relay
