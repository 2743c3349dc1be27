// Paths and range values against the linked asset tree: never a crash, a body always inside
// the file it came from, and the content range and length always those of the body.
//
// Input: the request path, a line break, then the value of one "range" header.
#include "asset_server.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace korvalle;

namespace {

// Aborting makes the fuzzer record the input as a crash, with the broken rule printed first.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_serve: %s\n", what);
    std::abort();
  }
}

// Reads leading decimal digits and advances s past them; at least one digit is required.
std::uint64_t number(std::string_view& s) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  check(i > 0, "content-range without a number");
  s.remove_prefix(i);
  return v;
}

}  // namespace

// The input splits at its first line break. Without one, the request carries no headers; with one,
// it carries a range header even when the value is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view path = input.substr(0, cut);
  const std::string range = cut == std::string_view::npos ? std::string() : std::string(input.substr(cut + 1));
  const Header headers[] = {{"range", range}};
  const Response r = serve(linked_tree(), Request{path, cut == std::string_view::npos ? std::span<const Header>() : headers});

  // A 404 must carry exactly the body "not found" and no headers.
  if (r.status == 404) {
    check(std::string_view(reinterpret_cast<const char*>(r.body.data()), r.body.size()) == "not found", "404 body");
    check(r.headers.empty(), "404 with headers");
    return 0;
  }
  check(r.status == 200 || r.status == 206, "status");
  const TreeEntry* file = nullptr;
  // The body must lie inside one file's bytes. An empty body must point at a file's start.
  for (const auto& e : linked_tree().entries) {
    if (e.kind == EntryKind::file && r.body.data() >= e.data && r.body.data() + r.body.size() <= e.data + e.size &&
        (r.body.size() > 0 || r.body.data() == e.data)) {
      file = &e;
      break;
    }
  }
  check(file != nullptr, "body outside every file");
  // content-length is always the last header and must equal the body size.
  check(r.headers.back().name == "content-length" && r.headers.back().value == std::to_string(r.body.size()),
        "content-length differs from the body");
  // A 200 must carry the whole file and four headers.
  if (r.status == 200) {
    check(r.body.size() == file->size, "a 200 answer without the whole file");
    check(r.headers.size() == 4, "200 headers");
    return 0;
  }
  // A 206 carries five headers, with content-range fourth, in the form "bytes start-end/total".
  // For "bytes 10-19/100" the body starts at offset 10 of a 100-byte file and is 10 bytes long.
  check(r.headers.size() == 5 && r.headers[3].name == "content-range", "206 headers");
  std::string_view cr = r.headers[3].value;
  check(cr.starts_with("bytes "), "content-range unit");
  cr.remove_prefix(6);
  const std::uint64_t start = number(cr);
  check(!cr.empty() && cr.front() == '-', "content-range dash");
  cr.remove_prefix(1);
  const std::uint64_t end = number(cr);
  check(!cr.empty() && cr.front() == '/', "content-range slash");
  cr.remove_prefix(1);
  const std::uint64_t total = number(cr);
  check(cr.empty(), "content-range tail");
  check(total == file->size && start <= end && end < total, "content-range outside the file");
  check(r.body.data() == file->data + start && r.body.size() == end - start + 1, "body differs from content-range");
  return 0;
}
