// Messages per second per connection: a token bucket that holds one second's worth.
#pragma once
#include <algorithm>
#include <chrono>

namespace relay {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(double per_second, Clock::time_point now = Clock::now())
      : rate_(per_second), tokens_(per_second), last_(now) {}

  // True when one more message fits; false when the sender is over its rate.
  bool take(Clock::time_point now) {
    std::chrono::duration<double> dt = now - last_;
    last_ = now;
    tokens_ = std::min(rate_, tokens_ + dt.count() * rate_);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double rate_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace relay
