// Answers the page's requests on the korvalle protocol from a read-only asset tree:
// content type by extension, single byte ranges, 404 for anything else.
#pragma once

#include "asset_tree.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvalle {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string_view path;           // the URI's path, not percent-decoded; may be empty
  std::span<const Header> headers;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;     // in the order they are sent
  std::span<const unsigned char> body;
};

// The entry whose path equals `path` compared component by component, or nullptr.
// "/" and "\" both separate; empty components and "." after the first one do not count.
const TreeEntry* find_entry(const AssetTree& tree, std::string_view path);

// The content type for a file name, by its case-sensitive extension.
std::string_view content_type(std::string_view path);

// One answer per request; the method, query and fragment play no part.
Response serve(const AssetTree& tree, const Request& request);

}  // namespace korvalle
