#include "rooms.hpp"

#include "fake_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using relay::Rooms;
using JR = Rooms::JoinResult;
using Leave = Rooms::Leave;
using V = std::vector<std::string>;

struct FakeMember final : relay::Member {
  std::vector<relay::Text> texts;
  int replaced_count = 0;
  std::string from = "192.0.2.1";
  FakeMember() = default;
  explicit FakeMember(std::string address) : from(std::move(address)) {}
  void deliver(const relay::Text& t) override { texts.push_back(t); }
  void replaced() override { ++replaced_count; }
  const std::string& address() const override { return from; }
  V got() const {
    V v;
    for (const auto& t : texts) v.push_back(*t);
    return v;
  }
  V take() {
    V v = got();
    texts.clear();
    return v;
  }
};

using relay_test::FakeTimers;

using Members = std::vector<relay::Member*>;

const std::string T1(32, 'a'), T2(32, 'b'), T3(32, 'c');
const std::string full = R"({"k":"full"})";
// The notices about one seat name it.
std::string about(const std::string& head, int seat) { return head + R"(,"seat":)" + std::to_string(seat) + "}"; }
std::string peer(int seat) { return about(R"({"k":"peer")", seat); }
std::string left(int seat) { return about(R"({"k":"left")", seat); }
std::string back(int seat) { return about(R"({"k":"back")", seat); }
std::string away(int seat, int grace = 120) { return about(R"({"k":"away","grace":)" + std::to_string(grace), seat); }
// The seats whose player is connected, as the answers list them; by default the first n.
std::string seats_here(int n, std::vector<int> here) {
  if (here.empty())
    for (int i = 0; i < n; ++i) here.push_back(i);
  std::string list = "[";
  for (int s : here) {
    if (list.size() > 1) list += ',';
    list += std::to_string(s);
  }
  list += ']';
  return list;
}
const std::vector<int> nobody{-1};  // an empty list where the default would list seats
std::string here_list(int n, const std::vector<int>& here) { return here == nobody ? "[]" : seats_here(n, here); }
// A seat taken with a token is held for the grace, which its answer names; one without is not.
std::string joined(int n, int w, int seat, bool again = false, int grace = 120, int seats = 2,
                   const std::vector<int>& here = {}) {
  return R"({"k":"joined","n":)" + std::to_string(n) + R"(,"w":)" + std::to_string(w) + R"(,"seat":)" +
         std::to_string(seat) + R"(,"seats":)" + std::to_string(seats) + R"(,"here":)" + here_list(n, here) +
         (again ? R"(,"back":true)" : "") + (grace ? R"(,"grace":)" + std::to_string(grace) : "") + "}";
}
std::string watching(int n, int w, int seats = 2, const std::vector<int>& here = {}) {
  return R"({"k":"watching","n":)" + std::to_string(n) + R"(,"w":)" + std::to_string(w) + R"(,"seats":)" +
         std::to_string(seats) + R"(,"here":)" + here_list(n, here) + "}";
}
std::string watchers(int w) { return R"({"k":"watchers","w":)" + std::to_string(w) + "}"; }

struct Fixture {
  FakeTimers timers;
  Rooms rooms;
  explicit Fixture(relay::RoomLimits limits = {}) : rooms(limits, timers) {}
};

}  // namespace

TEST(Rooms, TwoPlayersMeetAThirdIsTurnedAway) {
  Fixture f;
  FakeMember a, b, c;
  EXPECT_EQ(f.rooms.join(a, "ABCD", T1), JR::joined);
  EXPECT_EQ(f.rooms.join(b, "ABCD", T2), JR::joined);
  EXPECT_EQ(f.rooms.join(c, "ABCD", T3), JR::full);
  EXPECT_EQ(a.got(), (V{joined(1, 0, 0), peer(1)}));
  EXPECT_EQ(b.got(), (V{joined(2, 0, 1)}));
  EXPECT_EQ(c.got(), (V{full}));
  EXPECT_EQ(f.rooms.others(a), Members{&b});
  EXPECT_EQ(f.rooms.others(b), Members{&a});
  EXPECT_EQ(f.rooms.others(c), Members{});
  EXPECT_EQ(f.rooms.role(c), Rooms::Role::none);
  EXPECT_EQ(f.rooms.room_count(), 1u);
}

// How a player's end reaches the room: a goodbye frees the seat at once, a drop holds a seat
// that has a token for the grace time, and a seat without a token cannot be held.
TEST(Rooms, GoodbyeFreesTheSeatADropHoldsOneWithAToken) {
  struct Case {
    const char* name;
    std::string token;
    Leave how;
    std::string heard;
    std::size_t away;
  } cases[] = {
      {"goodbye with a token", T1, Leave::goodbye, left(0), 0},
      {"goodbye without a token", "", Leave::goodbye, left(0), 0},
      {"drop with a token", T1, Leave::drop, away(0), 1},
      {"drop without a token", "", Leave::drop, left(0), 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    FakeMember a, b, w, late;
    f.rooms.join(a, "ABCD", c.token);
    f.rooms.join(b, "ABCD", T2);
    f.rooms.watch(w, "ABCD");
    b.texts.clear();
    w.texts.clear();
    f.rooms.leave(a, c.how);
    EXPECT_EQ(b.got(), V{c.heard}) << c.name;
    EXPECT_EQ(w.got(), V{c.heard}) << c.name;
    EXPECT_EQ(f.rooms.away_count(), c.away) << c.name;
    EXPECT_EQ(f.timers.running.size(), c.away) << c.name;
    // A held seat turns a stranger away; a free one takes it.
    EXPECT_EQ(f.rooms.join(late, "ABCD", T3), c.away ? JR::full : JR::joined) << c.name;
    f.rooms.leave(a, c.how);  // twice is harmless
    EXPECT_EQ(b.got().size(), c.away ? 1u : 2u) << c.name;
  }
}

TEST(Rooms, WhenTheGraceRunsOutTheRoomHearsLeftAndTheSeatIsFree) {
  Fixture f({5000, 32, std::chrono::seconds(7)});
  FakeMember a, b, c;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  b.texts.clear();
  f.rooms.leave(a, Leave::drop);
  EXPECT_EQ(f.timers.last, std::chrono::seconds(7));
  EXPECT_EQ(b.take(), V{R"({"k":"away","grace":7,"seat":0})"});
  f.timers.fire_all();
  EXPECT_EQ(b.take(), V{left(0)});
  EXPECT_EQ(f.rooms.away_count(), 0u);
  // The token no longer holds anything: it takes a seat as a newcomer.
  EXPECT_EQ(f.rooms.join(c, "ABCD", T1), JR::joined);
  EXPECT_EQ(c.got(), V{joined(2, 0, 0, false, 7)});
  EXPECT_EQ(b.take(), V{peer(0)});
}

// The same token takes its seat back: after a drop (from away) or while the old connection is
// still open (which is told it was replaced). The others hear "back" either way.
TEST(Rooms, TheSameTokenReclaimsItsSeat) {
  struct Case {
    const char* name;
    bool drop_first;
  } cases[] = {{"after a drop", true}, {"while the old connection is open", false}};
  for (const auto& c : cases) {
    Fixture f;
    FakeMember a, b, w, again;
    f.rooms.join(a, "ABCD", T1);
    f.rooms.join(b, "ABCD", T2);
    f.rooms.watch(w, "ABCD");
    if (c.drop_first) f.rooms.leave(a, Leave::drop);
    b.texts.clear();
    w.texts.clear();
    EXPECT_EQ(f.rooms.join(again, "ABCD", T1), JR::reclaimed) << c.name;
    EXPECT_EQ(again.got(), V{joined(2, 1, 0, true)}) << c.name;
    EXPECT_EQ(b.got(), V{back(0)}) << c.name;
    EXPECT_EQ(w.got(), V{back(0)}) << c.name;
    EXPECT_EQ(a.replaced_count, c.drop_first ? 0 : 1) << c.name;
    EXPECT_EQ(f.rooms.away_count(), 0u) << c.name;
    EXPECT_TRUE(f.timers.running.empty()) << c.name;
    EXPECT_EQ(f.rooms.others(b), Members{&again}) << c.name;
    EXPECT_EQ(f.rooms.role(a), Rooms::Role::none) << c.name;
    // The old connection's end, and a grace timer that had already expired, change nothing.
    f.rooms.leave(a, Leave::goodbye);
    for (auto& fire : f.timers.cancelled) fire();
    EXPECT_TRUE(b.got() == V{back(0)}) << c.name;
    EXPECT_EQ(f.rooms.others(b), Members{&again}) << c.name;
  }
}

TEST(Rooms, AWrongOrMissingTokenNeverTakesAHeldSeat) {
  struct Case {
    const char* name;
    std::string token;
  } cases[] = {{"another token", T3}, {"no token", ""}, {"the other seat's token", T2}};
  for (const auto& c : cases) {
    Fixture f;
    FakeMember a, b, x;
    f.rooms.join(a, "ABCD", T1);
    f.rooms.join(b, "ABCD", T2);
    f.rooms.leave(a, Leave::drop);
    b.texts.clear();
    JR expected = c.token == T2 ? JR::reclaimed : JR::full;
    EXPECT_EQ(f.rooms.join(x, "ABCD", c.token), expected) << c.name;
    if (expected == JR::full) {
      EXPECT_EQ(x.got(), V{full}) << c.name;
      EXPECT_TRUE(b.got().empty()) << c.name;
      EXPECT_EQ(f.rooms.away_count(), 1u) << c.name;
    } else {
      EXPECT_EQ(b.replaced_count, 1) << c.name;  // the token's own seat, not the held one
    }
  }
}

TEST(Rooms, ARoomIsForgottenWithNoMemberAndNoHeldSeat) {
  Fixture f;
  FakeMember a, b, w;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  f.rooms.leave(b, Leave::goodbye);
  f.rooms.leave(a, Leave::drop);
  EXPECT_EQ(f.rooms.room_count(), 1u) << "a held seat keeps the room";
  f.rooms.watch(w, "ABCD");
  EXPECT_EQ(w.got(), V{watching(1, 1, 2, nobody)});
  f.timers.fire_all();
  EXPECT_EQ(w.take(), (V{watching(1, 1, 2, nobody), left(0)}));
  EXPECT_EQ(f.rooms.room_count(), 1u) << "a watcher keeps the room";
  f.rooms.leave(w, Leave::drop);
  EXPECT_EQ(f.rooms.room_count(), 0u);
  EXPECT_EQ(f.rooms.watcher_count(), 0u);
}

TEST(Rooms, WatchersAreCountedToEveryoneElse) {
  Fixture f({5000, 2, std::chrono::seconds(120)});
  FakeMember a, b, w1, w2, w3;
  f.rooms.join(a, "ABCD", T1);
  EXPECT_EQ(f.rooms.watch(w1, "ABCD"), JR::joined);
  EXPECT_EQ(w1.got(), V{watching(1, 1)});
  f.rooms.join(b, "ABCD", T2);
  EXPECT_EQ(b.got(), V{joined(2, 1, 1)});
  EXPECT_EQ(w1.take(), (V{watching(1, 1), peer(1)}));
  EXPECT_EQ(f.rooms.watch(w2, "ABCD"), JR::joined);
  EXPECT_EQ(w2.got(), V{watching(2, 2)});
  EXPECT_EQ(w1.take(), V{watchers(2)});
  EXPECT_EQ(f.rooms.watch(w3, "ABCD"), JR::full) << "two watchers at most";
  EXPECT_EQ(w3.got(), V{full});
  f.rooms.leave(w1, Leave::goodbye);
  EXPECT_EQ(w2.take(), (V{watching(2, 2), watchers(1)}));
  EXPECT_EQ(a.take(), (V{joined(1, 0, 0), watchers(1), peer(1), watchers(2), watchers(1)}));
  EXPECT_EQ(b.take(), (V{joined(2, 1, 1), watchers(2), watchers(1)}));
  EXPECT_EQ(f.rooms.watcher_count(), 1u);
  EXPECT_EQ(f.rooms.role(w2), Rooms::Role::watcher);
  EXPECT_EQ(f.rooms.role(b), Rooms::Role::player);
}

TEST(Rooms, APlayersTextReachesEveryoneElseAsOneBuffer) {
  Fixture f;
  FakeMember a, b, w1, w2;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  f.rooms.watch(w1, "ABCD");
  f.rooms.watch(w2, "ABCD");
  for (auto* m : {&a, &b, &w1, &w2}) m->texts.clear();
  f.rooms.forward(a, R"({"k":"fire","x":1})");
  f.rooms.forward(w1, R"({"k":"from a watcher"})");  // not a player: nobody
  ASSERT_EQ(b.texts.size(), 1u);
  ASSERT_EQ(w1.texts.size(), 1u);
  ASSERT_EQ(w2.texts.size(), 1u);
  EXPECT_EQ(*b.texts[0], R"({"sender":0,"k":"fire","x":1})") << "stamped with the sender's seat";
  EXPECT_EQ(w1.texts[0].get(), b.texts[0].get());
  EXPECT_EQ(w2.texts[0].get(), b.texts[0].get());
  EXPECT_TRUE(a.texts.empty());
}

TEST(Rooms, CatchupGoesToThePlayersAndARecordToOneWatcher) {
  Fixture f;
  FakeMember a, b, w1, w2, other_room;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  f.rooms.watch(w1, "ABCD");
  f.rooms.watch(w2, "ABCD");
  f.rooms.join(other_room, "WXYZ", T3);
  for (auto* m : {&a, &b, &w1, &w2}) m->texts.clear();
  auto now = Rooms::Clock::now();
  EXPECT_TRUE(f.rooms.catchup(w2, now));
  EXPECT_FALSE(f.rooms.catchup(a, now));  // a player's is not a watcher's
  EXPECT_EQ(a.take(), V{R"({"k":"catchup","w":2})"});
  EXPECT_EQ(b.take(), V{R"({"k":"catchup","w":2})"});
  const std::string rec = R"({"k":"record","w":2,"m":[]})";
  EXPECT_EQ(f.rooms.record(b, {2}, rec), 0u);
  EXPECT_EQ(w2.take(), V{R"({"sender":1,"k":"record","w":2,"m":[]})"});
  EXPECT_TRUE(w1.got().empty() && a.got().empty());
  EXPECT_EQ(f.rooms.record(w1, {2}, rec), 1u) << "a watcher sends no records";
  EXPECT_EQ(f.rooms.record(other_room, {2}, rec), 1u) << "no record crosses rooms";
  f.rooms.leave(w2, Leave::drop);
  EXPECT_EQ(f.rooms.record(b, {2}, rec), 1u) << "the watcher is gone";
  EXPECT_EQ(f.rooms.record(b, {0}, rec), 1u);
  EXPECT_TRUE(w2.got().empty());
  // Ids are not given twice while the room lives.
  FakeMember w3;
  f.rooms.watch(w3, "ABCD");
  f.rooms.catchup(w3, now);
  EXPECT_EQ(a.got().back(), R"({"k":"catchup","w":3})");
}

TEST(Rooms, RoomsAreApartAndCodesExact) {
  Fixture f;
  FakeMember a, b, c, d;
  f.rooms.join(a, "ABCD", "");
  f.rooms.join(b, "abcd", "");
  f.rooms.join(c, "ABCD", "");
  f.rooms.join(d, "WXYZ", T1);
  EXPECT_EQ(f.rooms.others(a), Members{&c});
  EXPECT_EQ(f.rooms.others(b), Members{});
  EXPECT_EQ(b.got(), V{joined(1, 0, 0, false, 0)});  // no token: nothing to hold, no grace named
  EXPECT_EQ(f.rooms.others(d), Members{});
  EXPECT_EQ(f.rooms.room_count(), 3u);
  f.rooms.leave(d, Leave::goodbye);
  EXPECT_TRUE(d.got() == V{joined(1, 0, 0)});
  EXPECT_EQ(f.rooms.room_count(), 2u);
}

TEST(Rooms, NoNewRoomBeyondTheLimitButExistingOnesFill) {
  Fixture f({1, 32, std::chrono::seconds(120)});
  FakeMember a, b, c, w, x;
  f.rooms.join(a, "AAAA", T1);
  EXPECT_EQ(f.rooms.join(b, "BBBB", T2), JR::no_capacity);
  EXPECT_EQ(f.rooms.watch(w, "BBBB"), JR::no_capacity);
  EXPECT_TRUE(b.got().empty() && w.got().empty());
  EXPECT_EQ(f.rooms.join(c, "AAAA", T2), JR::joined);
  EXPECT_EQ(f.rooms.watch(x, "AAAA"), JR::joined);
}

TEST(Rooms, NoWatchingWhenTheLimitIsZero) {
  Fixture f({10, 0, std::chrono::seconds(120)});
  FakeMember w;
  EXPECT_EQ(f.rooms.watch(w, "AAAA"), JR::full);
  EXPECT_EQ(w.got(), V{full});
  EXPECT_EQ(f.rooms.room_count(), 0u);
}

namespace {

// A token of its own for each seat of the larger rooms.
std::string token(int i) { return std::string(32, static_cast<char>('a' + i)); }

// A room of `seats` seats, every one taken (member i with token(i)), and a watcher that came
// first; everyone's texts so far forgotten.
struct FullRoom {
  Fixture f;
  FakeMember players[relay::kMostSeats], w;
  int seats;
  explicit FullRoom(int n) : seats(n) {
    f.rooms.watch(w, "ROOM");
    for (int i = 0; i < n; ++i) f.rooms.join(players[i], "ROOM", token(i), n);
    clear();
  }
  void clear() {
    for (auto& p : players) p.texts.clear();
    w.texts.clear();
  }
  // Everyone but seat i (the watcher included) heard exactly `heard`.
  void expect_others_heard(int i, const V& heard, const std::string& what) {
    for (int j = 0; j < seats; ++j) {
      if (j == i) continue;
      EXPECT_EQ(players[j].take(), heard) << what << ", seat " << j;
    }
    EXPECT_EQ(w.take(), heard) << what << ", the watcher";
  }
};

}  // namespace

// The join that opens a room's seats sets how many there are; newcomers take them in order,
// a later join's count changes nothing, and one past the last seat hears "full".
TEST(Rooms, TheJoinThatOpensTheSeatsChoosesTwoToFour) {
  for (int n : {2, 3, 4}) {
    std::string name = std::to_string(n) + " seats";
    Fixture f;
    FakeMember w, players[relay::kMostSeats + 1];
    // A room a watcher opened has no seats yet.
    f.rooms.watch(w, "ROOM");
    EXPECT_EQ(w.take(), V{watching(0, 1, 0)}) << name;
    int later = n == 4 ? 2 : 4;  // what every later join asks for, in vain
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(f.rooms.join(players[i], "ROOM", token(i), i == 0 ? n : later), JR::joined) << name;
      EXPECT_EQ(players[i].got(), V{joined(i + 1, 1, i, false, 120, n)}) << name << ", seat " << i;
    }
    // The first has nobody to tell; each later one is news to everyone already there.
    V peers;
    for (int i = 1; i < n; ++i) peers.push_back(peer(i));
    EXPECT_EQ(w.take(), peers) << name;
    for (int j = 0; j < n; ++j) {
      V heard{joined(j + 1, 1, j, false, 120, n)};
      heard.insert(heard.end(), peers.begin() + j, peers.end());
      EXPECT_EQ(players[j].take(), heard) << name << ", seat " << j;
    }
    FakeMember& extra = players[n];
    EXPECT_EQ(f.rooms.join(extra, "ROOM", token(n), relay::kMostSeats), JR::full) << name;
    EXPECT_EQ(extra.got(), V{full}) << name;
    EXPECT_EQ(f.rooms.role(extra), Rooms::Role::none) << name;
    FakeMember late_watcher;
    f.rooms.watch(late_watcher, "ROOM");
    EXPECT_EQ(late_watcher.got(), V{watching(n, 2, n)}) << name;
  }
}

// Away, back and left name the seat they are about, to every other player and every watcher;
// the token takes its own seat back, and a seat freed is the one the next newcomer takes.
TEST(Rooms, AwayBackAndLeftNameTheSeatInRoomsOfTwoToFour) {
  for (int n : {2, 3, 4})
    for (int i = 0; i < n; ++i) {
      std::string name = std::to_string(n) + " seats, seat " + std::to_string(i);
      FullRoom room(n);
      room.f.rooms.leave(room.players[i], Leave::drop);
      room.expect_others_heard(i, V{away(i)}, name + ": away");
      FakeMember stranger;
      EXPECT_EQ(room.f.rooms.join(stranger, "ROOM", token(7)), JR::full) << name << ": a held seat";
      FakeMember again;
      EXPECT_EQ(room.f.rooms.join(again, "ROOM", token(i), 2), JR::reclaimed) << name;
      EXPECT_EQ(again.take(), V{joined(n, 1, i, true, 120, n)}) << name;
      room.expect_others_heard(i, V{back(i)}, name + ": back");
      EXPECT_EQ(room.f.rooms.others(again).size(), static_cast<std::size_t>(n - 1)) << name;
      room.f.rooms.leave(again, Leave::goodbye);
      room.expect_others_heard(i, V{left(i)}, name + ": left");
      FakeMember next;
      EXPECT_EQ(room.f.rooms.join(next, "ROOM", token(7)), JR::joined) << name;
      EXPECT_EQ(next.got(), V{joined(n, 1, i, false, 120, n)}) << name << ": the freed seat";
      room.expect_others_heard(i, V{peer(i)}, name + ": peer");
    }
}

TEST(Rooms, ANewcomerTakesTheLowestFreeSeat) {
  FullRoom room(4);
  room.f.rooms.leave(room.players[2], Leave::goodbye);
  room.f.rooms.leave(room.players[1], Leave::goodbye);
  room.f.rooms.leave(room.players[3], Leave::drop);  // held: not free
  FakeMember first, second, third;
  room.f.rooms.join(first, "ROOM", token(5));
  room.f.rooms.join(second, "ROOM", token(6));
  EXPECT_EQ(room.f.rooms.join(third, "ROOM", token(7)), JR::full);
  EXPECT_EQ(first.got(), (V{joined(3, 1, 1, false, 120, 4, {0, 1}), peer(2)}));
  EXPECT_EQ(second.got(), V{joined(4, 1, 2, false, 120, 4, {0, 1, 2})});
  EXPECT_EQ(room.w.take(), (V{left(2), left(1), away(3), peer(1), peer(2)}));
}

// After a restart (or on another server) the room is new: each page of a match under way asks
// for its own seat ("at"), whichever comes first, and a seat that is not free is "full".
TEST(Rooms, AJoinAtASeatTakesThatSeatOrNone) {
  Fixture f;
  FakeMember guest, host, stranger, late;
  EXPECT_EQ(f.rooms.join(guest, "ROOM", token(1), 2, 1), JR::joined);
  EXPECT_EQ(f.rooms.join(host, "ROOM", token(0), 2, 0), JR::joined);
  EXPECT_EQ(guest.got(), (V{joined(1, 0, 1, false, 120, 2, {1}), peer(0)}));
  EXPECT_EQ(host.got(), V{joined(2, 0, 0)});
  f.rooms.leave(host, Leave::goodbye);
  // Seat 0 is free now, but a join that wants seat 1 (taken) or seat 3 (beyond the room's two) gets none.
  EXPECT_EQ(f.rooms.join(stranger, "ROOM", token(2), 2, 1), JR::full);
  EXPECT_EQ(f.rooms.join(late, "ROOM", token(3), 2, 3), JR::full);
  EXPECT_EQ(stranger.got(), V{full});
  EXPECT_EQ(late.got(), V{full});
  // A token that holds a seat gets its own back whatever it asks for.
  FakeMember again;
  EXPECT_EQ(f.rooms.join(again, "ROOM", token(1), 2, 0), JR::reclaimed);
  EXPECT_EQ(again.got(), V{joined(1, 0, 1, true, 120, 2, {1})});
}

// Only a join that finds no seat taken or held chooses the count: a held seat keeps it; once
// every seat is free (watchers may stay), the next join chooses again.
TEST(Rooms, TheSeatCountLastsWhileASeatIsTakenOrHeld) {
  Fixture f;
  FakeMember w, a, b, c, d;
  f.rooms.watch(w, "ROOM");
  f.rooms.join(a, "ROOM", token(0), 3);
  f.rooms.leave(a, Leave::drop);
  f.rooms.join(b, "ROOM", token(1), 4);
  EXPECT_EQ(b.got(), V{joined(2, 1, 1, false, 120, 3, {1})}) << "a held seat keeps the count";
  f.rooms.leave(b, Leave::goodbye);
  f.timers.fire_all();
  EXPECT_EQ(w.take(), (V{watching(0, 1, 0), away(0), peer(1), left(1), left(0)}));
  EXPECT_EQ(f.rooms.room_count(), 1u) << "the watcher keeps the room";
  FakeMember w2;
  f.rooms.watch(w2, "ROOM");
  EXPECT_EQ(w2.take(), V{watching(0, 2, 0)}) << "no seats once every one is free";
  f.rooms.join(c, "ROOM", token(2), 4);
  f.rooms.join(d, "ROOM", token(3));
  EXPECT_EQ(c.take(), (V{joined(1, 2, 0, false, 120, 4), peer(1)}));
  EXPECT_EQ(d.take(), V{joined(2, 2, 1, false, 120, 4)});
}

// A player's text reaches every other connected player and every watcher as one buffer;
// a watcher's catchup reaches every connected player.
TEST(Rooms, InAFourSeatRoomTextsReachEveryOtherMemberAndCatchupEveryPlayer) {
  FullRoom room(4);
  FakeMember w2;
  room.f.rooms.watch(w2, "ROOM");
  room.f.rooms.leave(room.players[3], Leave::drop);  // away: hears nothing
  room.clear();
  w2.texts.clear();
  room.f.rooms.forward(room.players[2], R"({"sq":[2,1],"k":"fire"})");
  ASSERT_EQ(room.w.texts.size(), 1u);
  EXPECT_EQ(*room.w.texts[0], R"({"sender":2,"sq":[2,1],"k":"fire"})");
  for (FakeMember* m : {&room.players[0], &room.players[1], &room.w, &w2}) {
    ASSERT_EQ(m->texts.size(), 1u);
    EXPECT_EQ(m->texts[0].get(), room.w.texts[0].get()) << "one buffer for all";
  }
  EXPECT_TRUE(room.players[2].texts.empty());
  EXPECT_TRUE(room.players[3].texts.empty());
  EXPECT_EQ(room.f.rooms.others(room.players[2]), (Members{&room.players[0], &room.players[1]}));
  room.clear();
  w2.texts.clear();
  room.f.rooms.catchup(w2, Rooms::Clock::now());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(room.players[i].take(), V{R"({"k":"catchup","w":2})"}) << "seat " << i;
  EXPECT_TRUE(room.players[3].texts.empty());
  EXPECT_TRUE(room.w.got().empty() && w2.got().empty());
}

// A join answered "full" (a seat beyond the room's count, or one that is not free) to a code
// nobody uses leaves no room behind, however often it is sent; a room someone is in stays.
TEST(Rooms, AJoinThatTakesNoSeatLeavesNoEmptyRoom) {
  struct Case {
    const char* name;
    int seats, at;
  } cases[] = {{"seat 3 of two", 2, 3}, {"seat 2 of two", 2, 2}, {"seat 3 of three", 3, 3}};
  for (const auto& c : cases) {
    Fixture f({3, 32, std::chrono::seconds(120)});
    for (int i = 0; i < 10; ++i) {
      FakeMember x;
      EXPECT_EQ(f.rooms.join(x, "CODE" + std::to_string(i), token(0), c.seats, c.at), JR::full) << c.name;
      EXPECT_EQ(x.got(), V{full}) << c.name;
      EXPECT_EQ(f.rooms.role(x), Rooms::Role::none) << c.name;
    }
    EXPECT_EQ(f.rooms.room_count(), 0u) << c.name;
    // A room a watcher or a player is in is not forgotten for a "full".
    FakeMember w, a, x, y;
    f.rooms.watch(w, "SEEN");
    EXPECT_EQ(f.rooms.join(x, "SEEN", token(1), c.seats, c.at), JR::full) << c.name;
    f.rooms.join(a, "PLAY", token(2), c.seats);
    EXPECT_EQ(f.rooms.join(y, "PLAY", token(3), c.seats, c.at), JR::full) << c.name;
    EXPECT_EQ(f.rooms.room_count(), 2u) << c.name;
    // The room limit is still there for real rooms.
    FakeMember z;
    EXPECT_EQ(f.rooms.join(z, "MORE", token(4)), JR::joined) << c.name;
    EXPECT_EQ(f.rooms.room_count(), 3u) << c.name;
  }
}

// The seats held for dropped players are limited per address: a drop beyond the limit frees its
// seat at once (the others hear "left"), and a seat that stops being held (taken back, or its
// grace over) makes room for the next.
TEST(Rooms, SeatsHeldForOneAddressAreLimited) {
  relay::RoomLimits limits;
  limits.max_held_per_address = 2;
  Fixture f(limits);
  const std::string crowd = "203.0.113.7";
  std::vector<std::unique_ptr<FakeMember>> dropped, stay;
  auto room = [](int i) { return "HOLD" + std::to_string(i); };
  for (int i = 0; i < 4; ++i) {
    dropped.push_back(std::make_unique<FakeMember>(crowd));
    stay.push_back(std::make_unique<FakeMember>("198.51.100.1"));
    f.rooms.join(*dropped.back(), room(i), token(0));
    f.rooms.join(*stay.back(), room(i), token(1));
    stay.back()->texts.clear();
  }
  for (int i = 0; i < 3; ++i) f.rooms.leave(*dropped[i], Leave::drop);
  EXPECT_EQ(stay[0]->take(), V{away(0)});
  EXPECT_EQ(stay[1]->take(), V{away(0)});
  EXPECT_EQ(stay[2]->take(), V{left(0)}) << "the third drop from one address is not held";
  EXPECT_EQ(f.rooms.away_count(), 2u);
  EXPECT_EQ(f.rooms.holds_refused(), 1u);
  // Another address holds its own seats.
  FakeMember other("198.51.100.1"), other_peer("198.51.100.2");
  f.rooms.join(other, "ELSE", token(2));
  f.rooms.join(other_peer, "ELSE", token(3));
  f.rooms.leave(other, Leave::drop);
  EXPECT_EQ(f.rooms.away_count(), 3u);
  // Taking one back makes room: the next drop from the crowd is held.
  FakeMember again(crowd);
  EXPECT_EQ(f.rooms.join(again, room(0), token(0)), JR::reclaimed);
  f.rooms.leave(*dropped[3], Leave::drop);
  EXPECT_EQ(stay[3]->take(), V{away(0)});
  EXPECT_EQ(f.rooms.away_count(), 3u);
  // When the graces run out the seats are free, and so is the count.
  f.timers.fire_all();
  EXPECT_EQ(f.rooms.away_count(), 0u);
  f.rooms.leave(again, Leave::drop);
  EXPECT_EQ(stay[0]->got().back(), away(0));
  EXPECT_EQ(f.rooms.holds_refused(), 1u);
}

TEST(Rooms, WithNoHeldSeatsAllowedEveryDropIsALeave) {
  relay::RoomLimits limits;
  limits.max_held_per_address = 0;
  Fixture f(limits);
  FakeMember a, b;
  f.rooms.join(a, "ZERO", T1);
  f.rooms.join(b, "ZERO", T2);
  b.texts.clear();
  f.rooms.leave(a, Leave::drop);
  EXPECT_EQ(b.got(), V{left(0)});
  EXPECT_EQ(f.rooms.away_count(), 0u);
}

// The answers to a join and a watch list the seats whose player is connected: a seat held for a
// dropped player is not among them, the joiner's own is.
TEST(Rooms, AnswersSayWhichSeatsAreConnected) {
  FullRoom room(4);
  room.f.rooms.leave(room.players[1], Leave::drop);
  room.f.rooms.leave(room.players[3], Leave::drop);
  FakeMember w2;
  room.f.rooms.watch(w2, "ROOM");
  EXPECT_EQ(w2.got(), V{watching(4, 2, 4, {0, 2})});
  FakeMember again;
  room.f.rooms.join(again, "ROOM", token(3));
  EXPECT_EQ(again.got(), V{joined(4, 2, 3, true, 120, 4, {0, 2, 3})});
  room.f.rooms.leave(room.players[0], Leave::goodbye);
  FakeMember newcomer;
  room.f.rooms.join(newcomer, "ROOM", token(8));
  EXPECT_EQ(newcomer.got(), V{joined(4, 2, 0, false, 120, 4, {0, 2, 3})}) << "the held seat counts, is not here";
}

// One record may name several watchers: each present one gets it (one buffer, stamped with the
// sender's seat), each once; the missing ones are counted.
TEST(Rooms, ARecordGoesToEveryWatcherItNames) {
  Fixture f;
  FakeMember a, b, w1, w2, w3;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  for (auto* w : {&w1, &w2, &w3}) f.rooms.watch(*w, "ABCD");
  for (auto* m : {&a, &b, &w1, &w2, &w3}) m->texts.clear();
  const std::string rec = R"({"k":"record","w":[1,3,7],"z":"AAAA"})";
  EXPECT_EQ(f.rooms.record(a, {1, 3, 7}, rec), 1u) << "watcher 7 is not there";
  ASSERT_EQ(w1.texts.size(), 1u);
  ASSERT_EQ(w3.texts.size(), 1u);
  EXPECT_EQ(*w1.texts[0], R"({"sender":0,"k":"record","w":[1,3,7],"z":"AAAA"})");
  EXPECT_EQ(w3.texts[0].get(), w1.texts[0].get()) << "one buffer for all of them";
  EXPECT_TRUE(w2.got().empty() && a.got().empty() && b.got().empty());
  // Named twice or out of order: each watcher gets it once.
  EXPECT_EQ(f.rooms.record(b, {3, 2, 3}, rec), 0u);
  EXPECT_EQ(w2.take().size(), 1u);
  EXPECT_EQ(w3.take().size(), 2u);
  EXPECT_EQ(f.rooms.record(b, {}, rec), 0u);
  EXPECT_EQ(f.rooms.record(w1, {1, 2}, rec), 2u) << "a watcher sends no records";
}

// A watcher's catch-up costs every player a record: one watcher's reach the players at most
// once per catchup_every (the first at once), a room's at most catchups_per_room times in it.
TEST(Rooms, CatchupsAreBoundedPerWatcherAndPerRoom) {
  relay::RoomLimits limits;
  limits.catchup_every = std::chrono::seconds(5);
  limits.catchups_per_room = 3;
  Fixture f(limits);
  FakeMember a, b;
  f.rooms.join(a, "ABCD", T1);
  f.rooms.join(b, "ABCD", T2);
  std::vector<std::unique_ptr<FakeMember>> watchers;
  for (int i = 0; i < 5; ++i) {
    watchers.push_back(std::make_unique<FakeMember>());
    f.rooms.watch(*watchers.back(), "ABCD");
  }
  a.texts.clear();
  using namespace std::chrono_literals;
  auto t0 = Rooms::Clock::now();
  EXPECT_TRUE(f.rooms.catchup(*watchers[0], t0));
  EXPECT_FALSE(f.rooms.catchup(*watchers[0], t0 + 1s)) << "the same watcher, too soon";
  EXPECT_FALSE(f.rooms.catchup(*watchers[0], t0 + 4999ms));
  EXPECT_TRUE(f.rooms.catchup(*watchers[1], t0 + 1s));
  EXPECT_TRUE(f.rooms.catchup(*watchers[2], t0 + 2s));
  EXPECT_FALSE(f.rooms.catchup(*watchers[3], t0 + 3s)) << "the room's three are used";
  EXPECT_FALSE(f.rooms.catchup(*watchers[4], t0 + 4999ms));
  // Five seconds after the first, one of the room's three is free again, and the first watcher may ask.
  EXPECT_TRUE(f.rooms.catchup(*watchers[0], t0 + 5s));
  EXPECT_FALSE(f.rooms.catchup(*watchers[3], t0 + 5s));
  EXPECT_TRUE(f.rooms.catchup(*watchers[3], t0 + 6s));
  EXPECT_TRUE(f.rooms.catchup(*watchers[4], t0 + 7s));
  EXPECT_EQ(a.take(), (V{R"({"k":"catchup","w":1})", R"({"k":"catchup","w":2})", R"({"k":"catchup","w":3})",
                         R"({"k":"catchup","w":1})", R"({"k":"catchup","w":4})", R"({"k":"catchup","w":5})"}));
  // A flood from every watcher, long after: over any five seconds the players hear three at most.
  int passed = 0;
  for (int ms = 0; ms < 20000; ms += 5)
    for (auto& w : watchers) passed += f.rooms.catchup(*w, t0 + 100s + std::chrono::milliseconds(ms));
  EXPECT_EQ(passed, 12) << "three in each of four times five seconds";
  EXPECT_EQ(a.got().size(), 12u);
  auto catchups = [](const V& texts) {
    return std::count_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.starts_with(R"({"k":"catchup")"); });
  };
  EXPECT_EQ(catchups(b.got()), 18);
}

namespace {

const std::string kSecret(40, 's');
// An answer that carries the seat's ticket (it comes last).
std::string with_ticket(std::string answer, const std::string& ticket) {
  answer.pop_back();
  return answer + R"(,"ticket":")" + ticket + "\"}";
}

}  // namespace

// Where the servers share a secret, the answer to every join with a token carries that seat's
// ticket; a join without a token gets none, and without a secret nobody does.
TEST(Rooms, AnswersToJoinsWithATokenCarryTheSeatsTicket) {
  relay::SeatTickets tickets(kSecret);
  FakeTimers timers;
  Rooms rooms({}, timers, &tickets);
  FakeMember a, b, c, again;
  rooms.join(a, "ABCD", T1);
  rooms.join(b, "ABCD", "");
  EXPECT_EQ(a.take(), (V{with_ticket(joined(1, 0, 0), tickets.sign("ABCD", 0, T1)), peer(1)}));
  EXPECT_EQ(b.take(), V{joined(2, 0, 1, false, 0)});
  rooms.join(again, "ABCD", T1);
  EXPECT_EQ(again.take(), V{with_ticket(joined(2, 0, 0, true), tickets.sign("ABCD", 0, T1))});
  EXPECT_EQ(tickets.sign("ABCD", 0, T1).size(), 64u);
  Fixture plain;
  plain.rooms.join(c, "ABCD", T1);
  EXPECT_EQ(c.got(), V{joined(1, 0, 0)});
}

// After a restart (a new registry), a stranger who knows the code comes first and takes the
// seats; each owner's ticket takes its seat back, the stranger hears "full" and is closed as a
// replaced connection, the others hear "back". The stranger's own tickets take nothing back.
TEST(Rooms, ATicketTakesItsSeatBackFromAStranger) {
  relay::SeatTickets tickets(kSecret);
  FakeTimers timers;
  Rooms rooms({}, timers, &tickets);
  const std::string owner0 = token(0), owner1 = token(1), stranger0 = token(5), stranger1 = token(6);
  FakeMember s0, s1, w;
  rooms.join(s0, "ROOM", stranger0, 2, 0);
  rooms.join(s1, "ROOM", stranger1, 2, 1);
  rooms.watch(w, "ROOM");
  rooms.leave(s1, Leave::drop);  // held for the stranger
  for (auto* m : {&s0, &s1, &w}) m->texts.clear();
  // Without its ticket an owner is turned away, as today.
  FakeMember plain;
  EXPECT_EQ(rooms.join(plain, "ROOM", owner0, 2, 0), JR::full);
  // With it, the seat is the owner's: taken from a connected stranger...
  FakeMember o0;
  EXPECT_EQ(rooms.join(o0, "ROOM", owner0, 2, 0, tickets.sign("ROOM", 0, owner0)), JR::reclaimed);
  EXPECT_EQ(o0.take(), V{with_ticket(joined(2, 1, 0, true, 120, 2, {0}), tickets.sign("ROOM", 0, owner0))});
  EXPECT_EQ(s0.take(), V{full});
  EXPECT_EQ(s0.replaced_count, 1);
  EXPECT_EQ(rooms.role(s0), Rooms::Role::none);
  EXPECT_EQ(w.take(), V{back(0)});
  // ...and from one whose seat is held.
  FakeMember o1;
  EXPECT_EQ(rooms.join(o1, "ROOM", owner1, 2, 1, tickets.sign("ROOM", 1, owner1)), JR::reclaimed);
  EXPECT_EQ(rooms.away_count(), 0u);
  EXPECT_TRUE(timers.running.empty());
  EXPECT_EQ(o0.take(), V{back(1)});
  EXPECT_EQ(rooms.seats_claimed(), 2u);
  // The stranger's tickets are real (the server signed them), but a seat a ticket proved stays.
  FakeMember again0, again1;
  EXPECT_EQ(rooms.join(again0, "ROOM", stranger0, 2, 0, tickets.sign("ROOM", 0, stranger0)), JR::full);
  EXPECT_EQ(rooms.join(again1, "ROOM", stranger1, 2, 1, tickets.sign("ROOM", 1, stranger1)), JR::full);
  EXPECT_EQ(again0.got(), V{full});
  EXPECT_EQ(o0.replaced_count + o1.replaced_count, 0);
  EXPECT_EQ(rooms.others(o0), Members{&o1});
  // The owners talk to each other, stamped with their seats.
  rooms.forward(o1, R"({"k":"fire"})");
  EXPECT_EQ(o0.take(), V{R"({"sender":1,"k":"fire"})"});
  EXPECT_EQ(rooms.tickets_refused(), 0u);
}

TEST(Rooms, ATicketThatDoesNotVerifyIsCountedAndIgnored) {
  relay::SeatTickets tickets(kSecret), other(std::string(40, 'o'));
  FakeTimers timers;
  Rooms rooms({}, timers, &tickets);
  FakeMember s, a;
  rooms.join(s, "ROOM", token(5), 2, 0);
  struct Case {
    const char* name;
    std::string token;
    int at;
    std::string ticket;
  } cases[] = {
      {"another server's secret", token(0), 0, other.sign("ROOM", 0, token(0))},
      {"another seat", token(0), 0, tickets.sign("ROOM", 1, token(0))},
      {"another room", token(0), 0, tickets.sign("ROOX", 0, token(0))},
      {"another token", token(0), 0, tickets.sign("ROOM", 0, token(1))},
      {"a shape of no use", token(0), 0, "unusable"},
  };
  std::uint64_t refused = 0;
  for (const auto& c : cases) {
    FakeMember x;
    EXPECT_EQ(rooms.join(x, "ROOM", c.token, 2, c.at, c.ticket), JR::full) << c.name;
    EXPECT_EQ(rooms.tickets_refused(), ++refused) << c.name;
  }
  EXPECT_EQ(s.replaced_count, 0);
  // Ignored, not refused: a join with a wrong ticket takes a free seat as any join does.
  EXPECT_EQ(rooms.join(a, "ROOM", token(1), 2, 1, other.sign("ROOM", 1, token(1))), JR::joined);
  EXPECT_EQ(rooms.tickets_refused(), refused + 1);
  EXPECT_EQ(rooms.seats_claimed(), 0u);
}

// A stranger who comes first after a restart may open the room with fewer seats than the match
// had: a ticket for a seat beyond them still takes it. Strangers without tickets open and take
// seats as ever.
TEST(Rooms, ATicketForASeatBeyondTheCountRaisesIt) {
  relay::SeatTickets tickets(kSecret);
  FakeTimers timers;
  Rooms rooms({}, timers, &tickets);
  FakeMember s, o3, late;
  EXPECT_EQ(rooms.join(s, "QUAD", token(5)), JR::joined);
  EXPECT_EQ(rooms.join(o3, "QUAD", token(3), 4, 3, tickets.sign("QUAD", 3, token(3))), JR::joined);
  EXPECT_EQ(o3.got(), V{with_ticket(joined(2, 0, 3, false, 120, 4, {0, 3}), tickets.sign("QUAD", 3, token(3)))});
  EXPECT_EQ(rooms.join(late, "QUAD", token(6)), JR::joined);
  EXPECT_EQ(late.got(), V{with_ticket(joined(3, 0, 1, false, 120, 4, {0, 1, 3}), tickets.sign("QUAD", 1, token(6)))});
  EXPECT_EQ(rooms.seats_claimed(), 0u);
}

// Without a secret a ticket means nothing: not checked, not counted, and no answer carries one.
TEST(Rooms, WithoutASecretTicketsAreIgnored) {
  relay::SeatTickets tickets(kSecret);
  Fixture f;
  FakeMember s, o;
  f.rooms.join(s, "ROOM", token(5), 2, 0);
  EXPECT_EQ(f.rooms.join(o, "ROOM", token(0), 2, 0, tickets.sign("ROOM", 0, token(0))), JR::full);
  EXPECT_EQ(s.replaced_count, 0);
  EXPECT_EQ(f.rooms.tickets_refused(), 0u);
  EXPECT_EQ(s.got(), V{joined(1, 0, 0)});
}
