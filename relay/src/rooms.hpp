// Rooms are named by a code: 2 to 4 player seats (as many as the join that opens them asks
// for) and up to --max-watchers watchers. The registry knows who sits where, holds the seat of
// a player who dropped for --grace seconds and sends the room events, each naming its seat; it
// never looks at what members say to each other, but stamps each player's text with the seat
// that said it (and a watcher's chat with the watcher's number), and keeps chat within its limits.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "message.hpp"
#include "rate.hpp"
#include "ticket.hpp"

namespace relay {

// One text handed to many members is one buffer they all share.
using Text = std::shared_ptr<const std::string>;

// A connection as the registry sees it: something that can be handed a text.
class Member {
 public:
  virtual void deliver(const Text& text) = 0;
  // A newer connection took this one's seat (with the same token, or with the seat's ticket):
  // close (code 4000).
  virtual void replaced() = 0;
  // The client's address, as the limits per address count it.
  virtual const std::string& address() const = 0;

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
  // Seats held for dropped players whose connections came from one address; a drop beyond it
  // frees the seat at once.
  std::size_t max_held_per_address = 8;
  // A watcher's catch-up reaches the players at most once in this time (the first at once), and
  // a room's catch-ups at most catchups_per_room times in it.
  std::chrono::seconds catchup_every{5};
  std::size_t catchups_per_room = 8;
  // Each member's chat: this many lines a second, with a burst of chat_burst.
  double chat_per_second = 1;
  double chat_burst = 3;
  // Open rooms listed at once for one host address; a further open room is joined, not listed.
  std::size_t max_open_per_address = 3;
};

// An open room as the list shows it: its host's listing, its seats, and when it was opened
// (milliseconds of the wall clock, so that servers can agree on its age and the list's order).
struct ListedRoom {
  std::string code;
  Listing listing;
  int players = 0;
  int seats = 0;
  std::int64_t opened_ms = 0;
  bool operator==(const ListedRoom&) const = default;
};

// Why a chat line was refused, as its {"k":"chatrefused","why":WHY} names it.
enum class ChatRefusal { rate, long_text, off, unreadable, count };
std::string_view chat_refusal_name(ChatRefusal why);

class Rooms {
 public:
  using Clock = std::chrono::steady_clock;

  // With `tickets`, every joined answer to a join with a token carries the seat's ticket, and a
  // join that shows one takes the seat it proves (see join()).
  Rooms(RoomLimits limits, Timers& timers, const SeatTickets* tickets = nullptr);
  Rooms(const Rooms&) = delete;
  Rooms& operator=(const Rooms&) = delete;

  // reclaimed: the token took back its seat (away, or still held by another connection, which
  // is told replaced()), or a ticket took its seat from another token. no_capacity sends
  // nothing: the caller refuses the connection.
  enum class JoinResult { joined, reclaimed, full, no_capacity };
  // goodbye: "bye" or a normal close, the seat is free at once. drop: any other end; a seat with
  // a token is held for the grace time.
  enum class Leave { goodbye, drop };
  enum class Role { none, player, watcher };

  // Takes a player seat, the lowest free one: answers "joined" (with "back" on a reclaim) or
  // "full", and tells the others "peer" or "back". An empty token takes a seat that can never be
  // reclaimed. `seats` (kFewestSeats..kMostSeats, as recognise() checked) sets the room's seat
  // count when no seat of the room is taken or held; otherwise it is ignored. `at` (0 up, or -1)
  // asks for that one seat: when it is not free the answer is "full". A join that leaves its
  // room with nobody in it (a "full" to a code nobody uses) leaves no room behind.
  //
  // A `ticket` that verifies for (room, at, token) proves the seat is the token's: the seat is
  // taken when free, and taken over when another token took or holds it without a ticket (a
  // stranger who came first after a restart): the connection there hears {"k":"full"} and is
  // closed as a replaced one (replaced(), code 4000, on which a page gives the seat up instead of
  // joining again to take it back), the others hear "back", and the join is answered as a
  // reclaim. A seat that a ticket proved is never taken over (else two tickets for one seat
  // would pass it back and forth); a ticket for a seat beyond the room's count (reopened with
  // fewer seats) raises the count to that seat. A ticket that does not verify is counted and the
  // join goes on without it.
  //
  // `open` (the join's "open":true): a join that takes seat 0 of a room with no seat taken or
  // held makes the room open, unless the host's address has limits.max_open_per_address open
  // rooms already (counted in open_refused()). Its answer, and any answer to a join with
  // `open`, says whether the room is open with "listed":true or false. An open room is listed
  // from its host's first listing until the room ends.
  JoinResult join(Member& who, const std::string& room, const std::string& token, int seats = kFewestSeats, int at = -1,
                  const std::string& ticket = {}, bool open = false);
  // Joins as a watcher: answers "watching" or "full"; the others hear "watchers".
  JoinResult watch(Member& who, const std::string& room);
  // Safe to call for a member that never joined, already left or was replaced.
  void leave(Member& who, Leave how);

  Role role(const Member& who) const;
  // A player's text, stamped with the player's seat (stamped()): to every other connected player
  // and every watcher, one shared buffer.
  void forward(const Member& player, std::string_view text);
  // A watcher asks the players for what it missed: they hear {"k":"catchup","w":ID}, at most
  // once per limits.catchup_every for each watcher (the first at once) and catchups_per_room
  // times per catchup_every for the room. False when it was dropped (or the sender is no watcher).
  bool catchup(const Member& watcher, Clock::time_point now);
  // A player's record for the watchers it names, stamped as forward() does, one buffer for all of
  // them, each watcher once. How many of the named watchers (each counted once) got nothing: not
  // there, or the sender is no player.
  std::size_t record(const Member& player, const std::vector<std::uint64_t>& watchers, std::string_view text);

  // A member's chat line (`fault` as recognise() judged it). A player's goes to every other
  // player and every watcher, stamped with its seat; a watcher's to the other watchers only,
  // stamped {"watcher":ID (its number, as in "catchup"). Refused (the shape, then the host's
  // rule for watchers, then the member's limits.chat_per_second bucket): the sender alone hears
  // {"k":"chatrefused","why":WHY}. A member in no room is not heard. True when delivered.
  bool chat(Member& who, ChatFault fault, std::string_view text, Clock::time_point now);
  // The host (seat 0) turns watchers' chat on or off; its text goes on, stamped, to everyone
  // else in the room. not_host: any other member (the text is dropped).
  enum class RuleResult { applied, not_host, no_room };
  RuleResult chatrule(const Member& who, bool watchers_chat, std::string_view text);

  // The host (seat 0) of an open room says what the list shows of it. Nothing is passed on.
  enum class ListingResult { listed, not_host, not_open, no_room };
  ListingResult listing(const Member& who, const Listing& listing);
  // The listed rooms, oldest first: `count` of them from the `first`.
  std::vector<ListedRoom> listed(std::size_t first, std::size_t count) const;
  std::size_t listed_count() const { return listed_.size(); }
  // Told each time a listed room's entry changes (with the entry) or the room leaves the list
  // (with nullptr), after the registry is consistent again.
  std::function<void(const std::string& code, const ListedRoom* room)> on_list_change;
  // The wall clock in milliseconds, for the opening time of open rooms (tests set their own).
  std::function<std::int64_t()> wall_ms;

  // The other connected players of who's room, in seat order; nothing for a watcher.
  std::vector<Member*> others(const Member& who) const;

  std::size_t room_count() const { return rooms_.size(); }
  std::size_t watcher_count() const { return watchers_; }
  std::size_t away_count() const { return away_; }
  // Tickets shown that did not verify; seats a ticket took over from another token; drops whose
  // seat was freed at once because their address held max_held_per_address seats already.
  std::uint64_t tickets_refused() const { return tickets_refused_; }
  std::uint64_t seats_claimed() const { return seats_claimed_; }
  std::uint64_t holds_refused() const { return holds_refused_; }
  // Chat lines delivered, and refused by why.
  std::uint64_t chats() const { return chats_; }
  // Open rooms that were joined but not listed: their host's address had enough listed.
  std::uint64_t open_refused() const { return open_refused_; }
  std::uint64_t chats_refused(ChatRefusal why) const { return chats_refused_[static_cast<std::size_t>(why)]; }

 private:
  struct Seat {
    std::string token;         // empty: never reclaimed
    Member* member = nullptr;  // null while away
    bool taken = false;
    bool proven = false;     // taken (or taken back) with a ticket that verified
    std::string address;     // the address of the connection that has (or last had) the seat
    std::uint64_t away = 0;  // while away: which absence the grace timer ends
    Timers::Id timer = 0;
  };
  struct Watcher {
    std::uint64_t id;
    Member* member;
    bool asked = false;  // whether a catch-up of this watcher's went to the players yet
    Clock::time_point last_catchup{};
  };
  struct Room {
    std::array<Seat, kMostSeats> seats;
    int size = 0;  // the seats in use, set by the join that finds none taken or held
    std::vector<Watcher> watchers;
    std::uint64_t next_watcher = 1;
    std::deque<Clock::time_point> catchups;  // when the catch-ups of the last catchup_every went
    bool watchers_chat = true;               // the host's rule
    bool open = false;                       // the host asked for it to be listed, and may
    std::string open_address;                // whose open rooms it counts with
    std::int64_t opened_ms = 0;
    std::uint64_t open_seq = 0;
    std::optional<Listing> listing;          // listed once the host said what it is
  };
  struct Place {
    std::string room;
    int seat = -1;  // -1: a watcher
    std::uint64_t watcher = 0;
    std::optional<RateLimit> chat;  // from the member's first chat line on
  };
  // Texts to send once the registry is consistent again: a delivery may end a member, which
  // comes back here to leave.
  using Outbox = std::vector<std::pair<Member*, Text>>;

  Room* find(const std::string& room);
  Room* open(const std::string& room, JoinResult& refused);
  void take(Room& r, const std::string& room, int seat, Member& who, const std::string& token, bool proven,
            Outbox& out, bool open = false);
  void reclaim(Room& r, const std::string& room, int seat, Member& who, bool proven, Outbox& out, bool open = false);
  // A listed room's entry changed: tell on_list_change.
  void relist(const std::string& room);
  ListedRoom entry(const std::string& code, const Room& r) const;
  // A seat held for a dropped player stops being held (its player is back, or it is freed).
  void unhold(Seat& s);
  Text joined(const Room& r, const std::string& room, int seat, bool back, bool open) const;
  void vacate(Room& r, const std::string& room, int seat, Leave how, Outbox& out);
  void expire(const std::string& room, int seat, std::uint64_t away);
  void forget_if_empty(const std::string& room);
  // Everyone in the room but the given seat (or watcher), each with the same text.
  void tell_others(const Room& r, const Member* except, const Text& text, Outbox& out) const;
  static std::size_t players(const Room& r);
  // The seats whose player is connected, as a JSON array: [0,2].
  static std::string here(const Room& r);
  // The room's seat count while a seat is taken or held; 0 before that.
  static int seat_count(const Room& r);
  static void send(Outbox& out);

  RoomLimits limits_;
  Timers& timers_;
  const SeatTickets* tickets_;
  std::array<Text, kMostSeats> away_texts_;  // {"k":"away","grace":S,"seat":I} for each seat I
  std::unordered_map<std::string, Room> rooms_;
  std::unordered_map<const Member*, Place> places_;
  std::unordered_map<std::string, std::size_t> held_;  // seats held for dropped players, by address
  std::size_t watchers_ = 0, away_ = 0;
  std::uint64_t next_away_ = 1;
  std::uint64_t tickets_refused_ = 0, seats_claimed_ = 0, holds_refused_ = 0;
  std::uint64_t chats_ = 0, open_refused_ = 0;
  // (opened_ms, open_seq, code) of the listed rooms: oldest first, in the order of opening.
  std::set<std::tuple<std::int64_t, std::uint64_t, std::string>> listed_;
  std::uint64_t next_open_ = 1;
  std::unordered_map<std::string, std::size_t> open_per_address_;
  std::array<std::uint64_t, static_cast<std::size_t>(ChatRefusal::count)> chats_refused_{};
};

}  // namespace relay
