/*
 * Turns the Metrics counters, together with the gauges read at render time, into Prometheus text
 * exposition. render() appends a HELP line, a TYPE line and one sample line for each series, all
 * under the korvalle_ prefix, in a fixed order. The two labelled families, chat refusals by why
 * and refusals by reason, follow the plain series and are written out directly, the latter through
 * refusal_name().
 */
#include "metrics.hpp"

namespace relay {

// Maps a Refusal to its label by indexing a table kept in enum order, so a new Refusal needs its
// name inserted at the same position, and r must be below Refusal::count. The array is sized by
// Refusal::count, so an extra name fails to compile and a missing one leaves the last entry an
// empty view.
std::string_view refusal_name(Refusal r) {
  static constexpr std::array<std::string_view, static_cast<std::size_t>(Refusal::count)> names{
      "per_address", "connections", "rooms", "oversize", "binary",
      "malformed",   "bad_room",    "rate",  "slow_reader", "idle",
      "stalled",     "memory",      "origin", "joins",      "forged", "proxy",
      "unreadable"};
  return names[static_cast<std::size_t>(r)];
}

std::string Metrics::render(const Gauges& g) const {
  std::string out;
  // Writes one unlabelled series; for example metric("rooms", "gauge", help, 3) gives the HELP and
  // TYPE lines for korvalle_rooms, then the sample line korvalle_rooms 3.
  auto metric = [&](std::string_view name, std::string_view type, std::string_view help, std::uint64_t v) {
    out.append("# HELP korvalle_").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE korvalle_").append(name).append(" ").append(type).append("\n");
    out.append("korvalle_").append(name).append(" ").append(std::to_string(v)).append("\n");
  };
  // Gauges come from the argument, filled in by the caller for this render; the counters that
  // follow are this object's own fields.
  metric("connections", "gauge", "Open TCP connections.", g.open_connections);
  metric("live_connections", "gauge", "Open WebSocket connections on /live.", g.open_live);
  metric("rooms", "gauge", "Rooms with a member or a seat held for one.", g.rooms);
  metric("watchers", "gauge", "Watchers in all rooms.", g.watchers);
  metric("away_seats", "gauge", "Player seats held for a player who dropped.", g.away_seats);
  metric("queued_bytes", "gauge", "Message bytes waiting for readers, in all.", g.queued_bytes);
  metric("listed_rooms", "gauge", "Open rooms of this server in the list.", g.listed_rooms);
  metric("connections_total", "counter", "Accepted TCP connections.", connections_total);
  metric("live_connections_total", "counter", "WebSocket connections opened on /live.", live_total);
  metric("http_requests_total", "counter", "HTTP requests answered.", http_requests);
  metric("messages_in_total", "counter", "Messages received on /live.", messages_in);
  metric("messages_out_total", "counter", "Messages sent on /live.", messages_out);
  metric("bytes_in_total", "counter", "Message bytes received on /live, uncompressed.", bytes_in);
  metric("bytes_out_total", "counter", "Message bytes sent on /live, uncompressed.", bytes_out);
  metric("accept_errors_total", "counter", "Failed accept() calls (each backed off).", accept_errors);
  metric("tls_handshake_failures_total", "counter", "TLS handshakes that failed.", tls_handshake_failures);
  metric("live_handshake_failures_total", "counter", "WebSocket upgrades on /live that failed.",
         live_handshake_failures);
  metric("malformed_http_total", "counter", "Malformed HTTP requests answered 400, 413 or 431.", malformed_http);
  metric("log_lines_dropped_total", "counter", "Log lines dropped because the output was not taking them.",
         log_lines_dropped);
  metric("reclaims_total", "counter", "Player seats taken back with their token.", reclaims);
  metric("watcher_texts_dropped_total", "counter", "Texts from watchers that went to nobody.", watcher_texts_dropped);
  metric("records_dropped_total", "counter", "Records whose watcher was not in the room.", records_dropped);
  metric("inflate_failures_total", "counter", "Compressed messages on /live that could not be inflated.",
         inflate_failures);
  metric("catchups_dropped_total", "counter", "Watchers' catch-ups dropped over the per-watcher or per-room bound.",
         catchups_dropped);
  metric("tickets_refused_total", "counter", "Seat tickets shown that did not verify.", tickets_refused);
  metric("seats_claimed_total", "counter", "Player seats a seat ticket took over from another token.", seats_claimed);
  metric("holds_refused_total", "counter",
         "Dropped players' seats freed at once: their address held --max-held-per-address seats already.",
         holds_refused);
  metric("chat_total", "counter", "Chat lines delivered.", chats);
  metric("open_refused_total", "counter", "Open rooms joined but not listed: their host's address had enough listed.",
         open_refused);
  metric("listings_refused_total", "counter", "Listings dropped: of another shape, or not from an open room's host.",
         listings_refused);
  // HELP and TYPE are written once for the family, then one sample per entry. The why names go
  // into the label unescaped, so they must hold no quote, backslash or newline.
  out.append("# HELP korvalle_chat_refused_total Chat lines refused to their sender, by why.\n");
  out.append("# TYPE korvalle_chat_refused_total counter\n");
  for (const auto& [why, n] : chats_refused)
    out.append("korvalle_chat_refused_total{why=\"").append(why).append("\"} ").append(std::to_string(n)).append("\n");
  out.append("# HELP korvalle_refusals_total Connections or messages refused, by reason.\n");
  out.append("# TYPE korvalle_refusals_total counter\n");
  // Every reason is written, including those still at zero, so each reason's series is present
  // from the first render.
  for (std::size_t i = 0; i < refusals.size(); ++i)
    out.append("korvalle_refusals_total{reason=\"")
        .append(refusal_name(static_cast<Refusal>(i)))
        .append("\"} ")
        .append(std::to_string(refusals[i]))
        .append("\n");
  return out;
}

}  // namespace relay
