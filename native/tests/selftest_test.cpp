#include "selftest.hpp"

#include <gtest/gtest.h>

using namespace korvalle;

TEST(Selftest, SwitchIsOnForAnyTextIncludingNothingAndOffWhenAbsentOrNotText) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},
      {"", true},
      {"1", true},
      {"0", true},  // the value is not looked at
      {"caf\xc3\xa9 \xf0\x9f\xa6\x91", true},
      {"\xff", false},
      {"\x80", false},              // a continuation byte alone
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF itself
      {"ok\xe2\x82", false},
  };
  for (const auto& [value, on] : cases) EXPECT_EQ(selftest_requested(value), on) << (value ? value : "(absent)");
}
