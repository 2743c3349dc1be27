#include "proxy.hpp"

#include <gtest/gtest.h>

#include <vector>

using relay::AddressList;
using relay::ClientAddress;
using relay::ProxyHeader;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kSignature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

// A version 2 header: `version_command` and `family_transport` as the 13th and 14th bytes,
// `block` after the length, which is the block's own unless `length` says otherwise.
Bytes header(std::uint8_t version_command, std::uint8_t family_transport, const Bytes& block, int length = -1) {
  Bytes h = kSignature;
  std::size_t n = length < 0 ? block.size() : static_cast<std::size_t>(length);
  h.insert(h.end(),
           {version_command, family_transport, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  h.insert(h.end(), block.begin(), block.end());
  return h;
}

// Source address, destination address, source port, destination port.
Bytes inet(const Bytes& src, const Bytes& dst) {
  Bytes b = src;
  b.insert(b.end(), dst.begin(), dst.end());
  b.insert(b.end(), {0xC3, 0x50, 0x1F, 0x90});  // 50000 -> 8080
  return b;
}

Bytes v6(std::initializer_list<std::uint8_t> head, std::uint8_t last) {
  Bytes b(16, 0);
  std::copy(head.begin(), head.end(), b.begin());
  b[15] = last;
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kClient4 = {203, 0, 113, 7}, kProxy4 = {10, 0, 0, 1};
const Bytes kClient6 = v6({0x20, 0x01, 0x0d, 0xb8, 0, 5, 0, 6}, 9), kProxy6 = v6({0xfd, 0}, 1);
const Bytes kRequest = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'};

}  // namespace

TEST(ProxyHeader, NamesTheClientOrSaysWhyNot) {
  using Kind = ProxyHeader::Kind;
  Bytes v4_block = inet(kClient4, kProxy4), v6_block = inet(kClient6, kProxy6);
  Bytes mapped = Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff} + kClient4;
  Bytes over_long = header(0x21, 0x11, Bytes(1025, 0) + v4_block);
  struct Case {
    const char* name;
    Bytes bytes;
    Kind kind;
    const char* client;  // for Kind::client
    std::size_t length;  // for a header taken
  } cases[] = {
      {"IPv4", header(0x21, 0x11, v4_block), Kind::client, "203.0.113.7", 28},
      {"IPv6", header(0x21, 0x21, v6_block), Kind::client, "2001:db8:5:6::9", 52},
      {"IPv4 written as IPv6", header(0x21, 0x21, inet(mapped, kProxy6)), Kind::client, "203.0.113.7", 52},
      {"the client's bytes after it", header(0x21, 0x11, v4_block) + kRequest, Kind::client, "203.0.113.7", 28},
      {"extensions after the addresses", header(0x21, 0x11, v4_block + Bytes{0x04, 0, 3, 1, 2, 3}), Kind::client,
       "203.0.113.7", 34},
      {"LOCAL, no block", header(0x20, 0x00, {}), Kind::local, nullptr, 16},
      {"LOCAL with a block to skip", header(0x20, 0x11, v4_block), Kind::local, nullptr, 28},
      {"PROXY naming no family", header(0x21, 0x00, {}), Kind::local, nullptr, 16},
      {"PROXY from a Unix socket", header(0x21, 0x31, Bytes(216, 0)), Kind::local, nullptr, 232},
      {"the longest taken", header(0x21, 0x11, v4_block + Bytes(1024 - 12, 0)), Kind::client, "203.0.113.7", 1040},
      // Refused.
      {"nothing", {}, Kind::refused, nullptr, 0},
      {"truncated start", Bytes(kSignature.begin(), kSignature.end()) + Bytes{0x21, 0x11}, Kind::refused, nullptr, 0},
      {"truncated addresses", header(0x21, 0x11, Bytes(v4_block.begin(), v4_block.begin() + 8), 12), Kind::refused,
       nullptr, 0},
      {"truncated IPv6 addresses", header(0x21, 0x21, Bytes(v6_block.begin(), v6_block.end() - 1), 36), Kind::refused,
       nullptr, 0},
      {"wrong signature",
       [&] {
         Bytes h = header(0x21, 0x11, v4_block);
         h[7] = 'q';
         return h;
       }(),
       Kind::refused, nullptr, 0},
      {"version 1 text",
       Bytes{'P', 'R', 'O', 'X', 'Y', ' ', 'T', 'C', 'P', '4', ' ', '2', '0', '3', '.', '0', '.', '1'}, Kind::refused,
       nullptr, 0},
      {"an HTTP request", kRequest + kRequest, Kind::refused, nullptr, 0},
      {"version 1 in a binary header", header(0x11, 0x11, v4_block), Kind::refused, nullptr, 0},
      {"version 3", header(0x31, 0x11, v4_block), Kind::refused, nullptr, 0},
      {"unknown command", header(0x22, 0x11, v4_block), Kind::refused, nullptr, 0},
      {"over-long", over_long, Kind::refused, nullptr, 0},
      {"over-long by its length alone", header(0x21, 0x11, v4_block, 0xFFFF), Kind::refused, nullptr, 0},
      {"address block too short for IPv4", header(0x21, 0x11, Bytes(kClient4) + kProxy4), Kind::refused, nullptr, 0},
      {"address block too short for IPv6", header(0x21, 0x21, v4_block), Kind::refused, nullptr, 0},
      {"a datagram client", header(0x21, 0x12, v4_block), Kind::refused, nullptr, 0},
      {"unknown family", header(0x21, 0x41, v4_block), Kind::refused, nullptr, 0},
  };
  for (const auto& c : cases) {
    ProxyHeader h = relay::read_proxy_header(c.bytes);
    EXPECT_EQ(h.kind, c.kind) << c.name << ": " << h.why;
    if (c.kind == Kind::refused) {
      EXPECT_FALSE(h.why.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(h.length, c.length) << c.name;
    if (c.client) {
      EXPECT_EQ(h.client.text(), c.client) << c.name;
    }
    // The length read from the first 16 bytes is the header's, so a reader takes exactly it.
    EXPECT_EQ(relay::proxy_header_length(std::span(c.bytes).first(16)), c.length) << c.name;
  }
}

TEST(ProxyHeader, TheLengthFromTheStartRefusesWhatTheStartGivesAway) {
  EXPECT_EQ(relay::proxy_header_length(kRequest), 0u);
  EXPECT_EQ(relay::proxy_header_length(header(0x21, 0x11, {}, 1025)), 0u);
  EXPECT_EQ(relay::proxy_header_length(header(0x31, 0x11, {}, 12)), 0u);
  EXPECT_EQ(relay::proxy_header_length(header(0x21, 0x11, {}, 12)), 28u);
  EXPECT_EQ(relay::proxy_header_length(Bytes(kSignature.begin(), kSignature.end())), 0u) << "too few bytes to say";
}

TEST(ClientAddress, TextAndTheKeyTheLimitsCount) {
  struct Case {
    const char* text;
    const char* shown;
    const char* key;
    bool loopback;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7", "203.0.113.7", false},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
      {"127.200.3.4", "127.200.3.4", "127.200.3.4", true},
      {"::1", "::1", "::/64", true},
      {"::ffff:198.51.100.4", "198.51.100.4", "198.51.100.4", false},
      {"2001:db8:5:6::9", "2001:db8:5:6::9", "2001:db8:5:6::/64", false},
      {"2001:db8:5:6:ffff:ffff:ffff:ffff", "2001:db8:5:6:ffff:ffff:ffff:ffff", "2001:db8:5:6::/64", false},
      {"2001:db8:5:7::1", "2001:db8:5:7::1", "2001:db8:5:7::/64", false},
      {"fe80::1", "fe80::1", "fe80::/64", false},
  };
  for (const auto& c : cases) {
    auto a = ClientAddress::parse(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->text(), c.shown);
    EXPECT_EQ(a->limit_key(), c.key) << c.text;
    EXPECT_EQ(a->loopback(), c.loopback) << c.text;
    EXPECT_EQ(ClientAddress::parse(a->text()), a) << c.text;
  }
  for (const char* bad :
       {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4/8", "2001:db8::g", " 1.2.3.4", "::ffff:1.2.3.4:5"})
    EXPECT_FALSE(ClientAddress::parse(bad)) << bad;
}

TEST(AddressList, AddressesAndNetworks) {
  auto list = AddressList::parse(" 192.0.2.7, 10.0.0.0/8 ,2001:db8:1::/48,::ffff:172.16.0.0/112, fd00::1");
  ASSERT_TRUE(list);
  struct Case {
    const char* address;
    bool in;
  } cases[] = {
      {"192.0.2.7", true},          {"192.0.2.8", false},     {"10.255.1.2", true},   {"11.0.0.1", false},
      {"2001:db8:1:ffff::5", true}, {"2001:db8:2::5", false}, {"172.16.200.1", true}, {"172.17.0.1", false},
      {"::ffff:192.0.2.7", true},   {"fd00::1", true},        {"fd00::2", false},     {"::ffff:10.1.1.1", true},
      {"127.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list->contains(*ClientAddress::parse(c.address)), c.in) << c.address;

  auto all = AddressList::parse("0.0.0.0/0,::/0");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->contains(*ClientAddress::parse("198.51.100.1")));
  EXPECT_TRUE(all->contains(*ClientAddress::parse("2001:db8::1")));
  auto odd = AddressList::parse("10.1.2.3/31");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->contains(*ClientAddress::parse("10.1.2.2")));
  EXPECT_FALSE(odd->contains(*ClientAddress::parse("10.1.2.4")));

  auto none = AddressList::parse("");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(none->contains(*ClientAddress::parse("127.0.0.1")));
  for (const char* bad : {"proxy.example.org", "10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/x",
                          "10.0.0.1,nonsense", "::ffff:10.0.0.0/64", "10.0.0.0/-1", "10.0.0.0/8/8"})
    EXPECT_FALSE(AddressList::parse(bad)) << bad;
}
