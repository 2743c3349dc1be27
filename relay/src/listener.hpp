// Accepting connections: the limits on connections in all and per address, the PROXY protocol
// header of the proxies named by --proxy-from, and a back-off when accept() fails.
#pragma once
#include <cstdint>
#include <memory>

#include "shared.hpp"

namespace relay {

// Accepts on s->acceptor (open and listening) until it is closed or the server stops.
void accept_connections(std::shared_ptr<Shared> s);

// Raises the soft descriptor limit to the hard one; the connections that then fit (`wanted`,
// or fewer with a line on standard error saying so).
std::uint32_t connections_that_fit(std::uint32_t wanted);

}  // namespace relay
