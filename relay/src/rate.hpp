// Token buckets: messages per second per connection, inflated bytes per second, joins per
// address. A bucket holds `burst` tokens (one second's worth unless said otherwise).
#pragma once
#include <algorithm>
#include <chrono>

namespace relay {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(double per_second, Clock::time_point now = Clock::now())
      : RateLimit(per_second, per_second, now) {}
  RateLimit(double per_second, double burst, Clock::time_point now)
      : rate_(per_second), burst_(burst), tokens_(burst), last_(now) {}

  // True when `cost` more fits; false when the sender is over its rate (nothing is taken).
  bool take(Clock::time_point now, double cost = 1.0) {
    refill(now);
    if (tokens_ < cost) return false;
    tokens_ -= cost;
    return true;
  }

  // True when the bucket would be full at `now`: nothing of the past still counts.
  bool full(Clock::time_point now) const {
    std::chrono::duration<double> dt = now - last_;
    return tokens_ + dt.count() * rate_ >= burst_;
  }

 private:
  void refill(Clock::time_point now) {
    std::chrono::duration<double> dt = now - last_;
    last_ = now;
    tokens_ = std::min(burst_, tokens_ + dt.count() * rate_);
  }

  double rate_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace relay
