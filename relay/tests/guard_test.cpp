/*
 * Tests the server's admission and budgeting helpers with fixed inputs and an explicit clock, so
 * no test sleeps. It covers the Origin check against the request's own host plus a parsed extra
 * list, a per-address join allowance that refills and can be pruned, and a shared byte budget for
 * queued texts. It also covers a token bucket where each take has its own cost, a bounded log
 * buffer that drops whole lines and counts them, and a per-reason tally of refusals.
 */
#include <gtest/gtest.h>

#include "guard.hpp"
#include "log.hpp"

using namespace std::chrono;

TEST(Origin, OwnOriginDesktopAndListedOnly) {
  // The extra origins come from one comma-separated string with spaces and a trailing slash around
  // an entry; the size check shows that both entries survive the trimming.
  auto extra = relay::origin_list(" https://play.example.org/ ,http://lan:8000");
  ASSERT_EQ(extra.size(), 2u);
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"", "x:8080", true},  // not a browser
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"HTTP://Example.ORG", "example.org", true},
      {"https://example.org:443", "example.org", true},
      {"https://example.org", "example.org:443", true},
      {"http://example.org", "example.org:80", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"korvalle://app", "127.0.0.1:8080", true},  // the desktop program
      {"https://korvalle.localhost", "relay.example.org", true},
      {"https://play.example.org", "relay.example.org", true},
      {"http://lan:8000", "relay.example.org", true},
      // Refused: another host, another port, a look-alike, nonsense.
      {"http://evil.example", "example.org", false},
      {"http://127.0.0.1:9999", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"https://example.org:8443", "example.org", false},
      {"http://example.org.evil.example", "example.org", false},
      {"http://example.org@evil.example", "example.org", false},
      {"null", "example.org", false},
      {"file://", "example.org", false},
      {"ftp://example.org", "example.org", false},
      {"http://example.org", "", false},
      {"https://play.example.org.evil", "relay.example.org", false},
  };
  // The origin is streamed into each failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(relay::origin_allowed(c.origin, c.host, extra), c.allowed) << c.origin;
}

TEST(JoinThrottle, PerAddressPerMinuteAndForgotten) {
  auto t0 = relay::RateLimit::Clock::time_point{} + hours(1);
  relay::JoinThrottle joins(20);
  int taken = 0;
  // A bool adds as 0 or 1, so `taken` counts the successes: of 100 takes at the same instant, only
  // the allowance of 20 gets through.
  for (int i = 0; i < 100; ++i) taken += joins.take("10.0.0.1", t0);
  EXPECT_EQ(taken, 20);
  EXPECT_TRUE(joins.take("10.0.0.2", t0)) << "another address has its own allowance";
  // With 20 a minute, one join comes back every 60 / 20 = 3 seconds: at two seconds nothing has
  // refilled, and at four seconds one join has.
  EXPECT_FALSE(joins.take("10.0.0.1", t0 + seconds(2)));
  EXPECT_TRUE(joins.take("10.0.0.1", t0 + seconds(4)));  // one join every three seconds comes back
  joins.prune(t0 + seconds(10));
  EXPECT_EQ(joins.tracked(), 1u) << "the address that joined once is forgotten, the busy one is not";
  // After two minutes even the busy address has refilled all 20 joins (20 × 3 s = 60 s), so
  // pruning leaves nothing tracked.
  joins.prune(t0 + minutes(2));
  EXPECT_EQ(joins.tracked(), 0u);
}

TEST(QueueBudget, ReadersBehindStopAtTheCapReadersKeepingUpNever) {
  relay::QueueBudget budget(1000);
  EXPECT_TRUE(budget.fits(0, 5000)) << "a reader with nothing waiting always takes the next text";
  budget.add(900);
  // The first argument is what this reader already has waiting. With 900 queued in all and a cap
  // of 1000, such a reader fits 100 more (900 + 100 = 1000) but not 101.
  EXPECT_TRUE(budget.fits(10, 100));
  EXPECT_FALSE(budget.fits(10, 101));
  EXPECT_TRUE(budget.fits(0, 101));
  // Removing the 900 brings the total back to zero, so a text the size of the whole cap fits
  // again.
  budget.remove(900);
  EXPECT_EQ(budget.total(), 0u);
  EXPECT_TRUE(budget.fits(10, 1000));
}

TEST(RateLimit, CostsAndBurstsOfTheirOwn) {
  auto t0 = relay::RateLimit::Clock::time_point{} + hours(1);
  relay::RateLimit bytes(1000, 4000, t0);  // 1,000 bytes a second, 4,000 at once
  EXPECT_TRUE(bytes.take(t0, 3000));
  // A refused take costs nothing: after 3000 of 4000 are taken, 1500 is refused, but the 1000 left
  // can still be taken.
  EXPECT_FALSE(bytes.take(t0, 1500));
  EXPECT_TRUE(bytes.take(t0, 1000));
  // The bucket is empty at t0 and refills at 1000 a second, so it reaches its burst of 4000 at
  // four seconds, not three.
  EXPECT_FALSE(bytes.full(t0 + seconds(3)));
  EXPECT_TRUE(bytes.full(t0 + seconds(4)));
  // Ten seconds of refill still give no more than the burst, so exactly 4000 can be taken at once.
  EXPECT_TRUE(bytes.take(t0 + seconds(10), 4000));
}

TEST(LogBuffer, BoundedDroppedAndCountedNeverBlocked) {
  relay::LogBuffer log(32);
  EXPECT_TRUE(log.add("#1 open"));
  EXPECT_TRUE(log.add("#2 open"));
  // Each line takes its length plus a newline. The two lines so far use 16 of 32 bytes, and this
  // one needs 43, so it is refused whole rather than cut.
  EXPECT_FALSE(log.add("#3 a line far too long to fit what is left"));
  EXPECT_EQ(log.dropped(), 1u);
  EXPECT_EQ(log.pending(), "#1 open\n#2 open\n");
  log.written(5);  // the output took part of it
  // Written bytes leave from the front even mid-line: the five bytes `#1 op` go, and `en\n` stays
  // ahead of the later lines.
  EXPECT_EQ(log.pending(), "en\n#2 open\n");
  EXPECT_TRUE(log.add("#4 close"));
  EXPECT_EQ(log.pending(), "en\n#2 open\n#4 close\n");
  log.written(log.pending().size());
  EXPECT_EQ(log.pending(), "");
  for (int i = 0; i < 1000; ++i) log.add("#5 x");
  EXPECT_LE(log.pending().size(), 32u);
  // Each `#5 x\n` is 5 bytes, so 6 of them fit in 32 bytes (30 bytes). The other 994 are dropped,
  // which adds to the one dropped earlier.
  EXPECT_EQ(log.dropped(), 1u + 1000u - 6u);
}

TEST(RefusalSummary, OneLinePerReasonPerInterval) {
  relay::RefusalSummary summary;
  for (int i = 0; i < 4000; ++i) summary.note(relay::Refusal::per_address);
  summary.note(relay::Refusal::origin);
  // take_lines gives one line per reason noted since the last call, each with its count, and then
  // starts over; that is why the second call right after gets none.
  auto lines = summary.take_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "refused 4000: per_address");
  EXPECT_EQ(lines[1], "refused 1: origin");
  EXPECT_TRUE(summary.take_lines().empty());
}
