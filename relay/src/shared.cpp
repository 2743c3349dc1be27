#include "shared.hpp"

#include <unistd.h>

#include <stdexcept>

#include "room_list.hpp"

namespace relay {
namespace {

AddressList address_list(const std::string& text, const char* flag) {
  auto list = AddressList::parse(text);
  if (!list) throw std::runtime_error(std::string("bad address list for ") + flag + ": " + text);
  return *list;
}

}  // namespace

Shared::Shared(net::io_context& c, Options o)
    : ioc(c),
      opt(std::move(o)),
      timers(c),
      tickets(opt.seat_secret_file.empty() ? nullptr : SeatTickets::from_file(opt.seat_secret_file)),
      rooms(RoomLimits{opt.max_rooms, opt.max_watchers, std::chrono::seconds(opt.grace), opt.max_held_per_address},
            timers, tickets.get()),
      acceptor(c),
      accept_retry(c),
      every_interval(c),
      out(c, STDOUT_FILENO),
      joins(opt.max_joins),
      queue(opt.max_queued),
      origins(origin_list(opt.origins)),
      proxies(address_list(opt.proxy_from, "--proxy-from")),
      metrics_readers(address_list(opt.metrics_from, "--metrics-from")) {}

void Shared::log(std::uint64_t id, const std::string& address, std::string_view what) {
  if (opt.quiet) return;
  std::string line = "#";
  line.append(std::to_string(id)).append(" ").append(address).append(" ").append(what);
  out.line(line);
}

void Shared::log(std::string_view what) {
  if (!opt.quiet) out.line(what);
}

std::string Shared::render_metrics() {
  metrics.log_lines_dropped = out.dropped();
  metrics.tickets_refused = rooms.tickets_refused();
  metrics.seats_claimed = rooms.seats_claimed();
  metrics.holds_refused = rooms.holds_refused();
  metrics.chats = rooms.chats();
  metrics.open_refused = rooms.open_refused();
  metrics.chats_refused.clear();
  for (std::size_t i = 0; i < static_cast<std::size_t>(ChatRefusal::count); ++i)
    metrics.chats_refused.emplace_back(chat_refusal_name(static_cast<ChatRefusal>(i)),
                                       rooms.chats_refused(static_cast<ChatRefusal>(i)));
  return metrics.render({open, open_live, rooms.room_count(), rooms.watcher_count(), rooms.away_count(),
                         queue.total(), rooms.listed_count()});
}

std::string Shared::rooms_page(std::size_t page) {
  return local_rooms_page(rooms, page, rooms.wall_ms());
}

Slot::Slot(Shared& s, const ClientAddress& peer) : s_(s), client_(peer), shown_(peer.text()), id_(s.next_id++) {
  ++s_.open;
  s_.slots.insert(this);
}

Slot::~Slot() {
  s_.slots.erase(this);
  --s_.open;
  if (!counted_) return;
  auto it = s_.per_address.find(key_);
  if (it != s_.per_address.end() && --it->second == 0) s_.per_address.erase(it);
}

void Slot::serve(const ClientAddress& client) {
  if (counted_) return;
  client_ = client;
  shown_ = client.text();
  key_ = client.limit_key();
  ++s_.per_address[key_];
  counted_ = true;
}

}  // namespace relay
