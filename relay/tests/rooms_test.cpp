#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "rooms.hpp"

namespace {

using relay::Rooms;
using JR = Rooms::JoinResult;
using Leave = Rooms::Leave;
using V = std::vector<std::string>;

struct FakeMember final : relay::Member {
  std::vector<relay::Text> texts;
  int replaced_count = 0;
  void deliver(const relay::Text& t) override { texts.push_back(t); }
  void replaced() override { ++replaced_count; }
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

// Timers the test fires by hand; a cancelled one is forgotten, as the server's are.
struct FakeTimers final : relay::Timers {
  std::map<Id, std::function<void()>> running;
  std::vector<std::function<void()>> cancelled;
  std::chrono::seconds last{0};
  Id next = 1;
  Id start(std::chrono::seconds after, std::function<void()> fire) override {
    last = after;
    running.emplace(next, std::move(fire));
    return next++;
  }
  void cancel(Id id) override {
    auto it = running.find(id);
    if (it == running.end()) return;
    cancelled.push_back(std::move(it->second));
    running.erase(it);
  }
  void fire_all() {
    auto now = std::move(running);
    running.clear();
    for (auto& [id, fire] : now) fire();
  }
};

using Members = std::vector<relay::Member*>;

const std::string T1(32, 'a'), T2(32, 'b'), T3(32, 'c');
const std::string full = R"({"k":"full"})";
// The notices about one seat name it.
std::string about(const std::string& head, int seat) { return head + R"(,"seat":)" + std::to_string(seat) + "}"; }
std::string peer(int seat) { return about(R"({"k":"peer")", seat); }
std::string left(int seat) { return about(R"({"k":"left")", seat); }
std::string back(int seat) { return about(R"({"k":"back")", seat); }
std::string away(int seat, int grace = 120) { return about(R"({"k":"away","grace":)" + std::to_string(grace), seat); }
// A seat taken with a token is held for the grace, which its answer names; one without is not.
std::string joined(int n, int w, int seat, bool again = false, int grace = 120, int seats = 2) {
  return R"({"k":"joined","n":)" + std::to_string(n) + R"(,"w":)" + std::to_string(w) + R"(,"seat":)" +
         std::to_string(seat) + R"(,"seats":)" + std::to_string(seats) + (again ? R"(,"back":true)" : "") +
         (grace ? R"(,"grace":)" + std::to_string(grace) : "") + "}";
}
std::string watching(int n, int w, int seats = 2) {
  return R"({"k":"watching","n":)" + std::to_string(n) + R"(,"w":)" + std::to_string(w) + R"(,"seats":)" +
         std::to_string(seats) + "}";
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
  EXPECT_EQ(w.got(), V{watching(1, 1)});
  f.timers.fire_all();
  EXPECT_EQ(w.take(), (V{watching(1, 1), left(0)}));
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
  auto text = std::make_shared<const std::string>(R"({"k":"fire","x":1})");
  f.rooms.forward(a, text);
  f.rooms.forward(w1, std::make_shared<const std::string>("from a watcher"));  // not a player: nobody
  ASSERT_EQ(b.texts.size(), 1u);
  ASSERT_EQ(w1.texts.size(), 1u);
  ASSERT_EQ(w2.texts.size(), 1u);
  EXPECT_EQ(b.texts[0].get(), text.get());
  EXPECT_EQ(w1.texts[0].get(), text.get());
  EXPECT_EQ(w2.texts[0].get(), text.get());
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
  f.rooms.catchup(w2);
  f.rooms.catchup(a);  // a player's is not a watcher's
  EXPECT_EQ(a.take(), V{R"({"k":"catchup","w":2})"});
  EXPECT_EQ(b.take(), V{R"({"k":"catchup","w":2})"});
  auto rec = std::make_shared<const std::string>(R"({"k":"record","w":2,"m":[]})");
  EXPECT_TRUE(f.rooms.record(b, 2, rec));
  EXPECT_EQ(w2.take(), V{*rec});
  EXPECT_TRUE(w1.got().empty() && a.got().empty());
  EXPECT_FALSE(f.rooms.record(w1, 2, rec)) << "a watcher sends no records";
  EXPECT_FALSE(f.rooms.record(other_room, 2, rec)) << "no record crosses rooms";
  f.rooms.leave(w2, Leave::drop);
  EXPECT_FALSE(f.rooms.record(b, 2, rec)) << "the watcher is gone";
  EXPECT_FALSE(f.rooms.record(b, 0, rec));
  // Ids are not given twice while the room lives.
  FakeMember w3;
  f.rooms.watch(w3, "ABCD");
  f.rooms.catchup(w3);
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
  EXPECT_EQ(first.got(), (V{joined(3, 1, 1, false, 120, 4), peer(2)}));
  EXPECT_EQ(second.got(), V{joined(4, 1, 2, false, 120, 4)});
  EXPECT_EQ(room.w.take(), (V{left(2), left(1), away(3), peer(1), peer(2)}));
}

// After a restart (or on another server) the room is new: each page of a match under way asks
// for its own seat ("at"), whichever comes first, and a seat that is not free is "full".
TEST(Rooms, AJoinAtASeatTakesThatSeatOrNone) {
  Fixture f;
  FakeMember guest, host, stranger, late;
  EXPECT_EQ(f.rooms.join(guest, "ROOM", token(1), 2, 1), JR::joined);
  EXPECT_EQ(f.rooms.join(host, "ROOM", token(0), 2, 0), JR::joined);
  EXPECT_EQ(guest.got(), (V{joined(1, 0, 1), peer(0)}));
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
  EXPECT_EQ(again.got(), V{joined(1, 0, 1, true)});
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
  EXPECT_EQ(b.got(), V{joined(2, 1, 1, false, 120, 3)}) << "a held seat keeps the count";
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
  auto text = std::make_shared<const std::string>(R"({"sq":[2,1],"k":"fire"})");
  room.f.rooms.forward(room.players[2], text);
  for (FakeMember* m : {&room.players[0], &room.players[1], &room.w, &w2}) {
    ASSERT_EQ(m->texts.size(), 1u);
    EXPECT_EQ(m->texts[0].get(), text.get());
  }
  EXPECT_TRUE(room.players[2].texts.empty());
  EXPECT_TRUE(room.players[3].texts.empty());
  EXPECT_EQ(room.f.rooms.others(room.players[2]), (Members{&room.players[0], &room.players[1]}));
  room.clear();
  w2.texts.clear();
  room.f.rooms.catchup(w2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(room.players[i].take(), V{R"({"k":"catchup","w":2})"}) << "seat " << i;
  EXPECT_TRUE(room.players[3].texts.empty());
  EXPECT_TRUE(room.w.got().empty() && w2.got().empty());
}
