// The list of open rooms as GET /rooms?page=P answers it: 20 rooms a page, oldest first, each
// with its host's listing and its age; names go out as JSON strings only (the page shows them
// as text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rooms.hpp"

namespace relay {

inline constexpr std::size_t kRoomsPerPage = 20;
// Pages beyond this are read as this one (no list is that long; the number stays small).
inline constexpr std::size_t kLastRoomsPage = 100000;

// The page a /rooms target asks for: ?page=P, P a whole number from 0; 0 when it names none
// or something else.
std::size_t rooms_page_number(std::string_view target);

// {"rooms":[...],"page":P,"pages":N,"available":true}: `rooms` is that page's rooms, `total` how
// many are listed in all; each room's age counts from its opening to `now_ms`.
std::string rooms_page(const std::vector<ListedRoom>& rooms, std::size_t page, std::size_t total, std::int64_t now_ms);
// The answer while the shared list cannot be read: {"rooms":[],"page":P,"pages":0,"available":false}.
std::string rooms_unavailable(std::size_t page);
// The page from this server's own rooms.
std::string local_rooms_page(const Rooms& rooms, std::size_t page, std::int64_t now_ms);

}  // namespace relay
