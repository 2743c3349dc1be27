// Open rooms: which joins open one, when it is listed and leaves the list, the limit per host
// address, and the list as /rooms writes it (pages, order, age, names as data).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "message.hpp"
#include "room_list.hpp"
#include "rooms.hpp"
#include "fake_room.hpp"

namespace {

using relay::Listing;
using relay::ListedRoom;
using relay::Rooms;
using JR = Rooms::JoinResult;
using LR = Rooms::ListingResult;

using FakeMember = relay_test::TextMember;
using FakeTimers = relay_test::FakeTimers;

// Thirty-two copies of one character, the length a seat token must have; the letters used here are
// lowercase hexadecimal digits, so each makes a valid token.
std::string token(char c) { return std::string(32, c); }
// A lobby listing: phase false means lobby, and turn 45 lies inside the 5 to 120 that recognise
// accepts.
const Listing kLobby{"Reef Raiders", "classic", 45, false};

// A registry whose wall clock the test moves, and what it told about the list.
struct World {
  FakeTimers timers;
  Rooms rooms;
  // The registry's wall clock reads this field through wall_ms, so opening times and ages follow
  // the test and not real time.
  std::int64_t clock_ms = 1'700'000'000'000;
  std::vector<std::string> changes;  // "CODE" for an entry, "-CODE" for one that left
  // timers is declared before rooms, so it is already constructed when rooms receives it here.
  explicit World(relay::RoomLimits limits = {}) : rooms(limits, timers) {
    rooms.wall_ms = [this] { return clock_ms; };
    // The callback gets a null entry when a room leaves the list; that case is recorded with a
    // leading minus sign.
    rooms.on_list_change = [this](const std::string& code, const ListedRoom* r) {
      changes.push_back(r ? code : "-" + code);
    };
  }
  // A host that opens `code` as an open room and lists it.
  void host(FakeMember& m, const std::string& code, Listing listing = kLobby) {
    // The final true asks for an open room; ASSERT inside this helper returns only from the
    // helper, and the test goes on.
    ASSERT_EQ(rooms.join(m, code, token('a'), 2, -1, {}, true), JR::joined);
    ASSERT_EQ(rooms.listing(m, listing), LR::listed);
  }
  // The default count of 100 covers every list these tests build (at most 45 rooms), so codes()
  // returns the whole list in order.
  std::vector<std::string> codes(std::size_t first = 0, std::size_t count = 100) const {
    std::vector<std::string> out;
    for (const ListedRoom& r : rooms.listed(first, count)) out.push_back(r.code);
    return out;
  }
};

}  // namespace

TEST(OpenRooms, AnOpenJoinIsListedOnceItsHostSaysWhatItIs) {
  World w;
  FakeMember host;
  EXPECT_EQ(w.rooms.join(host, "OPEN", token('a'), 3, -1, {}, true), JR::joined);
  // An open join's reply carries "listed":true even before there is a listing; the entry appears
  // only after the host sends one.
  EXPECT_EQ(host.texts.back(),
            R"({"k":"joined","n":1,"w":0,"seat":0,"seats":3,"here":[0],"listed":true,"grace":120})");
  EXPECT_EQ(w.rooms.listed_count(), 0u) << "nothing to show before a listing";
  EXPECT_EQ(w.rooms.listing(host, kLobby), LR::listed);
  auto listed = w.rooms.listed(0, 20);
  ASSERT_EQ(listed.size(), 1u);
  // An entry holds the code, the host's listing, the player count (1), the seats asked for (3) and
  // the opening time from the wall clock.
  EXPECT_EQ(listed[0], (ListedRoom{"OPEN", kLobby, 1, 3, w.clock_ms}));
  EXPECT_EQ(w.changes, std::vector<std::string>{"OPEN"});
}

TEST(OpenRooms, AJoinWithoutOpenSaysNothingOfTheListAndIsNeverListed) {
  World w;
  FakeMember host, guest;
  w.rooms.join(host, "SHUT", token('a'));
  EXPECT_EQ(host.texts.back().find("listed"), std::string::npos);
  EXPECT_EQ(w.rooms.listing(host, kLobby), LR::not_open);
  EXPECT_EQ(w.rooms.listed_count(), 0u);
  // "open" on a join into a room that is under way opens nothing.
  w.rooms.join(guest, "SHUT", token('b'), 2, -1, {}, true);
  EXPECT_NE(guest.texts.front().find(R"("listed":false)"), std::string::npos);
  EXPECT_EQ(w.rooms.listed_count(), 0u);
  EXPECT_EQ(w.rooms.open_refused(), 0u) << "not the address limit";
}

TEST(OpenRooms, OnlyTheHostListsItsRoom) {
  World w;
  FakeMember host, guest, watcher, stranger;
  w.host(host, "ROOM");
  w.rooms.join(guest, "ROOM", token('b'));
  w.rooms.watch(watcher, "ROOM");
  Listing other{"Imposters", "classic", 5, true};
  // A guest or watcher in the room gets not_host; a member in no room at all gets no_room, and the
  // host's listing is left unchanged.
  EXPECT_EQ(w.rooms.listing(guest, other), LR::not_host);
  EXPECT_EQ(w.rooms.listing(watcher, other), LR::not_host);
  EXPECT_EQ(w.rooms.listing(stranger, other), LR::no_room);
  EXPECT_EQ(w.rooms.listed(0, 20)[0].listing, kLobby);
  for (FakeMember* m : {&host, &guest, &watcher})
    for (const auto& t : m->texts) EXPECT_EQ(t.find("Imposters"), std::string::npos) << "a listing is not passed on";
}

TEST(OpenRooms, TheEntryFollowsThePlayersAndThePhase) {
  World w;
  FakeMember host, guest;
  w.host(host, "ROOM");
  w.rooms.join(guest, "ROOM", token('b'));
  EXPECT_EQ(w.rooms.listed(0, 1)[0].players, 2);
  Listing battle = kLobby;
  battle.battle = true;
  w.rooms.listing(host, battle);
  EXPECT_TRUE(w.rooms.listed(0, 1)[0].listing.battle) << "a room in battle stays listed";
  w.rooms.leave(guest, Rooms::Leave::goodbye);
  EXPECT_EQ(w.rooms.listed(0, 1)[0].players, 1);
  // Four notices: the listing, the guest's arrival (2 players), the battle listing, and the guest
  // leaving (1 player).
  EXPECT_EQ(w.changes, (std::vector<std::string>{"ROOM", "ROOM", "ROOM", "ROOM"}));
  w.changes.clear();
  w.rooms.listing(host, battle);
  EXPECT_TRUE(w.changes.empty()) << "the same listing again changes nothing";
}

TEST(OpenRooms, ARoomLeavesTheListWhenItEnds) {
  World w;
  FakeMember host, watcher;
  w.host(host, "GONE");
  w.rooms.watch(watcher, "GONE");
  w.rooms.leave(host, Rooms::Leave::goodbye);
  // The host said goodbye, but the room lives on while a watcher is in it, and so does its entry.
  EXPECT_EQ(w.rooms.listed_count(), 1u) << "a watcher keeps the room";
  w.rooms.leave(watcher, Rooms::Leave::goodbye);
  EXPECT_EQ(w.rooms.listed_count(), 0u);
  EXPECT_EQ(w.changes.back(), "-GONE");
  // A held seat keeps it until the grace ends.
  FakeMember again;
  w.host(again, "HELD");
  w.rooms.leave(again, Rooms::Leave::drop);
  EXPECT_EQ(w.codes(), std::vector<std::string>{"HELD"});
  // Every running timer is fired from a copy of the map, so firings that change timers.running do
  // not alter this loop; that ends the held seat's grace.
  for (auto& [id, fire] : std::map(w.timers.running)) fire();
  EXPECT_EQ(w.rooms.listed_count(), 0u);
  EXPECT_EQ(w.changes.back(), "-HELD");
}

// Four members share one address; the fourth open join is still a join but is refused a listing,
// and open_refused counts it.
TEST(OpenRooms, OneAddressListsThreeRoomsAtOnce) {
  World w;
  FakeMember a{"198.51.100.7"}, b{"198.51.100.7"}, c{"198.51.100.7"}, d{"198.51.100.7"}, e{"203.0.113.9"};
  w.host(a, "R1");
  w.host(b, "R2");
  w.host(c, "R3");
  EXPECT_EQ(w.rooms.join(d, "R4", token('d'), 2, -1, {}, true), JR::joined) << "still joined";
  EXPECT_NE(d.texts.back().find(R"("listed":false)"), std::string::npos);
  EXPECT_EQ(w.rooms.listing(d, kLobby), LR::not_open);
  EXPECT_EQ(w.rooms.open_refused(), 1u);
  w.host(e, "R5");  // another address has its own three
  EXPECT_EQ(w.codes(), (std::vector<std::string>{"R1", "R2", "R3", "R5"}));
  // When one of the three ends, the address may open another.
  w.rooms.leave(b, Rooms::Leave::goodbye);
  FakeMember f{"198.51.100.7"};
  w.host(f, "R6");
  EXPECT_EQ(w.codes(), (std::vector<std::string>{"R1", "R3", "R5", "R6"}));
}

TEST(OpenRooms, OldestFirstTwentyAPage) {
  World w;
  std::vector<std::unique_ptr<FakeMember>> hosts;
  std::vector<std::string> codes;
  // Each host has its own address to stay under the three-per-address limit; codes run Z100 down
  // to Z56, opened one second apart.
  for (int i = 0; i < 45; ++i) {
    // Codes against the order of opening: the list goes by age, not by name.
    std::string code = "Z";
    code += std::to_string(100 - i);
    hosts.push_back(std::make_unique<FakeMember>("10.0.0." + std::to_string(i)));
    w.host(*hosts.back(), code);
    codes.push_back(code);
    w.clock_ms += 1000;
  }
  // Twenty a page: the list runs oldest first, so page 0 is the first twenty opened and page 2
  // holds the last five.
  EXPECT_EQ(w.codes(0, 20), std::vector<std::string>(codes.begin(), codes.begin() + 20));
  EXPECT_EQ(w.codes(40, 20), std::vector<std::string>(codes.begin() + 40, codes.end()));
  EXPECT_TRUE(w.codes(45, 20).empty());

  rapidjson::Document page;
  std::string json = relay::local_rooms_page(w.rooms, 2, w.clock_ms);
  page.Parse(json.c_str());
  ASSERT_FALSE(page.HasParseError()) << json;
  EXPECT_EQ(page["page"].GetInt(), 2);
  // 45 rooms at twenty a page make 3 pages; room 40 (Z60) opened 40 s after the start and the
  // clock now reads 45 s after it, so its age is 5, and room 44's is 1.
  EXPECT_EQ(page["pages"].GetInt(), 3);
  EXPECT_TRUE(page["available"].GetBool());
  ASSERT_EQ(page["rooms"].Size(), 5u);
  EXPECT_STREQ(page["rooms"][0]["code"].GetString(), "Z60");
  EXPECT_EQ(page["rooms"][0]["age"].GetInt(), 5) << "opened five seconds before the clock's now";
  EXPECT_EQ(page["rooms"][4]["age"].GetInt(), 1);
  std::string beyond = relay::local_rooms_page(w.rooms, 9, w.clock_ms);
  // A page past the end is empty but still reports the true page count.
  EXPECT_EQ(beyond, R"({"rooms":[],"page":9,"pages":3,"available":true})");
}

TEST(OpenRooms, EachRoomAsThePageReadsIt) {
  ListedRoom r{"ABCD", Listing{"Reef", "big-maps", 30, true}, 1, 4, 10'000};
  // The third argument is the total number of rooms; age is (72,999 - 10,000) / 1000 = 62.999,
  // written as 62, so part seconds are dropped.
  EXPECT_EQ(relay::rooms_page({r}, 0, 1, 72'999),
            R"({"rooms":[{"code":"ABCD","team":"Reef","players":1,"seats":4,"phase":"battle","style":"big-maps",)"
            R"("turn":30,"age":62}],"page":0,"pages":1,"available":true})");
  EXPECT_EQ(relay::rooms_page({}, 0, 0, 0), R"({"rooms":[],"page":0,"pages":0,"available":true})");
  // 21 rooms at twenty a page need 2 pages.
  EXPECT_EQ(relay::rooms_page({r}, 0, 21, 10'000).find(R"("pages":2)") != std::string::npos, true);
  EXPECT_EQ(relay::rooms_unavailable(4), R"({"rooms":[],"page":4,"pages":0,"available":false})");
  // A clock behind the opening (another server's) shows age 0, never less.
  EXPECT_NE(relay::rooms_page({r}, 0, 1, 5'000).find(R"("age":0)"), std::string::npos);
}

TEST(OpenRooms, ATeamNameIsDataWhateverItHolds) {
  // The name holds markup, a quote, a backslash, control character 0x01 and a four-byte UTF-8
  // character; parsing the output must give back exactly these bytes.
  const std::string name = "</script><b>\"x\"\\ \x01\xF0\x9F\x8C\x8A";
  ListedRoom r{"ABCD", Listing{name, "classic", 30, false}, 1, 2, 0};
  std::string json = relay::rooms_page({r}, 0, 1, 0);
  EXPECT_EQ(json.find("\"x\"\\ "), std::string::npos) << "quotes and backslashes are escaped";
  EXPECT_EQ(json.find('\x01'), std::string::npos) << "control characters are escaped";
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  ASSERT_FALSE(doc.HasParseError()) << json;
  EXPECT_EQ(std::string(doc["rooms"][0]["team"].GetString(), doc["rooms"][0]["team"].GetStringLength()), name);
}

TEST(OpenRooms, AListingIsReadExactly) {
  using relay::Kind;
  using relay::recognise;
  auto ok = recognise(R"({"k":"listing","team":"Reef Raiders 🌊","style":"big-maps","turn":45,"phase":"battle"})");
  ASSERT_EQ(ok.kind, Kind::listing);
  EXPECT_EQ(ok.listing, (Listing{"Reef Raiders 🌊", "big-maps", 45, true}));
  EXPECT_EQ(recognise(R"({"k":"listing","team":"","style":"a","turn":5,"phase":"lobby"})").kind, Kind::listing);
  // Twenty characters is the longest team accepted; the first rejected case below adds one more.
  const std::string twenty(20, 'x');
  EXPECT_EQ(recognise(R"({"k":"listing","team":")" + twenty + R"(","style":"a","turn":120,"phase":"lobby"})").kind,
            Kind::listing);
  for (const std::string& t : {
           R"({"k":"listing","team":")" + twenty + R"(x","style":"a","turn":30,"phase":"lobby"})",
           std::string(R"({"k":"listing","team":"a","style":"Classic","turn":30,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"","turn":30,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"abcdefghijklmnopq","turn":30,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":4,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":121,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":30.5,"phase":"lobby"})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":30,"phase":"closed"})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":30})"),
           std::string(R"({"k":"listing","team":"a","style":"a","turn":30,"phase":"lobby","x":1})"),
           std::string(R"({"k":"listing","team":1,"style":"a","turn":30,"phase":"lobby"})"),
       })
    EXPECT_EQ(recognise(t).kind, Kind::bad_listing) << t;
}

TEST(OpenRooms, AJoinsOpenIsABooleanOrTheJoinIsBad) {
  using relay::Kind;
  using relay::recognise;
  // "open" absent reads as false; any value that is not a boolean makes the whole join bad, as a
  // bad room code does.
  EXPECT_TRUE(recognise(R"({"k":"join","room":"ABCD","open":true})").open);
  EXPECT_FALSE(recognise(R"({"k":"join","room":"ABCD","open":false})").open);
  EXPECT_FALSE(recognise(R"({"k":"join","room":"ABCD"})").open);
  EXPECT_EQ(recognise(R"({"k":"join","room":"ABCD","open":1})").kind, Kind::bad_join);
}
