// korvalle-server: the built page over HTTP and the relay of rooms (2 to 4 player seats and their
// watchers) on /live, on one io_context and one thread. The server sets up TLS, listens and
// stops; the listener (listener.hpp) accepts, the sessions (http_session.hpp, live_session.hpp)
// serve.
#pragma once
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>

#include "options.hpp"

namespace relay {

struct Shared;

class Server {
 public:
  // Binds and listens; throws std::runtime_error when the address, the static folder or the
  // certificate cannot be used.
  Server(boost::asio::io_context& ioc, Options options);
  ~Server();

  std::uint16_t port() const;
  std::uint64_t open_connections() const;
  void start();
  // Stops accepting, tells WebSocket members "going away" (1001) and closes every other
  // connection; their handlers then finish on the io_context.
  void stop();
  // Closes whatever stop() left open (members that did not answer the close in time).
  void close_all();

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace relay
