#include "room_list.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>

namespace relay {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void put(Writer& w, std::string_view key, std::string_view value) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
void put(Writer& w, std::string_view key, std::int64_t value) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  w.Int64(value);
}

void end_page(Writer& w, std::size_t page, std::size_t pages, bool available) {
  w.EndArray();
  put(w, "page", static_cast<std::int64_t>(page));
  put(w, "pages", static_cast<std::int64_t>(pages));
  w.Key("available");
  w.Bool(available);
  w.EndObject();
}

}  // namespace

std::size_t rooms_page_number(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return 0;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (!pair.starts_with("page=")) continue;
    std::string_view digits = pair.substr(5);
    std::size_t page = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
    if (ec == std::errc::result_out_of_range) return kLastRoomsPage;
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return std::min(page, kLastRoomsPage);
  }
  return 0;
}

std::string rooms_page(const std::vector<ListedRoom>& rooms, std::size_t page, std::size_t total, std::int64_t now_ms) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("rooms");
  w.StartArray();
  for (const ListedRoom& r : rooms) {
    w.StartObject();
    put(w, "code", r.code);
    put(w, "team", r.listing.team);
    put(w, "players", r.players);
    put(w, "seats", r.seats);
    put(w, "phase", r.listing.battle ? "battle" : "lobby");
    put(w, "style", r.listing.style);
    put(w, "turn", r.listing.turn);
    put(w, "age", std::max<std::int64_t>(0, (now_ms - r.opened_ms) / 1000));
    w.EndObject();
  }
  end_page(w, page, (total + kRoomsPerPage - 1) / kRoomsPerPage, true);
  return {out.GetString(), out.GetSize()};
}

std::string rooms_unavailable(std::size_t page) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("rooms");
  w.StartArray();
  end_page(w, page, 0, false);
  return {out.GetString(), out.GetSize()};
}

std::string local_rooms_page(const Rooms& rooms, std::size_t page, std::int64_t now_ms) {
  return rooms_page(rooms.listed(page * kRoomsPerPage, kRoomsPerPage), page, rooms.listed_count(), now_ms);
}

}  // namespace relay
