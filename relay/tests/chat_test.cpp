// Chat in a room: what a chat line may be (message unit), who hears it with which stamp, the
// host's rule for watchers and each member's limit (rooms unit).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "message.hpp"
#include "rooms.hpp"
#include "fake_room.hpp"

namespace {

using relay::ChatFault;
using relay::ChatRefusal;
using relay::Kind;
using relay::recognise;
using relay::Rooms;
using V = std::vector<std::string>;
using namespace std::chrono_literals;

using FakeMember = relay_test::TextMember;
using FakeTimers = relay_test::FakeTimers;

const std::string T1(32, 'a'), T2(32, 'b');

std::string refused(const char* why) { return std::string(R"({"k":"chatrefused","why":")") + why + "\"}"; }

// A line of n copies of one character (given as UTF-8).
std::string repeat(const std::string& ch, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += ch;
  return s;
}
std::string say(const std::string& text) { return R"({"k":"chat","text":")" + text + "\"}"; }

// Two players and two watchers in one room, past their answers.
struct Room {
  FakeTimers timers;
  Rooms rooms;
  FakeMember host, guest, w1, w2;
  Rooms::Clock::time_point now = Rooms::Clock::now();
  explicit Room(relay::RoomLimits limits = {}) : rooms(limits, timers) {
    rooms.join(host, "ROOM", T1);
    rooms.join(guest, "ROOM", T2);
    rooms.watch(w1, "ROOM");
    rooms.watch(w2, "ROOM");
    for (FakeMember* m : {&host, &guest, &w1, &w2}) m->take();
  }
  bool chat(FakeMember& who, const std::string& text) {
    return rooms.chat(who, recognise(text).chat_fault, text, now);
  }
};

}  // namespace

TEST(ChatLine, ItsShapeIsJudgedAsTheRelayReadsIt) {
  struct Case {
    std::string text;
    ChatFault fault;
  };
  const std::vector<Case> cases = {
      {say("left flank, full power"), ChatFault::none},
      {R"({"k":"chat","emote":"wave"})", ChatFault::none},
      {R"({"k":"chat","text":"gg","emote":"cheer"})", ChatFault::none},
      {R"({"k":"chat","text":"","emote":"cheer"})", ChatFault::none},  // an emote needs no words
      {say(repeat("a", 200)), ChatFault::none},
      {say(repeat("a", 201)), ChatFault::long_text},
      // Code points, not bytes or UTF-16 units: 200 emoji (four bytes, two units each) fit.
      {say(repeat("\xF0\x9F\x8C\x8A", 200)), ChatFault::none},
      {say(repeat("\xF0\x9F\x8C\x8A", 201)), ChatFault::long_text},
      {say(repeat(R"(\ud83c\udf0a)", 200)), ChatFault::none},  // escaped, twelve bytes each
      {say(repeat(R"(\ud83c\udf0a)", 201)), ChatFault::long_text},
      {say(repeat("\xC3\xA9", 200)), ChatFault::none},
      {R"({"k":"chat"})", ChatFault::unreadable},
      {say(""), ChatFault::unreadable},
      {say("   \\t "), ChatFault::unreadable},  // an escaped tab (a raw one is no JSON)
      {say("\xC2\xA0\xE3\x80\x80\xEF\xBB\xBF\\n"), ChatFault::unreadable},  // what trim() takes away
      {say("\xE2\x80\x8B"), ChatFault::none},  // a zero-width space is no white space to trim()
      {R"({"k":"chat","text":7})", ChatFault::unreadable},
      {R"({"k":"chat","text":["hi"]})", ChatFault::unreadable},
      {R"({"k":"chat","text":"hi","t":"x"})", ChatFault::unreadable},
      {R"({"k":"chat","text":"hi","emote":"Wave"})", ChatFault::unreadable},
      {R"({"k":"chat","text":"hi","emote":"wave1"})", ChatFault::unreadable},
      {R"({"k":"chat","emote":""})", ChatFault::unreadable},
      {R"({"k":"chat","emote":")" + repeat("a", 17) + "\"}", ChatFault::unreadable},
      {R"({"k":"chat","emote":")" + repeat("a", 16) + "\"}", ChatFault::none},
      {R"({"k":"chat","emote":true})", ChatFault::unreadable},
  };
  for (const auto& c : cases) {
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, Kind::chat) << c.text;
    EXPECT_EQ(r.chat_fault, c.fault) << c.text;
  }
}

TEST(ChatLine, AStampOfItsOwnIsForgedAndABrokenOneUnreadable) {
  EXPECT_EQ(recognise(R"({"k":"chat","text":"hi","watcher":3})").kind, Kind::forged);
  EXPECT_EQ(recognise(R"({"watcher":1,"k":"chat","text":"hi"})").kind, Kind::forged);
  EXPECT_EQ(recognise(R"({"k":"chat","text":"hi","sender":1})").kind, Kind::forged);
  EXPECT_EQ(recognise(R"({"k":"fire","w\u0061tcher":2})").kind, Kind::forged);
  EXPECT_EQ(recognise(R"({"k":"chat","text":"hi","text":"other"})").kind, Kind::unreadable);
  EXPECT_EQ(recognise(R"({"k":"chat","text":"hi","n":1e400})").kind, Kind::unreadable);
  // A long text that is a chat line is still read as one.
  auto r = recognise(say(repeat("a", 300)));
  EXPECT_EQ(r.kind, Kind::chat);
  EXPECT_EQ(r.chat_fault, ChatFault::long_text);
  // The word as a value is nobody's stamp.
  EXPECT_EQ(recognise(say("watcher")).chat_fault, ChatFault::none);
  EXPECT_EQ(recognise(R"({"k":"fire","x":{"watcher":1}})").kind, Kind::other);
}

TEST(ChatLine, TheHostsRuleIsABooleanAndNothingElse) {
  auto on = recognise(R"({"k":"chatrule","watchers":true})");
  EXPECT_EQ(on.kind, Kind::chatrule);
  EXPECT_TRUE(on.watchers_chat);
  auto off = recognise(R"({"k":"chatrule","watchers":false})");
  EXPECT_EQ(off.kind, Kind::chatrule);
  EXPECT_FALSE(off.watchers_chat);
  for (const char* t : {R"({"k":"chatrule"})", R"({"k":"chatrule","watchers":0})",
                        R"({"k":"chatrule","watchers":"false"})", R"({"k":"chatrule","watchers":false,"x":1})"})
    EXPECT_EQ(recognise(t).kind, Kind::unreadable) << t;
}

TEST(ChatLine, AWatcherStampNamesItsNumber) {
  EXPECT_EQ(relay::watcher_stamped(R"({"k":"chat","text":"hi"})", 7), R"({"watcher":7,"k":"chat","text":"hi"})");
  EXPECT_EQ(relay::watcher_stamped(" { } ", 12), R"({"watcher":12} )");
}

TEST(ChatLine, CodePointsAndBlankness) {
  EXPECT_EQ(relay::code_points(""), 0u);
  EXPECT_EQ(relay::code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8C\x8A"), 4u);
  EXPECT_TRUE(relay::blank(""));
  EXPECT_TRUE(relay::blank(" \xE2\x80\xA8\xE2\x80\x8A"));  // a line separator and a hair space
  EXPECT_FALSE(relay::blank(" x "));
  EXPECT_FALSE(relay::blank("\xE2\x80"));  // cut short: not white space
  EXPECT_FALSE(relay::blank("\xFF"));
}

TEST(RoomChat, APlayersLineReachesEveryoneElseStampedWithItsSeat) {
  Room r;
  std::string line = say("left flank");
  EXPECT_TRUE(r.chat(r.guest, line));
  std::string heard = R"({"sender":1,"k":"chat","text":"left flank"})";
  EXPECT_EQ(r.host.take(), V{heard});
  EXPECT_EQ(r.w1.take(), V{heard});
  EXPECT_EQ(r.w2.take(), V{heard});
  EXPECT_EQ(r.guest.take(), V{}) << "the sender shows its own line itself";
  EXPECT_EQ(r.rooms.chats(), 1u);
}

TEST(RoomChat, AWatchersLineReachesTheOtherWatchersOnly) {
  Room r;
  EXPECT_TRUE(r.chat(r.w2, say("nice shot")));
  EXPECT_EQ(r.w1.take(), V{R"({"watcher":2,"k":"chat","text":"nice shot"})"});
  EXPECT_EQ(r.host.take(), V{});
  EXPECT_EQ(r.guest.take(), V{});
  EXPECT_EQ(r.w2.take(), V{});
}

TEST(RoomChat, ARefusedLineIsAnsweredToItsSenderAloneAndCounted) {
  Room r;
  EXPECT_FALSE(r.chat(r.host, say(repeat("a", 201))));
  EXPECT_FALSE(r.chat(r.w1, R"({"k":"chat","text":5})"));
  EXPECT_EQ(r.host.take(), V{refused("long")});
  EXPECT_EQ(r.w1.take(), V{refused("unreadable")});
  EXPECT_EQ(r.guest.take(), V{});
  EXPECT_EQ(r.w2.take(), V{});
  EXPECT_EQ(r.rooms.chats_refused(ChatRefusal::long_text), 1u);
  EXPECT_EQ(r.rooms.chats_refused(ChatRefusal::unreadable), 1u);
  EXPECT_EQ(r.rooms.chats(), 0u);
}

TEST(RoomChat, EachMemberHasABurstOfThreeThenOneASecond) {
  Room r;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.chat(r.host, say("go"))) << i;
  EXPECT_FALSE(r.chat(r.host, say("go")));
  EXPECT_EQ(r.host.take(), V{refused("rate")});
  // The other members' buckets are their own.
  EXPECT_TRUE(r.chat(r.guest, say("wait")));
  EXPECT_TRUE(r.chat(r.w1, say("hi")));
  r.now += 999ms;
  EXPECT_FALSE(r.chat(r.host, say("go")));
  r.now += 1ms;
  EXPECT_TRUE(r.chat(r.host, say("go")));
  EXPECT_FALSE(r.chat(r.host, say("go")));
  r.now += 10s;  // the burst again, no more
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.chat(r.host, say("go"))) << i;
  EXPECT_FALSE(r.chat(r.host, say("go")));
  EXPECT_EQ(r.rooms.chats_refused(ChatRefusal::rate), 4u);
  EXPECT_EQ(r.rooms.chats(), 9u);
}

TEST(RoomChat, ARefusedLineCostsNothingOfTheBurst) {
  Room r;
  for (int i = 0; i < 5; ++i) r.chat(r.host, say(repeat("a", 201)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.chat(r.host, say("ok"))) << i;
}

TEST(RoomChat, TheHostTurnsWatchersChatOffAndOn) {
  Room r;
  std::string off = R"({"k":"chatrule","watchers":false})";
  EXPECT_EQ(r.rooms.chatrule(r.host, false, off), Rooms::RuleResult::applied);
  std::string heard = R"({"sender":0,"k":"chatrule","watchers":false})";
  EXPECT_EQ(r.guest.take(), V{heard});
  EXPECT_EQ(r.w1.take(), V{heard});
  EXPECT_EQ(r.w2.take(), V{heard});
  EXPECT_FALSE(r.chat(r.w1, say("hello?")));
  EXPECT_EQ(r.w1.take(), V{refused("off")});
  EXPECT_EQ(r.w2.take(), V{});
  EXPECT_EQ(r.rooms.chats_refused(ChatRefusal::off), 1u);
  EXPECT_TRUE(r.chat(r.guest, say("players still talk")));
  EXPECT_EQ(r.w1.take().size(), 1u);
  EXPECT_EQ(r.rooms.chatrule(r.host, true, R"({"k":"chatrule","watchers":true})"), Rooms::RuleResult::applied);
  EXPECT_TRUE(r.chat(r.w1, say("back")));
}

TEST(RoomChat, NobodyButTheHostSetsTheRule) {
  Room r;
  std::string off = R"({"k":"chatrule","watchers":false})";
  EXPECT_EQ(r.rooms.chatrule(r.guest, false, off), Rooms::RuleResult::not_host);
  EXPECT_EQ(r.rooms.chatrule(r.w1, false, off), Rooms::RuleResult::not_host);
  FakeMember stranger;
  EXPECT_EQ(r.rooms.chatrule(stranger, false, off), Rooms::RuleResult::no_room);
  for (FakeMember* m : {&r.host, &r.guest, &r.w1, &r.w2}) EXPECT_EQ(m->take(), V{});
  EXPECT_TRUE(r.chat(r.w1, say("still on")));
}

TEST(RoomChat, AMemberInNoRoomIsNotHeard) {
  Room r;
  FakeMember stranger;
  EXPECT_FALSE(r.rooms.chat(stranger, ChatFault::none, say("hello"), r.now));
  EXPECT_EQ(stranger.take(), V{});
  for (FakeMember* m : {&r.host, &r.guest, &r.w1, &r.w2}) EXPECT_EQ(m->take(), V{});
}

TEST(RoomChat, TheRuleIsTheRoomsAndEndsWithIt) {
  Room r;
  r.rooms.chatrule(r.host, false, R"({"k":"chatrule","watchers":false})");
  for (FakeMember* m : {&r.host, &r.guest, &r.w1, &r.w2}) r.rooms.leave(*m, Rooms::Leave::goodbye);
  EXPECT_EQ(r.rooms.room_count(), 0u);
  FakeMember host, watcher;
  r.rooms.join(host, "ROOM", T1);
  r.rooms.watch(watcher, "ROOM");
  watcher.take();
  EXPECT_TRUE(r.rooms.chat(watcher, ChatFault::none, say("a new room"), r.now));
}
