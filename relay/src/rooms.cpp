#include "rooms.hpp"

namespace relay {
namespace {

Text constant(const char* s) { return std::make_shared<const std::string>(s); }

const Text& full_text() {
  static const Text t = constant(R"({"k":"full"})");
  return t;
}
const Text& peer_text() {
  static const Text t = constant(R"({"k":"peer"})");
  return t;
}
const Text& left_text() {
  static const Text t = constant(R"({"k":"left"})");
  return t;
}
const Text& joined_text(int n) {
  static const Text one = constant(R"({"k":"joined","n":1})");
  static const Text two = constant(R"({"k":"joined","n":2})");
  return n == 1 ? one : two;
}

}  // namespace

Rooms::JoinResult Rooms::join(Member& who, const std::string& room) {
  if (seat_.count(&who)) return JoinResult::full;  // the caller ignores a second join; be safe anyway
  auto it = rooms_.find(room);
  if (it == rooms_.end()) {
    if (rooms_.size() >= max_rooms_) return JoinResult::no_capacity;
    rooms_.emplace(room, Room{&who, nullptr});
    seat_.emplace(&who, room);
    who.deliver(joined_text(1));
    return JoinResult::joined;
  }
  Room& r = it->second;
  if (r.first && r.second) {
    who.deliver(full_text());
    return JoinResult::full;
  }
  Member* already = r.first ? r.first : r.second;
  (r.first ? r.second : r.first) = &who;
  seat_.emplace(&who, room);
  who.deliver(joined_text(2));
  already->deliver(peer_text());
  return JoinResult::joined;
}

void Rooms::leave(Member& who) {
  auto seat = seat_.find(&who);
  if (seat == seat_.end()) return;
  auto it = rooms_.find(seat->second);
  seat_.erase(seat);
  if (it == rooms_.end()) return;
  Room& r = it->second;
  if (r.first == &who) r.first = nullptr;
  if (r.second == &who) r.second = nullptr;
  Member* remaining = r.first ? r.first : r.second;
  if (remaining)
    remaining->deliver(left_text());
  else
    rooms_.erase(it);
}

Member* Rooms::other(const Member& who) const {
  auto seat = seat_.find(&who);
  if (seat == seat_.end()) return nullptr;
  auto it = rooms_.find(seat->second);
  if (it == rooms_.end()) return nullptr;
  const Room& r = it->second;
  return r.first == &who ? r.second : r.first;
}

}  // namespace relay
