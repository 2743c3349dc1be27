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

TEST(Options, TheHoldingLimitsAreFlagsAndVariables) {
  auto r = parse_options({"--write-timeout", "5", "--max-joins=3", "--origins", "https://a.example,http://b:8000"},
                         {"KORVALLE_MAX_QUEUED=1048576", "KORVALLE_HTTP_IDLE=7", "KORVALLE_MAX_INFLATE_RATE=65536",
                          "KORVALLE_LOG_INTERVAL=2", "KORVALLE_WRITE_TIMEOUT=99"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  const Options& o = std::get<Options>(r);
  EXPECT_EQ(o.write_timeout, 5u);
  EXPECT_EQ(o.max_joins, 3);
  EXPECT_EQ(o.origins, "https://a.example,http://b:8000");
  EXPECT_EQ(o.max_queued, 1048576u);
  EXPECT_EQ(o.http_idle, 7u);
  EXPECT_EQ(o.max_inflate_rate, 65536u);
  EXPECT_EQ(o.log_interval, 2u);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--write-timeout", "0"}, {"--max-joins", "0"}, {"--max-queued", "10"}, {"--http-idle", "x"}})
    EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options(args, {}))) << args[0];
}

TEST(Options, SeatsAndWatchersAreFlagsAndVariables) {
  auto defaults = parse_options({}, {});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  EXPECT_EQ(std::get<Options>(defaults).grace, 120u);
  EXPECT_EQ(std::get<Options>(defaults).max_watchers, 32u);
  auto r = parse_options({"--grace", "2"}, {"KORVALLE_GRACE=30", "KORVALLE_MAX_WATCHERS=0"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  EXPECT_EQ(std::get<Options>(r).grace, 2u);
  EXPECT_EQ(std::get<Options>(r).max_watchers, 0u);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--grace", "0"}, {"--grace", "-5"}, {"--max-watchers", "many"}, {"--max-watchers", "-1"}})
    EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options(args, {}))) << args[0] << " " << args[1];
  EXPECT_NE(relay::usage().find("--grace"), std::string::npos);
  EXPECT_NE(relay::usage().find("KORVALLE_MAX_WATCHERS"), std::string::npos);
}

TEST(Options, ProxiesAndMetricsReadersAreAddressLists) {
  auto defaults = parse_options({}, {});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  EXPECT_EQ(std::get<Options>(defaults).proxy_from, "");
  EXPECT_EQ(std::get<Options>(defaults).metrics_from, "");
  auto r = parse_options({"--proxy-from", "10.0.0.5,2001:db8::/64"}, {"KORVALLE_METRICS_FROM=192.0.2.0/24"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  EXPECT_EQ(std::get<Options>(r).proxy_from, "10.0.0.5,2001:db8::/64");
  EXPECT_EQ(std::get<Options>(r).metrics_from, "192.0.2.0/24");
  // A name or a typo is an error at start, never a list that quietly names nobody.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--proxy-from", "haproxy.internal"},
                                                                {"--proxy-from", "10.0.0.0/40"},
                                                                {"--metrics-from", "10.0.0.1;10.0.0.2"}})
    EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options(args, {}))) << args[0] << " " << args[1];
  EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options({}, {"KORVALLE_PROXY_FROM=proxy"})));
  EXPECT_NE(relay::usage().find("KORVALLE_PROXY_FROM"), std::string::npos);
}

TEST(Options, HeldSeatsAndTheSeatSecretFileAreFlagsAndVariables) {
  auto defaults = parse_options({}, {});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  EXPECT_EQ(std::get<Options>(defaults).max_held_per_address, 8u);
  EXPECT_EQ(std::get<Options>(defaults).seat_secret_file, "");
  auto r = parse_options({"--max-held-per-address", "3"}, {"KORVALLE_SEAT_SECRET_FILE=/etc/korvalle/seat-secret"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  EXPECT_EQ(std::get<Options>(r).max_held_per_address, 3u);
  EXPECT_EQ(std::get<Options>(r).seat_secret_file, "/etc/korvalle/seat-secret");
  EXPECT_TRUE(std::holds_alternative<relay::OptionsError>(parse_options({"--max-held-per-address", "-1"}, {})));
  EXPECT_NE(relay::usage().find("KORVALLE_SEAT_SECRET_FILE"), std::string::npos);
  EXPECT_NE(relay::usage().find("--max-held-per-address"), std::string::npos);
}
