/*
 * Accepts connections in a loop that re-arms itself after each one, turning each away when the
 * total or per-address limit is reached, or handing it to the HTTP session. Connections from
 * listed proxies first go through ProxyIntake, which reads a PROXY v2 header and only then counts
 * and serves the client it names. A failed accept waits on a shared timer whose delay doubles, and
 * any success resets it to zero. connections_that_fit sizes the connection limit from the
 * descriptor limit.
 */
#include "listener.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio/read.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <iostream>
#include <span>

#include "http_session.hpp"
#include "proxy.hpp"

namespace relay {
namespace {

namespace beast = boost::beast;

// The delay goes 0*2 clamped to 50 ms, then 100, then 200, and stays at 200.
constexpr std::chrono::milliseconds kAcceptBackoffFirst{50}, kAcceptBackoffMost{200};
// Descriptors kept free of connections: listener, standard streams, and files being sent.
constexpr rlim_t kReservedDescriptors = 16;

void do_accept(std::shared_ptr<Shared> s);

ClientAddress client_address(const net::ip::address& a) {
  if (a.is_v4()) return ClientAddress::ipv4(a.to_v4().to_bytes().data());
  return ClientAddress::ipv6(a.to_v6().to_bytes().data());
}

// A connection from a proxy named by --proxy-from: first its PROXY protocol v2 header, read to
// the byte so that nothing of the client's own bytes is taken, then the connection is the
// client's, counted against the client's address. Without a header that names a client (or
// says LOCAL: the proxy's own health check, counted as the proxy) it is closed unanswered.
class ProxyIntake final : public std::enable_shared_from_this<ProxyIntake> {
 public:
  ProxyIntake(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, tcp::socket socket)
      : s_(std::move(s)), slot_(std::move(slot)), stream_(std::move(socket)) {
    slot_->close_now = [this] { stream_.close(); };
  }

  void run() {
    stream_.expires_after(kHandshakeTimeout);
    // Reads exactly the fixed start first, because its length field says how many more bytes are
    // header; reading more could take the client's own bytes. The handshake deadline covers both
    // reads.
    net::async_read(stream_, net::buffer(header_.data(), kProxyHeaderStart),
                    beast::bind_front_handler(&ProxyIntake::on_start, shared_from_this()));
  }

 private:
  void on_start(beast::error_code ec, std::size_t) {
    if (ec) return refuse();
    length_ = proxy_header_length(std::span(header_).first(kProxyHeaderStart));
    // A zero length means the start is not a header that is taken.
    if (length_ == 0) return refuse();
    net::async_read(stream_, net::buffer(header_.data() + kProxyHeaderStart, length_ - kProxyHeaderStart),
                    beast::bind_front_handler(&ProxyIntake::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec) return refuse();
    ProxyHeader h = read_proxy_header(std::span(header_).first(length_));
    if (h.kind == ProxyHeader::Kind::refused) return refuse();
    // Any other accepted kind (the proxy's own check) keeps the address the slot was made with.
    ClientAddress client = h.kind == ProxyHeader::Kind::client ? h.client : slot_->client();
    // The per-address check happens only here for proxied connections, since take_connection
    // skipped it for the proxy's shared address.
    if (s_->address_full(client.limit_key())) {
      s_->refuse(Refusal::per_address);
      return stream_.close();
    }
    slot_->serve(client);
    // The intake deadline must not carry over into the HTTP session.
    stream_.expires_never();
    serve_http(s_, std::move(slot_), std::move(stream_));
  }

  void refuse() {
    // A read cut short by shutdown is not counted as a proxy refusal.
    if (s_->stopping) return;
    s_->refuse(Refusal::proxy);
    stream_.close();
  }

  std::shared_ptr<Shared> s_;
  std::unique_ptr<Slot> slot_;
  Plain stream_;
  std::array<std::uint8_t, kProxyHeaderStart + kProxyHeaderRestMost> header_{};
  std::size_t length_ = 0;
};

void take_connection(const std::shared_ptr<Shared>& s, tcp::socket socket) {
  beast::error_code ignored;
  // If the peer is already gone, the error is ignored and a default endpoint's address stands in.
  ClientAddress peer = client_address(socket.remote_endpoint(ignored).address());
  bool proxy = s->proxies.contains(peer);
  // The total limit comes first and applies to proxies too.
  if (s->open >= s->opt.max_connections) {
    s->refuse(Refusal::connections);
    socket.close(ignored);
  } else if (!proxy && s->address_full(peer.limit_key())) {
    s->refuse(Refusal::per_address);
    socket.close(ignored);
  } else {
    ++s->metrics.connections_total;
    socket.set_option(tcp::no_delay(true), ignored);
    auto slot = std::make_unique<Slot>(*s, peer);
    if (proxy) return std::make_shared<ProxyIntake>(s, std::move(slot), std::move(socket))->run();
    slot->serve(peer);
    serve_http(s, std::move(slot), Plain(std::move(socket)));
  }
}

// accept() failed (out of descriptors, most often): wait, longer each time, rather than spin.
void accept_failed(const std::shared_ptr<Shared>& s, beast::error_code ec) {
  ++s->metrics.accept_errors;
  // Only the first failure of a run is logged; later ones are counted until an accept succeeds.
  if (s->accept_backoff.count() == 0) s->log("accept failed: " + ec.message() + "; backing off");
  s->accept_backoff = std::clamp(s->accept_backoff * 2, kAcceptBackoffFirst, kAcceptBackoffMost);
  s->accept_retry.expires_after(s->accept_backoff);
  s->accept_retry.async_wait([s](beast::error_code wait) {
    if (!wait && !s->stopping) do_accept(s);
  });
}

void do_accept(std::shared_ptr<Shared> s) {
  s->acceptor.async_accept(s->ioc, [s](beast::error_code ec, tcp::socket socket) {
    // operation_aborted means the acceptor was closed; the loop ends without re-arming.
    if (ec == net::error::operation_aborted || s->stopping) return;
    if (ec) return accept_failed(s, ec);
    s->accept_backoff = std::chrono::milliseconds(0);
    take_connection(s, std::move(socket));
    // Re-armed after the hand-off, so only one accept is pending at a time.
    do_accept(s);
  });
}

}  // namespace

void accept_connections(std::shared_ptr<Shared> s) { do_accept(std::move(s)); }

std::uint32_t connections_that_fit(std::uint32_t wanted) {
  rlimit rl{};
  // If the limit cannot be read, the wanted count is used unchanged.
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return wanted;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    // If raising fails, the old soft limit is kept.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY) return wanted;
  // Example: a limit of 1024 reserves 16 + 128 = 144, so 880 fit; wanted 1000 becomes 880, and
  // wanted 500 stays 500.
  rlim_t reserve = kReservedDescriptors + rl.rlim_cur / 8;
  // If the reserve is as large as the limit, one connection is still allowed.
  rlim_t fits = rl.rlim_cur > reserve ? rl.rlim_cur - reserve : 1;
  if (wanted <= fits) return wanted;
  std::cerr << "korvalle-server: the descriptor limit " << rl.rlim_cur << " leaves room for " << fits
            << " connections; using --max-connections " << fits << " instead of " << wanted << std::endl;
  return static_cast<std::uint32_t>(fits);
}

}  // namespace relay
