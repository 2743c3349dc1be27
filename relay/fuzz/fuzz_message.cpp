// Any text a client sends goes through recognise(): it must never crash, hang or read past
// the text, and what it calls a join must carry an acceptable room code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  relay::Recognised r = relay::recognise(text);
  if (r.kind == relay::Kind::join && !relay::valid_room_code(r.room)) std::abort();
  if (r.kind != relay::Kind::join && !r.room.empty()) std::abort();
  if (r.kind != relay::Kind::other && size > relay::kMaxControlText) std::abort();
  return 0;
}
