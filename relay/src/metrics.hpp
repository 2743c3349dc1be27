// Counters for /metrics in the Prometheus text format.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
  count
};

std::string_view refusal_name(Refusal r);

struct Metrics {
  std::uint64_t connections_total = 0;  // accepted TCP connections
  std::uint64_t live_total = 0;         // WebSocket sessions opened
  std::uint64_t http_requests = 0;
  std::uint64_t messages_in = 0, messages_out = 0;
  std::uint64_t bytes_in = 0, bytes_out = 0;  // message payloads, uncompressed
  std::array<std::uint64_t, static_cast<std::size_t>(Refusal::count)> refusals{};

  void refuse(Refusal r) { ++refusals[static_cast<std::size_t>(r)]; }
  std::uint64_t refused(Refusal r) const { return refusals[static_cast<std::size_t>(r)]; }

  // Gauges are read from the server at render time.
  std::string render(std::uint64_t open_connections, std::uint64_t open_live, std::uint64_t rooms) const;
};

}  // namespace relay
