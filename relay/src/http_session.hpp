// HTTP/1.1 on one connection, plain or TLS, until it closes or upgrades to /live: reads each
// request within bounds, answers it (http_answer.hpp) piece by piece under a deadline, and
// refuses what cannot be read.
#pragma once
#include <memory>

#include "shared.hpp"

namespace relay {

// Serves a connection whose client is known and counted: HTTP, and TLS first when the server
// speaks it.
void serve_http(const std::shared_ptr<Shared>& s, std::unique_ptr<Slot> slot, Plain stream);

}  // namespace relay
