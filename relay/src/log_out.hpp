// The log's way out: standard output (or any descriptor) written without ever waiting for it.
// Lines wait in a LogBuffer (log.hpp); what the output does not take now is tried again a
// moment later, and what does not fit the buffer is dropped and counted.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <string_view>

#include "log.hpp"

namespace relay {

class LogOut {
 public:
  // Puts `fd` into non-blocking mode.
  LogOut(boost::asio::io_context& ioc, int fd);

  void line(std::string_view text);
  std::uint64_t dropped() const { return buffer_.dropped(); }
  // Gives up on what still waits.
  void stop() { retry_.cancel(); }

 private:
  void flush();
  void retry_later();

  int fd_;
  boost::asio::steady_timer retry_;
  LogBuffer buffer_;
  bool waiting_ = false;
};

}  // namespace relay
