#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "message.hpp"

using relay::Kind;
using relay::recognise;

TEST(Recognise, TellsJoinPingAndEverythingElseApart) {
  struct Case {
    std::string text;
    Kind kind;
    std::string room;
  } cases[] = {
      {R"({"k":"join","room":"ABCD"})", Kind::join, "ABCD"},
      {R"({ "room" : "QXZW", "k" : "join" })", Kind::join, "QXZW"},
      {R"({"k":"join","room":"room-7_b","extra":[1,2,{"x":null}]})", Kind::join, "room-7_b"},
      {R"({"k":"ping"})", Kind::ping, ""},
      {R"({"k":"ping","t":5})", Kind::ping, ""},
      // Room codes that are not accepted.
      {R"({"k":"join"})", Kind::bad_join, ""},
      {R"({"k":"join","room":""})", Kind::bad_join, ""},
      {R"({"k":"join","room":7})", Kind::bad_join, ""},
      {R"({"k":"join","room":"AB CD"})", Kind::bad_join, ""},
      {R"({"k":"join","room":"ABCDEFGHIJKLMNOPQ"})", Kind::bad_join, ""},  // 17 characters
      {R"({"k":"join","room":"ÄBCD"})", Kind::bad_join, ""},
      {R"({"k":"join","room":"AB\u0000D"})", Kind::bad_join, ""},
      // Other kinds, other shapes and broken JSON are the peers' business.
      {R"({"k":"setup","s":{"seed":1}})", Kind::other, ""},
      {R"({"k":"Join","room":"ABCD"})", Kind::other, ""},
      {R"({"room":"ABCD"})", Kind::other, ""},
      {R"({"k":["join"],"room":"ABCD"})", Kind::other, ""},
      {R"(["join","ABCD"])", Kind::other, ""},
      {R"("ping")", Kind::other, ""},
      {R"({"k":"join","room":"ABCD")", Kind::other, ""},
      {R"({"k":"ping"} trailing)", Kind::other, ""},
      {"", Kind::other, ""},
      {"ping", Kind::other, ""},
  };
  for (const auto& c : cases) {
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.room, c.room) << c.text;
  }
}

TEST(Recognise, SeatsWatchersAndTheirKinds) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    Kind kind;
    std::string room, seat;
    std::uint64_t watcher;
  } cases[] = {
      {R"({"k":"join","room":"ABCD","seat":")" + token + "\"}", Kind::join, "ABCD", token, 0},
      {R"({"seat":")" + token + R"(","room":"ABCD","k":"join"})", Kind::join, "ABCD", token, 0},
      {R"({"k":"join","room":"ABCD"})", Kind::join, "ABCD", "", 0},
      // A seat that is present must be a token: 32 lowercase hexadecimal characters.
      {R"({"k":"join","room":"ABCD","seat":"0123456789ABCDEF0123456789abcdef"})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdef0123456789abcde"})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdef0123456789abcdef0"})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdeg0123456789abcdef"})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":""})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":null})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"ABCD","seat":12345})", Kind::bad_join, "", "", 0},
      {R"({"k":"join","room":"AB CD","seat":")" + token + "\"}", Kind::bad_join, "", "", 0},
      {R"({"k":"watch","room":"ABCD"})", Kind::watch, "ABCD", "", 0},
      {R"({"k":"watch","room":"ABCD","seat":")" + token + "\"}", Kind::watch, "ABCD", "", 0},  // a watcher has no seat
      {R"({"k":"watch"})", Kind::bad_join, "", "", 0},
      {R"({"k":"watch","room":"ABCD!"})", Kind::bad_join, "", "", 0},
      {R"({"k":"bye"})", Kind::bye, "", "", 0},
      {R"({"k":"catchup"})", Kind::catchup, "", "", 0},
      {R"({"k":"catchup","w":9})", Kind::catchup, "", "", 0},
      {R"({"k":"record","w":3,"m":[1,2]})", Kind::record, "", "", 3},
      {R"({"w":12,"k":"record"})", Kind::record, "", "", 12},
      // A record without a usable watcher goes to nobody.
      {R"({"k":"record"})", Kind::record, "", "", 0},
      {R"({"k":"record","w":"3"})", Kind::record, "", "", 0},
      {R"({"k":"record","w":-3})", Kind::record, "", "", 0},
      {R"({"k":"record","w":1.5})", Kind::record, "", "", 0},
      // The kind is the whole string, spelled with escapes or not.
      {R"({"k":"w\u0061tch","room":"ABCD"})", Kind::watch, "ABCD", "", 0},
      {R"({"k":"byebye"})", Kind::other, "", "", 0},
      {R"({"k":"recorded","w":3})", Kind::other, "", "", 0},
      {R"({"k":"chat","t":"bye, record this"})", Kind::other, "", "", 0},
  };
  for (const auto& c : cases) {
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.room, c.room) << c.text;
    EXPECT_EQ(r.seat, c.seat) << c.text;
    EXPECT_EQ(r.watcher, c.watcher) << c.text;
  }
}

// A join may ask for 2, 3 or 4 player seats; without "seats" it asks for 2. Anything else
// under that name is a bad join, as a bad room code is. A watcher's "seats" means nothing.
TEST(Recognise, AJoinAsksForTwoToFourSeats) {
  struct Case {
    std::string seats;  // the value as written; empty: no "seats" at all
    Kind kind;
    int asked;
  } cases[] = {
      {"", Kind::join, 2},        {"2", Kind::join, 2},         {"3", Kind::join, 3},
      {"4", Kind::join, 4},       {"1", Kind::bad_join, 2},     {"5", Kind::bad_join, 2},
      {"0", Kind::bad_join, 2},   {"-3", Kind::bad_join, 2},    {R"("3")", Kind::bad_join, 2},
      {"2.5", Kind::bad_join, 2}, {"3.0", Kind::bad_join, 2},   {"null", Kind::bad_join, 2},
      {"true", Kind::bad_join, 2}, {"[3]", Kind::bad_join, 2},  {"4294967299", Kind::bad_join, 2},
  };
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const auto& c : cases)
    for (bool with_token : {false, true}) {
      std::string text = R"({"k":"join","room":"ABCD")" + (with_token ? R"(,"seat":")" + token + "\"" : std::string()) +
                         (c.seats.empty() ? "" : R"(,"seats":)" + c.seats) + "}";
      auto r = recognise(text);
      EXPECT_EQ(r.kind, c.kind) << text;
      EXPECT_EQ(r.seats, c.asked) << text;
      EXPECT_EQ(r.room, c.kind == Kind::join ? "ABCD" : "") << text;
    }
  auto watch = recognise(R"({"k":"watch","room":"ABCD","seats":9})");
  EXPECT_EQ(watch.kind, Kind::watch);
  EXPECT_EQ(watch.seats, 2);
}

// A join may ask for one seat, 0 to 3 ("at"); anything else under that name is a bad join.
TEST(Recognise, AJoinMayAskForOneSeat) {
  struct Case {
    std::string at;  // as written; empty: no "at"
    Kind kind;
    int seat;
  } cases[] = {
      {"", Kind::join, -1},          {"0", Kind::join, 0},          {"3", Kind::join, 3},
      {"-1", Kind::bad_join, -1},    {"4", Kind::bad_join, -1},     {R"("1")", Kind::bad_join, -1},
      {"1.5", Kind::bad_join, -1},   {"null", Kind::bad_join, -1},  {"4294967297", Kind::bad_join, -1},
  };
  for (const auto& c : cases) {
    std::string text = R"({"k":"join","room":"ABCD","seat":"0123456789abcdef0123456789abcdef")" +
                       (c.at.empty() ? "" : R"(,"at":)" + c.at) + "}";
    auto r = recognise(text);
    EXPECT_EQ(r.kind, c.kind) << text;
    EXPECT_EQ(r.at, c.seat) << text;
  }
}

TEST(Recognise, LongTextsAreParsedOnlyForNoticesCatchupsAndRecords) {
  std::string pad = "\"pad\":\"" + std::string(400, 'x') + "\"";
  struct Case {
    std::string text;
    Kind kind;
    std::uint64_t watcher;
  } cases[] = {
      {R"({"k":"record","w":4,)" + pad + "}", Kind::record, 4},
      {"{" + pad + R"(,"w":4,"k":"record"})", Kind::record, 4},
      {R"({"k":"catchup",)" + pad + "}", Kind::catchup, 0},
      {R"({"k":"away",)" + pad + "}", Kind::notice, 0},
      {R"({"k":"watchers",)" + pad + "}", Kind::notice, 0},
      // Control kinds are short: padded, they are ordinary texts.
      {R"({"k":"bye",)" + pad + "}", Kind::other, 0},
      {R"({"k":"watch","room":"ABCD",)" + pad + "}", Kind::other, 0},
      // Words outside quotes, or inside longer strings, are never a reason to parse.
      {R"({"k":"hit","t":"knockback away from the record",)" + pad + "}", Kind::other, 0},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.text.size(), relay::kMaxControlText);
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text.substr(0, 60);
    EXPECT_EQ(r.watcher, c.watcher) << c.text.substr(0, 60);
  }
}

TEST(Recognise, LongTextsAreNeverParsed) {
  // A join padded past the control-text limit is an ordinary message, whatever it says.
  std::string padded = R"({"k":"join","room":"ABCD","pad":")" + std::string(300, 'x') + "\"}";
  EXPECT_EQ(recognise(padded).kind, Kind::other);
  std::string at_limit = R"({"k":"ping","pad":")";
  at_limit += std::string(relay::kMaxControlText - at_limit.size() - 2, 'x') + "\"}";
  ASSERT_EQ(at_limit.size(), relay::kMaxControlText);
  EXPECT_EQ(recognise(at_limit).kind, Kind::ping);
}

TEST(Recognise, DeepNestingWithinTheLimitIsHarmless) {
  std::string deep = R"({"k":"join","room":"ABCD","x":)" + std::string(110, '[') + std::string(110, ']') + "}";
  ASSERT_LE(deep.size(), relay::kMaxControlText);
  EXPECT_EQ(recognise(deep).kind, Kind::join);
  std::string unclosed = R"({"k":"ping","x":)" + std::string(230, '[');
  EXPECT_EQ(recognise(unclosed).kind, Kind::other);
}

TEST(Recognise, TextsDressedAsTheServersNoticesAreCaught) {
  std::string pad(400, 'x');
  struct Case {
    std::string text;
    Kind kind;
  } cases[] = {
      {R"({"k":"left"})", Kind::notice},
      {R"({"k":"peer"})", Kind::notice},
      {R"({"k":"full"})", Kind::notice},
      {R"({"k":"joined","n":2})", Kind::notice},
      {R"({"k":"joined","n":2,"w":3,"back":true})", Kind::notice},
      {R"({"k":"watching","n":2,"w":1})", Kind::notice},
      {R"({"k":"away","grace":120})", Kind::notice},
      {R"({"k":"back"})", Kind::notice},
      {R"({"k":"watchers","w":4})", Kind::notice},
      {R"({"k":"b\u0061ck"})", Kind::notice},
      {R"({ "n":1, "k" : "joined" })", Kind::notice},
      {R"({"k":"l\u0065ft"})", Kind::notice},            // an escape spells the same kind
      {R"({"\u006b":"left"})", Kind::notice},             // and the same name
      {R"({"k":"setup","k":"left"})", Kind::notice},       // a page takes the last of repeated names
      {R"({"k":"left","x":"\ud800"})", Kind::notice},     // a lone surrogate a browser still reads
      {R"({"k":"left","pad":")" + pad + "\"}", Kind::notice},  // long texts too
      {R"({"pad":")" + pad + R"(","k":"peer"})", Kind::notice},
      {"  " + std::string(R"({"k":"fu\u006cl","pad":")") + pad + "\"}", Kind::notice},
      // Texts that only mention the words are the peers' business.
      {R"({"k":"chat","t":"left flank, full power"})", Kind::other},
      {R"({"k":"chat","t":"left flank","pad":")" + pad + "\"}", Kind::other},
      {R"({"ch":[[1,2]],"pad":")" + pad + "\"}", Kind::other},
      {R"(["left"])", Kind::other},
      {R"({"k":"Left"})", Kind::other},
      {"left " + pad, Kind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(recognise(c.text).kind, c.kind) << c.text;
}

TEST(Recognise, LongDeeplyNestedTextIsHarmless) {
  std::string deep = R"({"k":"left","x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_EQ(recognise(deep).kind, Kind::notice);
  std::string unclosed = R"({"k":"x","p":"peer","x":)" + std::string(200000, '[');
  EXPECT_EQ(recognise(unclosed).kind, Kind::other);
}
