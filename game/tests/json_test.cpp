#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/json.hpp"
#include "util/json_write.hpp"

TEST(JsonWrite, DoublesUseShortestDigitsWithPointOnWholeValues) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1400.0, "1400.0"},
      {52.0, "52.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {715.0000000000001, "715.0000000000001"},
      {0.39999999999999974, "0.39999999999999974"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.value;
}

TEST(JsonWrite, CssNumbersNeverUseExponentOrPointOnWholes) {
  EXPECT_EQ(json::format_css_number(255.0), "255");
  EXPECT_EQ(json::format_css_number(0.25), "0.25");
  EXPECT_EQ(json::format_css_number(1e-7), "0.0000001");
  EXPECT_EQ(json::format_css_number(1e16), "10000000000000000");
}

TEST(JsonWrite, ObjectsListKeysAlphabeticallyAndEscapeStrings) {
  std::string out = json::Object().num("wind", 1).str("a\"b", "line\nnext\x01").integer("B", -3).finish();
  EXPECT_EQ(out, R"({"B":-3,"a\"b":"line\nnext\u0001","wind":1.0})");
}

TEST(JsonRead, KeepsIntegersApartFromFractionsAndExponents) {
  auto v = json::parse(R"([12, 12.0, 1e2, -7, 18446744073709551615, 18446744073709551616])");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& items = v.value().items;
  EXPECT_EQ(items[0].kind, json::Kind::Int);
  EXPECT_EQ(items[1].kind, json::Kind::Double);
  EXPECT_EQ(items[2].kind, json::Kind::Double);
  EXPECT_TRUE(items[3].negative);
  EXPECT_EQ(items[3].i, -7);
  EXPECT_EQ(items[4].u, 18446744073709551615ull);
  EXPECT_EQ(items[5].kind, json::Kind::Double);
}

TEST(JsonRead, ErrorsNameThePlace) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1}\n\n x", "trailing characters at line 3 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":tru}", "expected value at line 1 column 9"},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.message) << c.text;
  }
}

TEST(JsonRead, DeepNestingIsRefusedNotRecursed) {
  std::string deep(100000, '[');
  auto v = json::parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(json::parse(ok).ok());
}

// A zero written with a long fraction once sent the reader out of bounds (a fuzzer found
// "0." and 531 zeros); such numbers read as the zero they are, the rest as before.
TEST(JsonRead, ZerosWithLongFractionsReadAsZero) {
  const std::string zeros(40, '0');
  struct Case {
    std::string text;
    double num;
    bool sign;
  } cases[] = {
      {"0." + zeros, 0.0, false},
      {"-0." + zeros, 0.0, true},
      {"0." + zeros + "e99", 0.0, false},
      {"0." + std::string(531, '0'), 0.0, false},
      {"0." + zeros + "1", 1e-41, false},
      {"10." + zeros + "e5", 1e6, false},
      {"1." + zeros, 1.0, false},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v.value().kind, json::Kind::Double) << c.text;
    EXPECT_EQ(v.value().num, c.num) << c.text;
    EXPECT_EQ(std::signbit(v.value().num), c.sign) << c.text;
  }
  // Other digits after hundreds of zeros: refused, not read out of bounds (a fuzzer's input).
  auto tiny = json::parse("[1,0." + std::string(480, '0') + "18446744073709551615]");
  ASSERT_FALSE(tiny.ok());
  EXPECT_EQ(tiny.error(), "number too small to read at line 1 column 4");
  EXPECT_TRUE(json::parse("0." + std::string(300, '0') + "5").ok());
  // In a list the next value is where it was; in a string nothing changes.
  auto list = json::parse("[0." + zeros + ",7,\"0." + zeros + "\"] x");
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "trailing characters at line 1 column " + std::to_string(2 * zeros.size() + 13));
  auto good = json::parse("[0." + zeros + ",7,\"0." + zeros + "\"]");
  ASSERT_TRUE(good.ok()) << good.error();
  const auto& items = good.value().items;
  EXPECT_EQ(items[0].num, 0.0);
  EXPECT_EQ(items[1].kind, json::Kind::Int);
  EXPECT_EQ(items[1].u, 7u);
  EXPECT_EQ(items[2].str, "0." + zeros);
}

TEST(JsonRead, DuplicateKeysAreKeptForTypedReadersAndFindTakesTheLast) {
  auto v = json::parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().members.size(), 2u);
  EXPECT_EQ(v.value().find("a")->u, 2u);
  EXPECT_EQ(v.value().find("b"), nullptr);
}

TEST(JsonRead, RejectsInvalidUtf8AndEmbeddedNul) {
  EXPECT_FALSE(json::parse("\"\xff\"").ok());
  EXPECT_FALSE(json::parse(std::string("{}\0", 3)).ok());
}

TEST(JsonRead, TruncatedMultiByteSequenceAtTheEndIsAnErrorNotAnOverread) {
  for (const char* text : {"{\"a\":\"\xf4", "\"\xe2\x82", "[\"\xc3"}) {
    auto v = json::parse(text);
    EXPECT_FALSE(v.ok()) << text;
  }
}
