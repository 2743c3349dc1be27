// A member of a room on /live: a player or a watcher on one WebSocket, from the upgrade to the
// close. It reads the member's texts, hands them to the registry by what they are, and writes
// what the registry delivers through a bounded queue with a deadline that measures progress.
#pragma once
#include <memory>
#include <string>

#include "http_answer.hpp"
#include "shared.hpp"

namespace relay {

// Takes the connection over from its HTTP session: `req` is the upgrade request, `handshake`
// that request as the WebSocket reads it followed by whatever the client sent after it in the
// same read (empty when nothing followed).
void serve_live(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Plain&& stream, Request req,
                std::string handshake);
void serve_live(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Tls&& stream, Request req,
                std::string handshake);

}  // namespace relay
