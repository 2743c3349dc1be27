/*
 * LogBuffer keeps written and pending text in one string, with start_ marking how far the output
 * has taken. RefusalSummary turns its per-reason counts into lines and resets them.
 */
#include "log.hpp"

namespace relay {

bool LogBuffer::add(std::string_view line) {
  // Only pending bytes and the added newline count against capacity.
  if (pending().size() + line.size() + 1 > capacity_) {
    ++dropped_;
    return false;
  }
  // Compacts once the written front is half the string.
  if (start_ > 0 && start_ * 2 >= text_.size()) {  // give back the written front now and then
    text_.erase(0, start_);
    start_ = 0;
  }
  text_.append(line).push_back('\n');
  return true;
}

void LogBuffer::written(std::size_t n) {
  start_ += n;
  if (start_ >= text_.size()) {
    text_.clear();
    start_ = 0;
  }
}

std::vector<std::string> RefusalSummary::take_lines() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    lines.push_back("refused " + std::to_string(counts_[i]) + ": " +
                    std::string(refusal_name(static_cast<Refusal>(i))));
    counts_[i] = 0;
  }
  return lines;
}

}  // namespace relay
