#pragma once
// The content type of a file served to the page, by its name's extension: the part after the
// last "." of the name, when the name has a "." that is not its first character. Compared
// case-sensitively, so "MP3" is no "mp3". Shared by the desktop program's asset server and
// korvalle-server, which must answer the page alike.
#include <array>
#include <string_view>
#include <utility>

namespace korvalle {

inline std::string_view content_type_of_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view ext = name.substr(dot + 1);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace korvalle
