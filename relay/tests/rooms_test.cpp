#include <gtest/gtest.h>

#include <vector>

#include "rooms.hpp"

namespace {

struct FakeMember final : relay::Member {
  std::vector<std::string> got;
  void deliver(const relay::Text& t) override { got.push_back(*t); }
};

const std::string joined1 = R"({"k":"joined","n":1})", joined2 = R"({"k":"joined","n":2})",
                  peer = R"({"k":"peer"})", left = R"({"k":"left"})", full = R"({"k":"full"})";
using V = std::vector<std::string>;

}  // namespace

TEST(Rooms, TwoMeetAThirdIsTurnedAway) {
  relay::Rooms rooms(10);
  FakeMember a, b, c;
  EXPECT_EQ(rooms.join(a, "ABCD"), relay::Rooms::JoinResult::joined);
  EXPECT_EQ(rooms.join(b, "ABCD"), relay::Rooms::JoinResult::joined);
  EXPECT_EQ(rooms.join(c, "ABCD"), relay::Rooms::JoinResult::full);
  EXPECT_EQ(a.got, (V{joined1, peer}));
  EXPECT_EQ(b.got, (V{joined2}));
  EXPECT_EQ(c.got, (V{full}));
  EXPECT_EQ(rooms.other(a), &b);
  EXPECT_EQ(rooms.other(b), &a);
  EXPECT_EQ(rooms.other(c), nullptr);
  EXPECT_EQ(rooms.room_count(), 1u);
}

TEST(Rooms, LeavingTellsTheOtherAndFreesTheSeat) {
  relay::Rooms rooms(10);
  FakeMember a, b, c;
  rooms.join(a, "ABCD");
  rooms.join(b, "ABCD");
  rooms.leave(a);
  EXPECT_EQ(b.got, (V{joined2, left}));
  EXPECT_EQ(rooms.other(b), nullptr);
  rooms.leave(a);  // twice is harmless
  EXPECT_EQ(b.got.size(), 2u);
  // The free seat takes a newcomer, and the one who stayed hears "peer".
  EXPECT_EQ(rooms.join(c, "ABCD"), relay::Rooms::JoinResult::joined);
  EXPECT_EQ(c.got, (V{joined2}));
  EXPECT_EQ(b.got, (V{joined2, left, peer}));
  rooms.leave(b);
  rooms.leave(c);
  EXPECT_EQ(rooms.room_count(), 0u);
}

TEST(Rooms, RoomsAreApartAndCodesExact) {
  relay::Rooms rooms(10);
  FakeMember a, b, c, d;
  rooms.join(a, "ABCD");
  rooms.join(b, "abcd");
  rooms.join(c, "ABCD");
  rooms.join(d, "WXYZ");
  EXPECT_EQ(rooms.other(a), &c);
  EXPECT_EQ(rooms.other(b), nullptr);
  EXPECT_EQ(rooms.other(d), nullptr);
  EXPECT_EQ(rooms.room_count(), 3u);
  rooms.leave(d);
  EXPECT_TRUE(d.got == V{joined1});
  EXPECT_EQ(rooms.room_count(), 2u);
}

TEST(Rooms, NoNewRoomBeyondTheLimitButExistingOnesFill) {
  relay::Rooms rooms(1);
  FakeMember a, b, c;
  rooms.join(a, "AAAA");
  EXPECT_EQ(rooms.join(b, "BBBB"), relay::Rooms::JoinResult::no_capacity);
  EXPECT_TRUE(b.got.empty());
  EXPECT_EQ(rooms.join(c, "AAAA"), relay::Rooms::JoinResult::joined);
}
