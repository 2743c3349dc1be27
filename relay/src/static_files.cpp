#include "static_files.hpp"

#include "content_type.hpp"

#include <array>
#include <charconv>
#include <system_error>
#include <utility>

namespace relay {
namespace {

constexpr std::size_t kMaxPath = 1024;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> read_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view content_type(std::string_view path) {
  auto slash = path.find_last_of('/');
  return korvalle::content_type_of_name(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool compressible(std::string_view type) {
  return type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
         type == "application/wasm";
}

std::optional<std::string> request_path(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/' || target.size() > kMaxPath) return std::nullopt;

  std::string decoded;
  decoded.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      if (i + 2 >= target.size()) return std::nullopt;
      int hi = hex_digit(target[i + 1]), lo = hex_digit(target[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      // An encoded separator would let a name smuggle a path through one component.
      if (c == '/') return std::nullopt;
      i += 2;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    decoded.push_back(c);
  }

  std::string out;
  std::size_t pos = 0;
  while (pos <= decoded.size()) {
    std::size_t next = decoded.find('/', pos);
    if (next == std::string::npos) next = decoded.size();
    std::string_view part(decoded.data() + pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    if (part.front() == '.') return std::nullopt;  // "..", "." and hidden files alike
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

std::optional<std::filesystem::path> file_under(const std::filesystem::path& root, std::string_view rel) {
  std::error_code ec;
  auto full = std::filesystem::canonical(root / std::filesystem::path(rel), ec);
  if (ec) return std::nullopt;
  // Component by component, so that "/srv/dist-old" is not taken as inside "/srv/dist".
  auto r = root.begin(), f = full.begin();
  for (; r != root.end(); ++r, ++f)
    if (f == full.end() || *r != *f) return std::nullopt;
  if (!std::filesystem::is_regular_file(full, ec) || ec) return std::nullopt;
  return full;
}

std::string_view cache_control(std::string_view rel) {
  if (rel.starts_with("static/")) return "public, max-age=31536000, immutable";
  if (rel == "index.html" || rel == "assets/manifest.json") return "no-cache";
  return "public, max-age=3600";
}

ByteRange byte_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (!header.starts_with("bytes=") || size == 0) return {};
  std::string_view bounds = trim(header.substr(6));
  if (bounds.find(',') != std::string_view::npos) return {};  // several ranges: send the whole file
  auto dash = bounds.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view a = trim(bounds.substr(0, dash)), b = trim(bounds.substr(dash + 1));
  if (a.empty()) {  // the last n bytes
    auto n = read_decimal(b);
    if (!n) return {};
    if (*n == 0) return {ByteRange::Answer::unsatisfiable};
    std::uint64_t len = std::min(*n, size);
    return {ByteRange::Answer::partial, size - len, size - 1};
  }
  auto first = read_decimal(a);
  if (!first) return {};
  std::uint64_t last = size - 1;
  if (!b.empty()) {
    auto l = read_decimal(b);
    if (!l || *l < *first) return {};
    last = std::min(*l, size - 1);
  }
  if (*first >= size) return {ByteRange::Answer::unsatisfiable};
  return {ByteRange::Answer::partial, *first, last};
}

bool accepts_gzip(std::string_view value) {
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    auto semi = item.find(';');
    std::string_view coding = trim(item.substr(0, semi));
    if (coding != "gzip") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trim(item.substr(semi + 1));
    if (!param.starts_with("q=")) return true;
    std::string_view q = param.substr(2);
    // q=0, q=0.0, q=0.00, q=0.000 refuse; anything else accepts.
    bool zero = !q.empty() && q.front() == '0' && q.find_first_not_of("0.") == std::string_view::npos;
    return !zero;
  }
  return false;
}

}  // namespace relay
