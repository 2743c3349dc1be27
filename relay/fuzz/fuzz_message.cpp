// Any text a client sends goes through recognise(): it must never crash, hang or read past
// the text; what it calls a join or a watch must carry an acceptable room code (and a join's
// seat, when it has one, a token, and its seat count 2 to 4); a long text is at most a notice,
// a catchup or a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using relay::Kind;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  relay::Recognised r = relay::recognise(text);
  bool entry = r.kind == Kind::join || r.kind == Kind::watch;
  if (entry && !relay::valid_room_code(r.room)) std::abort();
  if (!entry && !r.room.empty()) std::abort();
  if (r.kind == Kind::join && !r.seat.empty() && !relay::valid_seat_token(r.seat)) std::abort();
  if (r.kind != Kind::join && !r.seat.empty()) std::abort();
  if (r.seats < relay::kFewestSeats || r.seats > relay::kMostSeats) std::abort();
  if (r.kind != Kind::join && r.seats != relay::kFewestSeats) std::abort();
  if (r.kind != Kind::record && r.watcher != 0) std::abort();
  bool long_kind = r.kind == Kind::other || r.kind == Kind::notice || r.kind == Kind::catchup || r.kind == Kind::record;
  if (size > relay::kMaxControlText && !long_kind) std::abort();
  return 0;
}
