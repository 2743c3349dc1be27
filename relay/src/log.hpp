// The connection log, which must never hold up the server: lines wait in a bounded buffer
// and go out when the output takes them; what does not fit is dropped and counted. Repeated
// refusals are summed per reason and written as one line per interval.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics.hpp"

namespace relay {

class LogBuffer {
 public:
  explicit LogBuffer(std::size_t capacity) : capacity_(capacity) {}

  // Queues one line (a newline is added); false, and counted, when it does not fit.
  bool add(std::string_view line);
  // What waits to be written, and how much of it the output took.
  std::string_view pending() const { return std::string_view(text_).substr(start_); }
  void written(std::size_t n);
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::size_t capacity_;
  std::string text_;
  std::size_t start_ = 0;
  std::uint64_t dropped_ = 0;
};

class RefusalSummary {
 public:
  void note(Refusal r) { ++counts_[static_cast<std::size_t>(r)]; }
  // One line per reason refused since the last call ("refused 12: per_address"), then zero.
  std::vector<std::string> take_lines();

 private:
  std::array<std::uint64_t, static_cast<std::size_t>(Refusal::count)> counts_{};
};

}  // namespace relay
