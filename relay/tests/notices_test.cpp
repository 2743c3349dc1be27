// The list of the relay's own notices is the whole truth: the rooms send every kind on it and
// no other, and a member's text of any kind on it is judged as the relay's word ("catchup", which
// a watcher sends too, as the watcher's request).
#include "notices.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "message.hpp"
#include "rooms.hpp"
#include "fake_room.hpp"

namespace {

using relay::Kind;
using relay::Rooms;

using Member = relay_test::TextMember;
using Timers = relay_test::FakeTimers;

// The kind of a notice as the page reads it: {"k":"KIND", at the start of every one.
std::string kind_of(const std::string& text) {
  const std::string start = R"({"k":")";
  if (!text.starts_with(start)) return "(not a notice: " + text + ")";
  return text.substr(start.size(), text.find('"', start.size()) - start.size());
}

const std::string T1(32, 'a'), T2(32, 'b'), T3(32, 'c');

}  // namespace

TEST(Notices, TheRoomsSendEveryKindOnTheListAndNoOther) {
  Timers timers;
  Rooms rooms({}, timers);
  Member a, b, stranger, watcher, b_again;
  rooms.join(a, "ABCD", T1);         // joined
  rooms.join(b, "ABCD", T2);         // joined, and peer to the other
  rooms.join(stranger, "ABCD", T3);  // full
  rooms.watch(watcher, "ABCD");      // watching, and watchers to the players
  rooms.chat(watcher, relay::ChatFault::long_text, R"({"k":"chat"})", Rooms::Clock::now());  // chatrefused
  rooms.catchup(watcher, Rooms::Clock::now());  // catchup to the players
  rooms.leave(b, Rooms::Leave::drop);           // away
  rooms.join(b_again, "ABCD", T2);              // joined again, and back
  rooms.leave(b_again, Rooms::Leave::goodbye);  // left

  std::set<std::string> sent;
  for (const Member* m : {&a, &b, &stranger, &watcher, &b_again})
    for (const auto& t : m->texts) sent.insert(kind_of(t));
  std::set<std::string> listed(relay::kRelayNotices.begin(), relay::kRelayNotices.end());
  EXPECT_EQ(sent, listed);
  EXPECT_EQ(listed.size(), relay::kRelayNotices.size()) << "each kind once";
}

TEST(Notices, AMembersTextOfAKindOnTheListIsTheRelaysWord) {
  const std::string pad(relay::kMaxControlText, ' ');
  for (std::string_view kind : relay::kRelayNotices) {
    Kind expected = kind == "catchup" ? Kind::catchup : Kind::forged;
    std::string short_text = R"({"k":")" + std::string(kind) + R"("})";
    std::string long_text = R"({"k":")" + std::string(kind) + R"(","pad":")" + pad + R"("})";
    EXPECT_EQ(relay::recognise(short_text).kind, expected) << short_text;
    EXPECT_EQ(relay::recognise(long_text).kind, expected) << kind << " in a long text";
  }
  // Kinds near those on the list are ordinary texts.
  for (const char* text : {R"({"k":"joins"})", R"({"k":"Full"})", R"({"k":"watched"})", R"({"k":"catch"})"})
    EXPECT_EQ(relay::recognise(text).kind, Kind::other) << text;
}
