// Stand-ins for what the room registry talks to in the unit tests: a member that keeps the texts
// it is given, and timers the test fires by hand.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rooms.hpp"

namespace relay_test {

// A member that keeps each text it is given, as a string, from the address it is made with.
struct TextMember final : relay::Member {
  std::vector<std::string> texts;
  std::string from;
  explicit TextMember(std::string address = "192.0.2.1") : from(std::move(address)) {}
  void deliver(const relay::Text& t) override { texts.push_back(*t); }
  void replaced() override {}
  const std::string& address() const override { return from; }
  // The texts so far, forgotten here.
  std::vector<std::string> take() { return std::exchange(texts, {}); }
};

// Timers the test fires by hand; a cancelled one is forgotten, as the server's are, and kept in
// `cancelled` for a test to fire anyway.
struct FakeTimers final : relay::Timers {
  std::map<Id, std::function<void()>> running;
  std::vector<std::function<void()>> cancelled;
  std::chrono::seconds last{0};
  Id next = 1;
  Id start(std::chrono::seconds after, std::function<void()> fire) override {
    last = after;
    running.emplace(next, std::move(fire));
    return next++;
  }
  void cancel(Id id) override {
    auto it = running.find(id);
    if (it == running.end()) return;
    cancelled.push_back(std::move(it->second));
    running.erase(it);
  }
  void fire_all() {
    auto now = std::exchange(running, {});
    for (auto& [id, fire] : now) fire();
  }
};

}  // namespace relay_test
