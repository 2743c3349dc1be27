// The page's build output as it is linked into the program: a read-only tree of
// directories and files, generated at build time (native/tools/embed_tree.mjs).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace korvalle {

enum class EntryKind { directory, file };

struct TreeEntry {
  std::string_view path;        // full path from the root, components joined by "/"
  EntryKind kind;
  const unsigned char* data;    // a file's bytes; nullptr for a directory
  std::size_t size;             // a file's length in bytes; 0 for a directory
};

// Entries in depth-first order, each directory followed by its children in their
// stored order, so a front-to-back scan is the depth-first search.
struct AssetTree {
  std::span<const TreeEntry> entries;
};

// The tree linked into this program.
const AssetTree& linked_tree();

}  // namespace korvalle
