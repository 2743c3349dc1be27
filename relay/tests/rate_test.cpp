#include <gtest/gtest.h>

#include "rate.hpp"

TEST(RateLimit, OneSecondOfBurstThenTheSteadyRate) {
  using namespace std::chrono;
  auto t0 = relay::RateLimit::Clock::time_point{} + hours(1);
  relay::RateLimit limit(10, t0);
  int taken = 0;
  for (int i = 0; i < 20; ++i) taken += limit.take(t0);
  EXPECT_EQ(taken, 10);
  EXPECT_FALSE(limit.take(t0 + milliseconds(50)));
  EXPECT_TRUE(limit.take(t0 + milliseconds(160)));  // 1.6 tokens earned since
  // A quiet minute earns no more than one second's worth.
  auto later = t0 + minutes(1);
  taken = 0;
  for (int i = 0; i < 20; ++i) taken += limit.take(later);
  EXPECT_EQ(taken, 10);
}
