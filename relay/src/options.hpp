// Every setting of the server, from flags or the environment (flag --max-rooms, variable
// KORVALLE_MAX_ROOMS); a flag wins over the variable.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace relay {

struct Options {
  std::string address = "127.0.0.1";  // --address 0.0.0.0 (or ::) to take players from other machines
  std::uint16_t port = 8080;
  std::string static_dir = "web/dist";
  std::string download_dir;  // empty: every /download/ answers 404
  std::string cert, key;     // both set: https and wss on the same port
  bool quiet = false;        // no connection log lines

  // Limits; each refusal is counted in /metrics.
  std::uint64_t max_message = 1 << 20;      // bytes after inflating; a snapshot is tens of KiB
  double max_rate = 200;                    // messages per second per connection, one second of burst
  std::uint32_t max_per_address = 32;       // open connections from one address (HTTP and live)
  std::uint32_t max_connections = 10000;    // open connections in all
  std::uint32_t max_rooms = 5000;
  std::uint32_t max_watchers = 32;          // watchers per room
  std::uint32_t grace = 120;                // seconds a dropped player's seat is held for its token
  std::uint32_t max_held_per_address = 8;   // seats held for dropped players from one address; beyond: freed
  // A file whose bytes (32 to 4096) are the secret the servers share to sign seat tickets; empty:
  // no tickets. Only the path is ever given: the secret is never on the command line.
  std::string seat_secret_file;
  std::uint32_t idle_seconds = 360;         // the page pings every 300 s
  std::uint64_t send_queue = 4 << 20;       // bytes waiting for one slow reader before it is dropped
  std::uint64_t max_queued = 256 << 20;     // bytes waiting for all readers; a reader behind is dropped above it
  std::uint32_t write_timeout = 30;         // seconds a socket may take nothing while we write to it
  std::uint32_t http_idle = 30;             // seconds for a request to arrive (also the keep-alive wait)
  std::uint64_t max_inflate_rate = 8 << 20; // message bytes per second per connection, after inflating
  double max_joins = 20;                    // joins a minute from one address
  std::string origins;                      // more page origins allowed on /live, comma-separated
  // Proxies whose PROXY protocol v2 header names the client (addresses or networks,
  // comma-separated); a connection from one of them without that header is refused.
  std::string proxy_from;
  std::string metrics_from;                 // who besides loopback may read /metrics (as proxy_from)
  std::uint32_t log_interval = 10;          // seconds between summaries of refusals

  // permessage-deflate: window bits (9..15), memory level (1..9) and level (1..9) of the
  // server's compressor.
  int deflate_window = 12;
  int deflate_memlevel = 4;
  int deflate_level = 6;
  bool deflate = true;
};

struct OptionsError {
  std::string message;
};
struct HelpRequested {};

using ParseResult = std::variant<Options, OptionsError, HelpRequested>;

// args without the program name; env as "NAME=value" strings.
ParseResult parse_options(const std::vector<std::string>& args, const std::vector<std::string>& env);

std::string usage();

}  // namespace relay
