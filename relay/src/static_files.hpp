// The rules of the page's file server, apart from the network: which request paths name a
// file, what type and caching each file gets, and which byte range a request asks for.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

// Type by the extension of the last path component (case-sensitive), as the desktop host does.
std::string_view content_type(std::string_view path);

// Worth compressing: text, JSON, SVG and the engine module. Pictures, sound and fonts are
// compressed already.
bool compressible(std::string_view content_type);

// The decoded path of a request target, relative and "/"-separated ("static/index-X.js"),
// without query or fragment. Empty for the root. Nothing for a target that must not be
// served: a bad or encoded-separator escape, a NUL or control byte, a backslash, a ".."
// or any component starting with "." (hidden files), or one longer than the limit.
std::optional<std::string> request_path(std::string_view target);

// The regular file that rel names under root (a canonical directory), following links only
// as long as the result stays inside root. Nothing when it leaves root, is missing or is
// not a regular file.
std::optional<std::filesystem::path> file_under(const std::filesystem::path& root, std::string_view rel);

// Cache-Control for a file of the page: hashed names under static/ for a year, the start
// page and the manifest revalidated on every load, everything else for an hour.
std::string_view cache_control(std::string_view rel);

// A single byte range. Several ranges, other units or a bad form mean "send everything";
// a start at or beyond the end is unsatisfiable (416).
struct ByteRange {
  enum class Answer { whole, partial, unsatisfiable } answer = Answer::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
ByteRange byte_range(std::string_view header, std::uint64_t size);

// Whether an Accept-Encoding value accepts gzip (and does not refuse it with q=0).
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace relay
