#include <gtest/gtest.h>

#include "options.hpp"

using relay::Options;
using relay::parse_options;

TEST(Options, FlagsWinOverTheEnvironment) {
  auto r = parse_options({"--port", "9000", "--max-rooms=7", "--quiet", "--static", "/srv/dist"},
                         {"KORVALLE_PORT=1234", "KORVALLE_IDLE=5", "KORVALLE_DOWNLOADS=/srv/dl", "HOME=/root"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  const Options& o = std::get<Options>(r);
  EXPECT_EQ(o.port, 9000);
  EXPECT_EQ(o.max_rooms, 7u);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.static_dir, "/srv/dist");
  EXPECT_EQ(o.idle_seconds, 5u);
  EXPECT_EQ(o.download_dir, "/srv/dl");
}

TEST(Options, BadInputIsAnErrorNotADefault) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "70000"},       {"--port", "80x"},          {"--max-rate", "-1"},
      {"--deflate-window", "8"}, {"--no-such-flag", "1"},   {"--port"},
      {"stray"},                 {"--cert", "c.pem"},        {"--deflate", "maybe"},
  };
  for (const auto& args : bad)
    EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options(args, {}))) << args[0];
  EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options({}, {"KORVALLE_MAX_ROOMS=lots"})));
  EXPECT_TRUE(std::holds_alternative<relay::HelpRequested>(parse_options({"--help"}, {})));
}
