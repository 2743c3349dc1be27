#include <gtest/gtest.h>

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
