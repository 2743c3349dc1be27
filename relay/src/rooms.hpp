// Rooms are independent pairs named by a code. The registry knows who sits where and sends
// the room events; it never looks at what members say to each other.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace relay {

using Text = std::shared_ptr<const std::string>;

// A connection as the registry sees it: something that can be handed a text.
class Member {
 public:
  virtual void deliver(const Text& text) = 0;

 protected:
  ~Member() = default;
};

class Rooms {
 public:
  explicit Rooms(std::size_t max_rooms) : max_rooms_(max_rooms) {}

  enum class JoinResult { joined, full, no_capacity };

  // Answers the newcomer ("joined" with the head count, or "full") and tells the member
  // already in "peer". no_capacity sends nothing: the caller refuses the connection.
  JoinResult join(Member& who, const std::string& room);

  // Tells the other member "left" and forgets an empty room. Safe to call for a member
  // that never joined or already left.
  void leave(Member& who);

  // The other member of who's room, if any.
  Member* other(const Member& who) const;

  std::size_t room_count() const { return rooms_.size(); }

 private:
  struct Room {
    Member* first = nullptr;
    Member* second = nullptr;
  };
  std::size_t max_rooms_;
  std::unordered_map<std::string, Room> rooms_;
  std::unordered_map<const Member*, std::string> seat_;
};

}  // namespace relay
