// Whatever a proxy (or anyone pretending to be one) sends first goes through
// read_proxy_header(): it must never crash or read past the bytes. A header it takes lies
// within the bytes and within the most it reads, has the length its first 16 bytes give (so a
// reader that takes exactly that many bytes gets the same answer), and a client it names had
// its whole address block there and reads back as itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "proxy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using relay::ProxyHeader;
  std::span<const std::uint8_t> bytes(data, size);
  ProxyHeader h = relay::read_proxy_header(bytes);
  if (h.kind == ProxyHeader::Kind::refused) {
    if (h.why.empty() || h.length != 0) std::abort();
  } else {
    if (h.length < relay::kProxyHeaderStart || h.length > size) std::abort();
    if (h.length > relay::kProxyHeaderStart + relay::kProxyHeaderRestMost) std::abort();
    if (relay::proxy_header_length(bytes.first(relay::kProxyHeaderStart)) != h.length) std::abort();
    // Taking exactly the header's bytes gives the same answer: nothing after it counts.
    ProxyHeader again = relay::read_proxy_header(bytes.first(h.length));
    if (again.kind != h.kind || again.length != h.length || !(again.client == h.client)) std::abort();
  }
  if (h.kind == ProxyHeader::Kind::client) {
    std::size_t block = h.client.v6 ? 36 : 12;
    if (h.length < relay::kProxyHeaderStart + block) std::abort();
    auto back = relay::ClientAddress::parse(h.client.text());
    if (!back || !(*back == h.client)) std::abort();
  }
  // The same bytes as text, read as an address list, never crash either.
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
  if (auto list = relay::AddressList::parse(text); list && !list->empty() && h.kind == ProxyHeader::Kind::client)
    (void)list->contains(h.client);
  return 0;
}
