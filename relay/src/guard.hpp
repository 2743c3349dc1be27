// The rules that keep one client, or many, from hurting everyone else: which origins may
// open /live, how often one address may join, and how many bytes may wait for slow readers
// in all. Pure: no sockets, no clocks of their own.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rate.hpp"

namespace relay {

// Origins given by flag, as a comma-separated list ("https://play.example.org,http://x:8000").
std::vector<std::string> origin_list(std::string_view flag);

// Whether a browser page from `origin` may open /live on a server reached as `host`: no
// Origin at all (not a browser), the server's own origin (host and port equal to Host), the
// desktop program's page, or one of `extra`.
bool origin_allowed(std::string_view origin, std::string_view host, const std::vector<std::string>& extra);

// Joins per address: a bucket of `per_minute` that refills over a minute. The address is the
// client's as the limits count it (ClientAddress::limit_key: behind a named proxy the client it
// names, and an IPv6 client by its /64).
class JoinThrottle {
 public:
  using Clock = RateLimit::Clock;
  explicit JoinThrottle(double per_minute) : per_minute_(per_minute) {}

  // True when the address may join now.
  bool take(const std::string& address, Clock::time_point now);
  // Forgets addresses whose bucket has refilled; call now and then.
  void prune(Clock::time_point now);
  std::size_t tracked() const { return buckets_.size(); }

 private:
  double per_minute_;
  std::unordered_map<std::string, RateLimit> buckets_;
};

// Bytes waiting for readers, in all. A reader that is behind (has bytes waiting) may not add
// to them past the cap; a reader that is keeping up always takes the next text, so the cap
// costs honest players nothing while attackers' stalled readers are dropped.
class QueueBudget {
 public:
  explicit QueueBudget(std::uint64_t cap) : cap_(cap) {}
  bool fits(std::uint64_t reader_queued, std::uint64_t size) const {
    return reader_queued == 0 || total_ + size <= cap_;
  }
  void add(std::uint64_t n) { total_ += n; }
  void remove(std::uint64_t n) { total_ -= n; }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
};

}  // namespace relay
