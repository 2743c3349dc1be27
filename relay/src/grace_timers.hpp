// The registry's timers (rooms.hpp) on the server's io_context: the grace time of the seats of
// players who dropped.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

#include "rooms.hpp"

namespace relay {

class GraceTimers final : public Timers {
 public:
  explicit GraceTimers(boost::asio::io_context& ioc) : ioc_(ioc) {}

  Id start(std::chrono::seconds after, std::function<void()> fire) override;
  void cancel(Id id) override;
  // The server is stopping: every timer is cancelled and none starts any more.
  void stop();

 private:
  boost::asio::io_context& ioc_;
  std::unordered_map<Id, std::shared_ptr<boost::asio::steady_timer>> running_;
  Id next_ = 1;
  bool stopped_ = false;
};

}  // namespace relay
