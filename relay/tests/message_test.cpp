#include "message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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
      // Other kinds and other shapes of object are the peers' business.
      {R"({"k":"setup","s":{"seed":1}})", Kind::other, ""},
      {R"({"k":"Join","room":"ABCD"})", Kind::other, ""},
      {R"({"room":"ABCD"})", Kind::other, ""},
      {R"({"k":["join"],"room":"ABCD"})", Kind::other, ""},
      // Pages send only objects; broken JSON that mentions a kind cannot be judged.
      {R"(["join","ABCD"])", Kind::unreadable, ""},
      {R"("ping")", Kind::unreadable, ""},
      {R"({"k":"join","room":"ABCD")", Kind::unreadable, ""},
      {R"({"k":"ping"} trailing)", Kind::unreadable, ""},
      {"", Kind::unreadable, ""},
      {"ping", Kind::unreadable, ""},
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
    std::vector<std::uint64_t> watchers;
  } cases[] = {
      {R"({"k":"join","room":"ABCD","seat":")" + token + "\"}", Kind::join, "ABCD", token, {}},
      {R"({"seat":")" + token + R"(","room":"ABCD","k":"join"})", Kind::join, "ABCD", token, {}},
      {R"({"k":"join","room":"ABCD"})", Kind::join, "ABCD", "", {}},
      // A seat that is present must be a token: 32 lowercase hexadecimal characters.
      {R"({"k":"join","room":"ABCD","seat":"0123456789ABCDEF0123456789abcdef"})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdef0123456789abcde"})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdef0123456789abcdef0"})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":"0123456789abcdeg0123456789abcdef"})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":""})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":null})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"ABCD","seat":12345})", Kind::bad_join, "", "", {}},
      {R"({"k":"join","room":"AB CD","seat":")" + token + "\"}", Kind::bad_join, "", "", {}},
      {R"({"k":"watch","room":"ABCD"})", Kind::watch, "ABCD", "", {}},
      {R"({"k":"watch","room":"ABCD","seat":")" + token + "\"}", Kind::watch, "ABCD", "", {}},  // a watcher has no seat
      {R"({"k":"watch"})", Kind::bad_join, "", "", {}},
      {R"({"k":"watch","room":"ABCD!"})", Kind::bad_join, "", "", {}},
      {R"({"k":"bye"})", Kind::bye, "", "", {}},
      {R"({"k":"catchup"})", Kind::catchup, "", "", {}},
      {R"({"k":"catchup","w":9})", Kind::catchup, "", "", {}},
      {R"({"k":"record","w":3,"m":[1,2]})", Kind::record, "", "", {3}},
      {R"({"w":12,"k":"record"})", Kind::record, "", "", {12}},
      // A record without a usable watcher goes to nobody.
      {R"({"k":"record"})", Kind::record, "", "", {}},
      {R"({"k":"record","w":"3"})", Kind::record, "", "", {}},
      {R"({"k":"record","w":-3})", Kind::record, "", "", {}},
      {R"({"k":"record","w":1.5})", Kind::record, "", "", {}},
      {R"({"k":"record","w":0})", Kind::record, "", "", {}},
      // One record for several watchers: each named once, in order; one bad number spoils all.
      {R"({"k":"record","w":[4,2,9,2]})", Kind::record, "", "", {2, 4, 9}},
      {R"({"k":"record","w":[7]})", Kind::record, "", "", {7}},
      {R"({"k":"record","w":[]})", Kind::record, "", "", {}},
      {R"({"k":"record","w":[3,0]})", Kind::record, "", "", {}},
      {R"({"k":"record","w":[3,"4"]})", Kind::record, "", "", {}},
      {R"({"k":"record","w":[3,[4]]})", Kind::record, "", "", {}},
      // The kind is the whole string, spelled with escapes or not.
      {R"({"k":"w\u0061tch","room":"ABCD"})", Kind::watch, "ABCD", "", {}},
      {R"({"k":"byebye"})", Kind::other, "", "", {}},
      {R"({"k":"recorded","w":3})", Kind::other, "", "", {}},
      {R"({"k":"note","t":"bye, record this"})", Kind::other, "", "", {}},
  };
  for (const auto& c : cases) {
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.room, c.room) << c.text;
    EXPECT_EQ(r.seat, c.seat) << c.text;
    EXPECT_EQ(r.watchers, c.watchers) << c.text;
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
      {"", Kind::join, 2},         {"2", Kind::join, 2},       {"3", Kind::join, 3},
      {"4", Kind::join, 4},        {"1", Kind::bad_join, 2},   {"5", Kind::bad_join, 2},
      {"0", Kind::bad_join, 2},    {"-3", Kind::bad_join, 2},  {R"("3")", Kind::bad_join, 2},
      {"2.5", Kind::bad_join, 2},  {"3.0", Kind::bad_join, 2}, {"null", Kind::bad_join, 2},
      {"true", Kind::bad_join, 2}, {"[3]", Kind::bad_join, 2}, {"4294967299", Kind::bad_join, 2},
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
      {"", Kind::join, -1},        {"0", Kind::join, 0},         {"3", Kind::join, 3},
      {"-1", Kind::bad_join, -1},  {"4", Kind::bad_join, -1},    {R"("1")", Kind::bad_join, -1},
      {"1.5", Kind::bad_join, -1}, {"null", Kind::bad_join, -1}, {"4294967297", Kind::bad_join, -1},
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
    std::vector<std::uint64_t> watchers;
  } cases[] = {
      {R"({"k":"record","w":4,)" + pad + "}", Kind::record, {4}},
      {"{" + pad + R"(,"w":4,"k":"record"})", Kind::record, {4}},
      {R"({"k":"record","w":[5,4],)" + pad + "}", Kind::record, {4, 5}},
      {R"({"k":"catchup",)" + pad + "}", Kind::catchup, {}},
      {R"({"k":"away",)" + pad + "}", Kind::forged, {}},
      {R"({"k":"watchers",)" + pad + "}", Kind::forged, {}},
      // Control kinds are short: padded, they are ordinary texts.
      {R"({"k":"bye",)" + pad + "}", Kind::other, {}},
      {R"({"k":"watch","room":"ABCD",)" + pad + "}", Kind::other, {}},
      // Words outside quotes, or inside longer strings, are never a reason to parse.
      {R"({"k":"hit","t":"knockback away from the record",)" + pad + "}", Kind::other, {}},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.text.size(), relay::kMaxControlText);
    auto r = recognise(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text.substr(0, 60);
    EXPECT_EQ(r.watchers, c.watchers) << c.text.substr(0, 60);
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
  EXPECT_EQ(recognise(unclosed).kind, Kind::unreadable);
}

TEST(Recognise, TextsDressedAsTheServersNoticesAreCaught) {
  std::string pad(400, 'x');
  struct Case {
    std::string text;
    Kind kind;
  } cases[] = {
      {R"({"k":"left"})", Kind::forged},
      {R"({"k":"peer"})", Kind::forged},
      {R"({"k":"full"})", Kind::forged},
      {R"({"k":"joined","n":2})", Kind::forged},
      {R"({"k":"joined","n":2,"w":3,"back":true})", Kind::forged},
      {R"({"k":"watching","n":2,"w":1})", Kind::forged},
      {R"({"k":"away","grace":120})", Kind::forged},
      {R"({"k":"back"})", Kind::forged},
      {R"({"k":"watchers","w":4})", Kind::forged},
      {R"({"k":"b\u0061ck"})", Kind::forged},
      {R"({ "n":1, "k" : "joined" })", Kind::forged},
      {R"({"k":"l\u0065ft"})", Kind::forged},                  // an escape spells the same kind
      {R"({"\u006b":"left"})", Kind::forged},                  // and the same name
      {R"({"k":"setup","k":"left"})", Kind::unreadable},       // a page takes the last of repeated names
      {R"({"k":"left","x":"\ud800"})", Kind::forged},          // a lone surrogate a browser still reads
      {R"({"k":"left","pad":")" + pad + "\"}", Kind::forged},  // long texts too
      {R"({"pad":")" + pad + R"(","k":"peer"})", Kind::forged},
      {"  " + std::string(R"({"k":"fu\u006cl","pad":")") + pad + "\"}", Kind::forged},
      // Texts that only mention the words are the peers' business.
      {R"({"k":"note","t":"left flank, full power"})", Kind::other},
      {R"({"k":"note","t":"left flank","pad":")" + pad + "\"}", Kind::other},
      {R"({"ch":[[1,2]],"pad":")" + pad + "\"}", Kind::other},
      {R"(["left"])", Kind::unreadable},  // not an object: no page takes it
      {R"({"k":"Left"})", Kind::other},
      {"left " + pad, Kind::unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(recognise(c.text).kind, c.kind) << c.text;
}

TEST(Recognise, LongDeeplyNestedTextIsHarmless) {
  std::string deep = R"({"k":"left","x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_EQ(recognise(deep).kind, Kind::forged);
  std::string unclosed = R"({"k":"x","p":"peer","x":)" + std::string(200000, '[');
  EXPECT_EQ(recognise(unclosed).kind, Kind::unreadable);
}

// What a browser's JSON.parse reads but RapidJSON refuses, or reads otherwise, is never judged
// ordinary: a number out of range (Infinity to a page) in a notice of any kind would pass as
// that notice, a repeated name is read by a page as its last one.
TEST(Recognise, TextsTheRelayCannotReadAsAPageDoesAreUnreadable) {
  std::string pad(400, 'x');
  std::vector<std::string> texts;
  for (std::string kind : {"joined", "peer", "full", "left", "watching", "away", "back", "watchers", "catchup"}) {
    texts.push_back(R"({"k":")" + kind + R"(","seat":0,"pad":1e400})");
    texts.push_back(R"({"k":")" + kind + R"(","n":-1E+400,"w":2})");
    texts.push_back(R"({"pad":")" + pad + R"(","k":")" + kind + R"(","seat":1,"x":[1e999]})");  // long texts too
  }
  for (const std::string& t : {
           // The relay's own kinds with a number out of range are not those kinds.
           std::string(R"({"k":"join","room":"ABCD","x":1e400})"),
           std::string(R"({"k":"record","w":1,"n":1e400})"),
           std::string(R"({"k":"ping","t":1e309})"),
           // A repeated "k": a page acts on the last.
           std::string(R"({"k":"x","k":"catchup","w":5})"),
           std::string(R"({"k":"catchup","k":"fire"})"),
           std::string(R"({"k":"peer","\u006b":"chat"})"),  // the same name spelled with an escape
           std::string(R"({"k":"record","w":1,"w":2})"),
           // Repeated names anywhere, at any depth.
           std::string(R"({"k":"record","w":1,"m":[{"a":1,"b":[{"z":1,"y":2,"z":3}]}]})"),
           std::string(R"({"k":"fire","p":"peer","x":{"y":{"q":1,"q":1}}})"),
           std::string(R"({"k":"record","w":2,"pad":")") + pad + R"(","d":[[[{"a":0,"a":0}]]]})",
       })
    texts.push_back(t);
  for (const auto& t : texts) EXPECT_EQ(recognise(t).kind, Kind::unreadable) << t.substr(0, 80);
  // The same name in different objects is no repeat, and names differ by case.
  auto ok = recognise(R"({"k":"record","w":3,"a":{"k":1,"w":2},"b":[{"k":2},{"k":3}],"W":4})");
  EXPECT_EQ(ok.kind, Kind::record);
  EXPECT_EQ(ok.watchers, std::vector<std::uint64_t>{3});
}

// A page takes the seat a player's text came from from the relay's stamp: a text that names a
// "sender" of its own, however it spells it, would pass for another seat's.
TEST(Recognise, ATextThatNamesItsOwnSenderIsForged) {
  std::string pad(400, 'x');
  for (const std::string& t : {
           std::string(R"({"sender":1,"k":"fire"})"),
           std::string(R"({"k":"fire","sender":2})"),
           std::string(R"({"sender":0})"),
           std::string(R"( { "s\u0065nder" : 3, "k":"move"})"),
           std::string(R"({"k":"rebuild","you":1,"sender":0,"pad":")") + pad + "\"}",
           std::string(R"({"k":"record","w":1,"sender":0})"),
       })
    EXPECT_EQ(recognise(t).kind, Kind::forged) << t.substr(0, 60);
  // Only a member of the text itself is its stamp: deeper ones, and the word as a value, are not.
  EXPECT_EQ(recognise(R"({"k":"fire","x":{"sender":1}})").kind, Kind::other);
  EXPECT_EQ(recognise(R"({"k":"note","t":"sender"})").kind, Kind::other);
  EXPECT_EQ(recognise(R"({"k":"note","t":"sender","pad":")" + pad + "\"}").kind, Kind::other);
}

// Pages send objects only: anything else goes nowhere, without being parsed.
TEST(Recognise, ATextThatIsNoObjectIsUnreadable) {
  for (const std::string& t : {std::string("[1,2]"), std::string(R"("fire")"), std::string("5"), std::string("null"),
                               std::string("  ["), std::string("\t\r\n"), std::string("hello {"),
                               std::string("p") + std::string(2000, 'p'), std::string("\xef\xbb\xbf{}")})
    EXPECT_EQ(recognise(t).kind, Kind::unreadable) << t.substr(0, 20);
  EXPECT_EQ(recognise(" \t\r\n{\"k\":\"fire\"}").kind, Kind::other);
}

// An engine text that mentions none of the relay's words is handed on after a scan: it is not
// parsed, so what the parser would refuse in it changes nothing.
TEST(Recognise, OrdinaryTextsPassWithoutAParse) {
  std::string pad(400, 'x');
  for (const std::string& t : {
           std::string(R"({"k":"fire","x":1e400})"),
           std::string(R"({"k":"fire","k":"move"})"),
           std::string(R"({"ch":[[1,2]],"broken")"),
           std::string(R"({"sq":[2,1],"ch":[[3,1400.5,-4]],"pad":")") + pad + "\"}",
           std::string(R"({"k":"join","room":"ABCD","x":1e400,"pad":")") + pad + "\"}",  // long: no join
           std::string("{}"),
       })
    EXPECT_EQ(recognise(t).kind, Kind::other) << t.substr(0, 60);
}

// A join shows its seat ticket with the seat it is for and its token; one of any other shape,
// or without "at" and "seat", is of no use (the join goes on without it).
TEST(Recognise, AJoinMayShowASeatTicket) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string ticket(64, 'e');
  auto join = [&](const std::string& extra) { return recognise(R"({"k":"join","room":"ABCD")" + extra + "}"); };
  struct Case {
    std::string extra;
    std::string ticket;
    bool stray;
  } cases[] = {
      {R"(,"seat":")" + token + R"(","at":1,"ticket":")" + ticket + "\"", ticket, false},
      {R"(,"ticket":")" + ticket + R"(","at":0,"seat":")" + token + "\"", ticket, false},
      {R"(,"seat":")" + token + R"(","ticket":")" + ticket + "\"", "", true},  // no "at"
      {R"(,"at":1,"ticket":")" + ticket + "\"", "", true},                     // no token
      {R"(,"seat":")" + token + R"(","at":1,"ticket":")" + std::string(64, 'E') + "\"", "", true},
      {R"(,"seat":")" + token + R"(","at":1,"ticket":")" + std::string(63, 'e') + "\"", "", true},
      {R"(,"seat":")" + token + R"(","at":1,"ticket":")" + std::string(65, 'e') + "\"", "", true},
      {R"(,"seat":")" + token + R"(","at":1,"ticket":7)", "", true},
      {R"(,"seat":")" + token + R"(","at":1,"ticket":null)", "", true},
      {R"(,"seat":")" + token + R"(","at":1)", "", false},
  };
  for (const auto& c : cases) {
    auto r = join(c.extra);
    EXPECT_EQ(r.kind, Kind::join) << c.extra;
    EXPECT_EQ(r.ticket, c.ticket) << c.extra;
    EXPECT_EQ(r.stray_ticket, c.stray) << c.extra;
  }
  EXPECT_TRUE(recognise(R"({"k":"watch","room":"ABCD","ticket":")" + ticket + "\"}").ticket.empty());
}

namespace {

// What a page does with a text from the relay: the stamp's seat, and the text without it.
std::pair<int, std::string> unstamp(const std::string& text) {
  static const std::regex stamp(R"(^\{"sender":([0-9]),?)");
  std::smatch m;
  if (!std::regex_search(text, m, stamp)) return {-1, text};
  std::string read = "{";
  read.append(text, m[0].length());
  return {m[1].str()[0] - '0', read};
}

}  // namespace

// The stamp goes in front of the text's own members; a page that takes it off finds the text as
// it was sent, less the white space around its opening brace.
TEST(Stamp, APageTakesTheStampOffAndFindsTheTextAsSent) {
  struct Case {
    std::string text;
    int seat;
    std::string out, read;
  } cases[] = {
      {R"({"k":"fire","x":1})", 1, R"({"sender":1,"k":"fire","x":1})", R"({"k":"fire","x":1})"},
      {" \t{\r\n \"k\":2}", 3, R"({"sender":3,"k":2})", R"({"k":2})"},
      {"{}", 2, R"({"sender":2})", "{}"},
      {"{ }", 0, R"({"sender":0})", "{}"},
      {"{\n}", 0, R"({"sender":0})", "{}"},
      {"{}  trailing", 2, R"({"sender":2}  trailing)", "{}  trailing"},
      {R"({"a":{},"b":[]})", 0, R"({"sender":0,"a":{},"b":[]})", R"({"a":{},"b":[]})"},
      {R"({,"k":1})", 1, R"({"sender":1,,"k":1})", R"({,"k":1})"},  // broken stays broken
      {"{", 1, R"({"sender":1,)", "{"},
  };
  for (const auto& c : cases) {
    std::string out = relay::stamped(c.text, c.seat);
    EXPECT_EQ(out, c.out) << c.text;
    auto [seat, read] = unstamp(out);
    EXPECT_EQ(seat, c.seat) << c.text;
    EXPECT_EQ(read, c.read) << c.text;
  }
}
