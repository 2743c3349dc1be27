/*
 * Resolves a request path against the linked asset tree and builds the answer. The path loses its
 * leading slashes, defaults to index.html, and is matched entry by entry with a component-wise
 * comparison. A file gets type, ranges, origin and length headers, and a usable Range header
 * narrows the body to one clamped span answered with 206. Bodies are spans into the tree's own
 * bytes or into a static text, so the tree must outlive each response. Anything that is not a file
 * answers 404 with no headers.
 */
#include "asset_server.hpp"

#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace korvalle {
namespace {

// A static text, so the 404 body span stays valid after serve returns.
constexpr std::string_view kNotFound = "not found";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Walks the components of a path: separators split, empty components vanish, and a
// "." component counts only when it comes first (as "./a" is not "a", but "a/./b" is "a/b").
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  // Skips separators, cuts the next run of non-separators, and drops a "." unless it is the very
  // first component. For "a/./b" it yields "a" then "b"; for "./a" it yields "." then "a". first_
  // is cleared by any component, so only the first can keep its ".".
  std::optional<std::string_view> next() {
    for (;;) {
      while (!rest_.empty() && is_separator(rest_.front())) rest_.remove_prefix(1);
      if (rest_.empty()) return std::nullopt;
      auto end = std::find_if(rest_.begin(), rest_.end(), is_separator);
      std::string_view part(rest_.data(), static_cast<std::size_t>(end - rest_.begin()));
      rest_.remove_prefix(part.size());
      const bool first = first_;
      first_ = false;
      if (part == "." && !first) continue;
      return part;
    }
  }

 private:
  std::string_view rest_;
  bool first_ = true;
};

// Walks both paths in step: equal optionals mean equal parts or both exhausted, so "a//b/" matches
// "a/b" but "a/b" fails against "a/b/c" when one side runs out first.
bool same_path(std::string_view a, std::string_view b) {
  Components ca(a), cb(b);
  for (;;) {
    auto x = ca.next();
    auto y = cb.next();
    if (x != y) return false;
    if (!x) return true;
  }
}

// An unsigned 64-bit decimal: an optional "+", then digits only, at least one, no overflow.
std::optional<std::uint64_t> read_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying: value*10+digit passes the maximum exactly when value exceeds
    // (max-digit)/10 in integer division. So 18446744073709551615 reads, and 18446744073709551616
    // does not.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Only a case-sensitive "bytes=" prefix followed by printable ASCII or tab passes. A control byte,
// DEL or any byte of a multibyte character sends the whole file instead.
bool usable_range_value(std::string_view value) {
  if (value.size() < 6 || !value.starts_with("bytes=")) return false;
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// Folds only A to Z, so other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The first match in the given order wins; later headers of the same name are never looked at.
const Header* first_header(std::span<const Header> headers, std::string_view name) {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return &h;
  }
  return nullptr;
}

}  // namespace

// A linear scan in stored order; the first component-equal entry wins, and a directory can be
// returned.
const TreeEntry* find_entry(const AssetTree& tree, std::string_view path) {
  for (const auto& entry : tree.entries) {
    if (same_path(entry.path, path)) return &entry;
  }
  return nullptr;
}

// Only the last component reaches the extension lookup, so "dir.js/file" is judged by "file".
std::string_view content_type(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return korvalle::content_type_of_name(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Response serve(const AssetTree& tree, const Request& request) {
  std::string_view path = request.path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "", "/" and "///" all end up here as the start page.
  if (path.empty()) path = "index.html";

  const TreeEntry* entry = find_entry(tree, path);
  // A directory answers like a missing name, so "/assets" is 404 although the entry exists.
  if (!entry || entry->kind != EntryKind::file) {
    return Response{404, {}, std::span(reinterpret_cast<const unsigned char*>(kNotFound.data()), kNotFound.size())};
  }

  const std::uint64_t size = entry->size;
  const std::span<const unsigned char> bytes(entry->data, entry->size);
  // These three headers are sent first on both paths, and content-length is appended last on both.
  Response r{200,
             {{"content-type", std::string(content_type(entry->path))},
              {"accept-ranges", "bytes"},
              {"access-control-allow-origin", "*"}},
             bytes};

  // If the first Range header's value is unusable, the whole file goes out with 200; a later Range
  // header is not tried.
  const Header* range = first_header(request.headers, "range");
  // A file of no bytes has no first or last byte to clamp to, so it is always sent whole.
  if (range && size > 0 && usable_range_value(range->value)) {
    const std::string_view bounds = std::string_view(range->value).substr(6);  // after "bytes="
    const auto dash = bounds.find('-');
    // With no '-', all of the text is the start and the end is empty. A list such as "0-1,5-6"
    // leaves "1,5-6" as the end, which does not read.
    const std::string_view start_text = bounds.substr(0, dash);
    const std::string_view end_text = dash == std::string_view::npos ? std::string_view() : bounds.substr(dash + 1);

    // A start that does not read counts as 0; one past the last byte is pulled back to it, so
    // "bytes=1100-" on 1000 bytes starts at 999.
    std::uint64_t start = std::min(read_u64(start_text).value_or(0), size - 1);
    std::uint64_t end = size - 1;
    // An end that does not read means the last byte; one that reads is clamped to it.
    if (auto e = read_u64(end_text)) end = std::min(*e, size - 1);
    // A reversed pair collapses to one byte: "bytes=10-5" on 1000 bytes gives 10-10 with length 1.
    end = std::max(start, end);

    r.status = 206;
    r.headers.push_back({"content-range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                              std::to_string(size)});
    r.headers.push_back({"content-length", std::to_string(end - start + 1)});
    // Here 0 <= start <= end <= size-1, so the subspan stays inside the file.
    r.body = bytes.subspan(start, end - start + 1);
    return r;
  }

  r.headers.push_back({"content-length", std::to_string(size)});
  return r;
}

}  // namespace korvalle
