// Rooms are named by a code: 2 to 4 player seats (as many as the join that opens them asks
// for) and up to --max-watchers watchers. The registry knows who sits where, holds the seat of
// a player who dropped for --grace seconds and sends the room events, each naming its seat; it
// never looks at what members say to each other.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "message.hpp"

namespace relay {

// One text handed to many members is one buffer they all share.
using Text = std::shared_ptr<const std::string>;

// A connection as the registry sees it: something that can be handed a text.
class Member {
 public:
  virtual void deliver(const Text& text) = 0;
  // A newer connection took this one's seat with the same token: close (code 4000).
  virtual void replaced() = 0;

 protected:
  ~Member() = default;
};

// The grace timers as the registry sees them: fire() runs once after the time unless cancelled.
class Timers {
 public:
  using Id = std::uint64_t;
  virtual Id start(std::chrono::seconds after, std::function<void()> fire) = 0;
  virtual void cancel(Id id) = 0;

 protected:
  ~Timers() = default;
};

struct RoomLimits {
  std::size_t max_rooms = 5000;
  std::size_t max_watchers = 32;
  std::chrono::seconds grace{120};
};

class Rooms {
 public:
  Rooms(RoomLimits limits, Timers& timers);
  Rooms(const Rooms&) = delete;
  Rooms& operator=(const Rooms&) = delete;

  // reclaimed: the token took back its seat (away, or still held by another connection, which
  // is told replaced()). no_capacity sends nothing: the caller refuses the connection.
  enum class JoinResult { joined, reclaimed, full, no_capacity };
  // goodbye: "bye" or a normal close, the seat is free at once. drop: any other end; a seat with
  // a token is held for the grace time.
  enum class Leave { goodbye, drop };
  enum class Role { none, player, watcher };

  // Takes a player seat, the lowest free one: answers "joined" (with "back" on a reclaim) or
  // "full", and tells the others "peer" or "back". An empty token takes a seat that can never be
  // reclaimed. `seats` (kFewestSeats..kMostSeats, as recognise() checked) sets the room's seat
  // count when no seat of the room is taken or held; otherwise it is ignored. `at` (0 up, or -1)
  // asks for that one seat: when it is not free the answer is "full".
  JoinResult join(Member& who, const std::string& room, const std::string& token, int seats = kFewestSeats,
                  int at = -1);
  // Joins as a watcher: answers "watching" or "full"; the others hear "watchers".
  JoinResult watch(Member& who, const std::string& room);
  // Safe to call for a member that never joined, already left or was replaced.
  void leave(Member& who, Leave how);

  Role role(const Member& who) const;
  // A player's text: to every other connected player and every watcher, one shared buffer.
  void forward(const Member& player, const Text& text);
  // A watcher asks the players for what it missed: they hear {"k":"catchup","w":ID}.
  void catchup(const Member& watcher);
  // A player's text for one watcher; false when the sender is no player or the watcher is gone.
  bool record(const Member& player, std::uint64_t watcher, const Text& text);

  // The other connected players of who's room, in seat order; nothing for a watcher.
  std::vector<Member*> others(const Member& who) const;

  std::size_t room_count() const { return rooms_.size(); }
  std::size_t watcher_count() const { return watchers_; }
  std::size_t away_count() const { return away_; }

 private:
  struct Seat {
    std::string token;      // empty: never reclaimed
    Member* member = nullptr;  // null while away
    bool taken = false;
    std::uint64_t away = 0;    // while away: which absence the grace timer ends
    Timers::Id timer = 0;
  };
  struct Watcher {
    std::uint64_t id;
    Member* member;
  };
  struct Room {
    std::array<Seat, kMostSeats> seats;
    int size = 0;  // the seats in use, set by the join that finds none taken or held
    std::vector<Watcher> watchers;
    std::uint64_t next_watcher = 1;
  };
  struct Place {
    std::string room;
    int seat = -1;            // -1: a watcher
    std::uint64_t watcher = 0;
  };
  // Texts to send once the registry is consistent again: a delivery may end a member, which
  // comes back here to leave.
  using Outbox = std::vector<std::pair<Member*, Text>>;

  Room* find(const std::string& room);
  Room* open(const std::string& room, JoinResult& refused);
  void take(Room& r, const std::string& room, int seat, Member& who, const std::string& token, Outbox& out);
  void reclaim(Room& r, const std::string& room, int seat, Member& who, Outbox& out);
  void vacate(Room& r, const std::string& room, int seat, Leave how, Outbox& out);
  void expire(const std::string& room, int seat, std::uint64_t away);
  void forget_if_empty(const std::string& room);
  // Everyone in the room but the given seat (or watcher), each with the same text.
  void tell_others(const Room& r, const Member* except, const Text& text, Outbox& out) const;
  static std::size_t players(const Room& r);
  // The room's seat count while a seat is taken or held; 0 before that.
  static int seat_count(const Room& r);
  static void send(Outbox& out);

  RoomLimits limits_;
  Timers& timers_;
  std::array<Text, kMostSeats> away_texts_;  // {"k":"away","grace":S,"seat":I} for each seat I
  std::unordered_map<std::string, Room> rooms_;
  std::unordered_map<const Member*, Place> places_;
  std::size_t watchers_ = 0, away_ = 0;
  std::uint64_t next_away_ = 1;
};

}  // namespace relay
