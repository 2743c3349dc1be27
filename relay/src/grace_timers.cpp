#include "grace_timers.hpp"

namespace relay {

GraceTimers::Id GraceTimers::start(std::chrono::seconds after, std::function<void()> fire) {
  if (stopped_) return 0;  // the server is stopping: nobody comes back to this one
  Id id = next_++;
  auto timer = std::make_shared<boost::asio::steady_timer>(ioc_, after);
  running_.emplace(id, timer);
  // A timer cancelled after it expired still runs its handler, without an error: only
  // a timer still listed fires.
  timer->async_wait([this, id, timer, fire = std::move(fire)](const boost::system::error_code& ec) {
    if (ec || running_.erase(id) == 0) return;
    fire();
  });
  return id;
}

void GraceTimers::cancel(Id id) {
  auto it = running_.find(id);
  if (it == running_.end()) return;
  it->second->cancel();
  running_.erase(it);
}

void GraceTimers::stop() {
  stopped_ = true;
  for (auto& [id, timer] : running_) timer->cancel();
  running_.clear();
}

}  // namespace relay
