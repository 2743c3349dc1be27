// Request targets: whatever request_path() accepts is relative, has no empty, "." or ".."
// component, no backslash and no control byte, so it cannot name anything above the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "static_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto rel = relay::request_path(target);
  if (rel) {
    std::string_view p = *rel;
    if (!p.empty() && (p.front() == '/' || p.back() == '/')) std::abort();
    for (char c : p)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    std::size_t pos = 0;
    while (!p.empty() && pos <= p.size()) {
      auto next = p.find('/', pos);
      if (next == std::string_view::npos) next = p.size();
      std::string_view part = p.substr(pos, next - pos);
      if (part.empty() || part.front() == '.') std::abort();
      pos = next + 1;
    }
  }
  (void)relay::byte_range(target, size + 1);
  (void)relay::accepts_gzip(target);
  (void)relay::content_type(target);
  return 0;
}
