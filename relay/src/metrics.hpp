// Counters for /metrics in the Prometheus text format.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay {

enum class Refusal {
  per_address,   // too many connections from one address
  connections,   // too many connections in all
  rooms,         // no room left for a new code
  oversize,      // message above --max-message
  binary,        // binary frame
  malformed,     // WebSocket protocol violation or text that is not UTF-8
  bad_room,      // "join" without a usable room code
  rate,          // over --max-rate
  slow_reader,   // send queue above --send-queue
  idle,          // nothing received for --idle seconds
  stalled,       // a reader whose socket took nothing for --write-timeout seconds
  memory,        // a reader behind while all readers' queues hold --max-queued bytes
  origin,        // WebSocket from a page of another origin (403)
  joins,         // over --max-joins joins a minute from one address
  forged,        // a member's text dressed as one of the server's notices (dropped, not closed)
  proxy,         // a connection from a --proxy-from proxy without a usable PROXY protocol v2 header
  unreadable,    // a text that is not an object, or that mentions a kind and does not parse (or repeats
                 // a member name): dropped, not closed
  count
};

std::string_view refusal_name(Refusal r);

struct Metrics {
  std::uint64_t connections_total = 0;  // accepted TCP connections
  std::uint64_t live_total = 0;         // WebSocket sessions opened
  std::uint64_t http_requests = 0;
  std::uint64_t messages_in = 0, messages_out = 0;
  std::uint64_t bytes_in = 0, bytes_out = 0;  // message payloads, uncompressed
  std::uint64_t accept_errors = 0;              // accept() failed (descriptor limit, ...)
  std::uint64_t tls_handshake_failures = 0;
  std::uint64_t live_handshake_failures = 0;    // WebSocket upgrades that did not complete
  std::uint64_t malformed_http = 0;             // requests answered 400/413/431 and closed
  std::uint64_t log_lines_dropped = 0;          // log lines the output could not take in time
  std::uint64_t reclaims = 0;                   // seats taken back with their token
  std::uint64_t watcher_texts_dropped = 0;      // texts from watchers that go to nobody
  std::uint64_t records_dropped = 0;            // records for a watcher that is not (or no longer) there
  std::uint64_t inflate_failures = 0;           // compressed messages that did not inflate (connection closed)
  std::uint64_t catchups_dropped = 0;           // watchers' catch-ups over the per-watcher or per-room bound
  std::uint64_t tickets_refused = 0;            // seat tickets shown that did not verify (the join went on without)
  std::uint64_t seats_claimed = 0;              // seats a ticket took over from another token
  std::uint64_t holds_refused = 0;              // drops not held: their address held --max-held-per-address seats
  std::uint64_t chats = 0;                      // chat lines delivered
  std::uint64_t open_refused = 0;               // open rooms not listed: their host's address had enough listed
  std::uint64_t listings_refused = 0;           // listings not of the right shape, or not from an open room's host
  // Chat lines refused, by the "why" their sender heard (read from the rooms at render time).
  std::vector<std::pair<std::string_view, std::uint64_t>> chats_refused;
  std::array<std::uint64_t, static_cast<std::size_t>(Refusal::count)> refusals{};

  void refuse(Refusal r) { ++refusals[static_cast<std::size_t>(r)]; }
  std::uint64_t refused(Refusal r) const { return refusals[static_cast<std::size_t>(r)]; }

  // Gauges are read from the server at render time.
  struct Gauges {
    std::uint64_t open_connections = 0, open_live = 0, rooms = 0, watchers = 0, away_seats = 0, queued_bytes = 0;
    std::uint64_t listed_rooms = 0;
  };
  std::string render(const Gauges& g) const;
};

}  // namespace relay
