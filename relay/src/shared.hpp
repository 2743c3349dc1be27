// What every connection of the server shares (the registry, the limits, the counters, the log,
// the files it serves), and the slot each connection holds in it for as long as it lives.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "grace_timers.hpp"
#include "guard.hpp"
#include "http_answer.hpp"
#include "log.hpp"
#include "log_out.hpp"
#include "metrics.hpp"
#include "options.hpp"
#include "proxy.hpp"
#include "rooms.hpp"
#include "ticket.hpp"

namespace relay {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A connection as the sessions hold it: plain TCP, or TLS over it.
using Plain = boost::beast::tcp_stream;
using Tls = boost::beast::ssl_stream<Plain>;

// Each handshake (TLS, a PROXY protocol header, WebSocket) and the end of a connection get this long.
inline constexpr std::chrono::seconds kHandshakeTimeout{10};

class Slot;

struct Shared {
  // Throws std::runtime_error for an address list that does not read, or a seat secret that
  // cannot be used.
  Shared(net::io_context& c, Options o);

  net::io_context& ioc;
  Options opt;
  Metrics metrics;
  GraceTimers timers;
  std::unique_ptr<const SeatTickets> tickets;  // with --seat-secret-file: signs and checks seat tickets
  Rooms rooms;
  tcp::acceptor acceptor;
  std::optional<net::ssl::context> tls;
  Files files;  // the page, the downloads and their compressed copies
  std::unordered_map<std::string, std::uint32_t> per_address;
  std::unordered_set<Slot*> slots;  // every open connection, for closing them all at the end
  std::uint64_t open = 0, open_live = 0, next_id = 1;
  net::steady_timer accept_retry, every_interval;
  std::chrono::milliseconds accept_backoff{0};
  LogOut out;
  RefusalSummary summary;
  JoinThrottle joins;
  QueueBudget queue;
  std::vector<std::string> origins;
  AddressList proxies;          // peers whose PROXY protocol header names the client
  AddressList metrics_readers;  // who besides loopback may read /metrics
  bool stopping = false;

  // Whether the client with this limit key holds as many connections as one address may.
  bool address_full(const std::string& key) const {
    auto it = per_address.find(key);
    return it != per_address.end() && it->second >= opt.max_per_address;
  }

  void log(std::uint64_t id, const std::string& address, std::string_view what);
  void log(std::string_view what);
  // Counted in /metrics, and summed for the log's next summary rather than a line each.
  void refuse(Refusal r) {
    metrics.refuse(r);
    summary.note(r);
  }
  std::string render_metrics();
  // The JSON of GET /rooms?page=P (room_list.hpp).
  std::string rooms_page(std::size_t page);
};

// One accepted connection counted against the limits, for as long as it lives: against the
// connections in all from the start, against its client's address once the client is known (at
// once, or for a connection from a proxy once the proxy has named it).
class Slot {
 public:
  Slot(Shared& s, const ClientAddress& peer);
  ~Slot();
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // The client this connection serves, from now on counted against its address (once).
  void serve(const ClientAddress& client);

  void log(std::string_view what) const { s_.log(id_, shown_, what); }
  // The client's address as every per-address limit counts it (an IPv6 address's /64).
  const std::string& address() const { return key_; }
  const ClientAddress& client() const { return client_; }

  // Set by the session that owns the connection: closes its socket under any pending operation.
  std::function<void()> close_now;
  // Set by a WebSocket member: says "going away" (1001) before the server stops.
  std::function<void()> going_away;

 private:
  Shared& s_;
  ClientAddress client_;
  std::string shown_, key_;
  std::uint64_t id_;
  bool counted_ = false;
};

}  // namespace relay
