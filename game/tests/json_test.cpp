#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
  // Other digits after hundreds of zeros (a fuzzer's input): the zero the number rounds to.
  auto tiny = json::parse("[1,0." + std::string(480, '0') + "18446744073709551615]");
  ASSERT_TRUE(tiny.ok()) << tiny.error();
  EXPECT_EQ(tiny.value().items[1].num, 0.0);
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

// Every number near the ends of the double range, however it is written (long runs of zeros
// before or after its digits, long digit strings, exponents with leading zeros), reads as the
// C library rounds it, or is refused as out of range when that gives infinity. Fuzzers found
// three ways to send the reader out of bounds here; this walks the whole neighbourhood.
TEST(JsonRead, NumbersNearTheEndsOfTheRangeReadAsCorrectlyRounded) {
  std::vector<std::string> texts;
  const std::string digit_runs[] = {"1", "4", "5", "25", "1000000000003", "18446744073709551615",
                                    std::string(30, '9'), "1" + std::string(800, '0') + "7"};
  for (int zeros : {0, 1, 22, 130, 323, 400})
    for (const std::string& digits : digit_runs)
      for (int exponent = -360; exponent <= 360; exponent += (std::abs(exponent) > 280 ? 1 : 40)) {
        std::string fraction = "0." + std::string(zeros, '0') + digits;
        std::string whole = digits + std::string(zeros, '0');
        std::string tail = std::string(zeros % 3, '0');
        for (const std::string& mantissa : {fraction, fraction + tail, whole, whole + "." + digits})
          for (const char* e : {"e", "E-0"}) {
            // "E-0" writes the exponent with a leading zero and a sign of its own.
            std::string written = e[1] == '-' ? (exponent <= 0 ? "E-00" + std::to_string(-exponent)
                                                                : "E+00" + std::to_string(exponent))
                                              : "e" + std::to_string(exponent);
            texts.push_back(mantissa + written);
          }
      }
  texts.push_back("0." + std::string(131, '0') + "1000000000003" + std::string(19, '0') + "e-" +
                  std::string(30, '0') + "340");
  size_t read = 0, refused = 0;
  for (const std::string& text : texts) {
    double expected = std::strtod(text.c_str(), nullptr);
    auto v = json::parse(text);
    if (std::isinf(expected)) {
      ASSERT_FALSE(v.ok()) << text.substr(0, 80);
      ++refused;
      continue;
    }
    // The grammar check refuses a number with more digits before the point than a double's
    // largest value has, whatever its exponent; it never reads one wrongly.
    if (!v.ok() && text.find_first_of(".eE") > 309) {
      EXPECT_EQ(v.error().rfind("number out of range", 0), 0u) << text.substr(0, 80) << ": " << v.error();
      ++refused;
      continue;
    }
    ASSERT_TRUE(v.ok()) << text.substr(0, 80) << "...: " << v.error();
    ASSERT_EQ(v.value().num, expected) << text.substr(0, 80);
    ++read;
  }
  EXPECT_GT(read, texts.size() / 2);
  EXPECT_GT(refused, 0u);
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
