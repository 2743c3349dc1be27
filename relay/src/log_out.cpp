/*
 * Writes log text to a non-blocking descriptor without waiting: line() hands text to the buffer
 * and flushes at once unless a retry is pending. flush() writes until nothing is pending, and on
 * EAGAIN arms a 50 ms timer whose handler clears waiting_ and flushes again.
 */
#include "log_out.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace relay {
namespace {

constexpr std::size_t kLogBuffer = 256 * 1024;  // log text waiting for a slow output; more is dropped
constexpr auto kLogRetry = std::chrono::milliseconds(50);

}  // namespace

LogOut::LogOut(boost::asio::io_context& ioc, int fd) : fd_(fd), retry_(ioc), buffer_(kLogBuffer) {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void LogOut::line(std::string_view text) {
  if (buffer_.add(text) && !waiting_) flush();
}

void LogOut::flush() {
  while (!buffer_.pending().empty()) {
    auto text = buffer_.pending();
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      buffer_.written(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return retry_later();
    } else {
      buffer_.written(text.size());  // the output is gone: nothing to wait for
    }
  }
}

void LogOut::retry_later() {
  waiting_ = true;
  retry_.expires_after(kLogRetry);
  retry_.async_wait([this](const boost::system::error_code& ec) {
    // A wait cancelled by stop() returns here with waiting_ still set, so later line() calls only
    // buffer and never flush.
    if (ec) return;
    waiting_ = false;
    flush();
  });
}

}  // namespace relay
