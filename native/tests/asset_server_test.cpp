// The asset server against the tree linked from the page's build output, and against a
// small tree where the sizes are those of the worked examples.
#include "asset_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace korvalle;

namespace {

// Flattens headers into name/value pairs so a whole header list, order included, can be compared
// with one EXPECT_EQ and printed on failure.
std::vector<std::pair<std::string, std::string>> pairs(const Response& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) out.emplace_back(h.name, h.value);
  return out;
}

// Copies a body into a string so it can be compared with text literals.
std::string text(std::span<const unsigned char> body) { return {reinterpret_cast<const char*>(body.data()), body.size()}; }

// "/" + a path, built without the string chain GCC 12 warns about.
std::string rooted(std::string_view path) { return std::string("/").append(path); }

// The headers vector lives for the whole serve call, which the Request's span over it needs.
Response get(const AssetTree& tree, std::string_view path, std::vector<Header> headers = {}) {
  return serve(tree, Request{path, headers});
}

// The first file in tree order whose path has both the prefix and the suffix. It finds built files
// whose full names the tests do not fix.
const TreeEntry* by_suffix(const AssetTree& tree, std::string_view prefix, std::string_view suffix) {
  for (const auto& e : tree.entries) {
    if (e.kind == EntryKind::file && e.path.starts_with(prefix) && e.path.ends_with(suffix)) return &e;
  }
  return nullptr;
}

// A tree made by hand: a 1000-byte file, a file whose extension is in capitals, an empty file.
const std::string kThousand = [] {
  // Byte i is 'a' + i mod 26, so any offset's content is known: byte 10 is "k", and bytes 3 and 4
  // are "de".
  std::string s(1000, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}();
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
const std::string kSong = "ID3 not really a song";
const TreeEntry kSmallEntries[] = {
    {"music", EntryKind::directory, nullptr, 0},
    {"music/long.bin", EntryKind::file, bytes(kThousand), kThousand.size()},
    {"music/SONG.MP3", EntryKind::file, bytes(kSong), kSong.size()},
    {"music/nothing.txt", EntryKind::file, bytes(kSong), 0},
};
// The span takes all four entries, the directory before its files as in the linked tree.
const AssetTree kSmall{kSmallEntries};

}  // namespace

// Only paths without a '/' are top level, and the expected list also pins their stored order.
TEST(AssetTree, TopLevelIsAssetsThenStartPageThenStatic) {
  std::vector<std::string_view> top;
  for (const auto& e : linked_tree().entries) {
    if (e.path.find('/') == std::string_view::npos) top.push_back(e.path);
  }
  EXPECT_EQ(top, (std::vector<std::string_view>{"assets", "index.html", "static"}));
}

// The counts match the build output linked in and must move with it. The font count matches any
// name containing ".woff", so ".woff2" files count too.
TEST(AssetTree, DirectoriesHoldTheManifestTheAssetsAndTheBuiltPage) {
  const auto& entries = linked_tree().entries;
  auto files_under = [&](std::string_view dir) {
    return std::count_if(entries.begin(), entries.end(), [&](const TreeEntry& e) {
      return e.kind == EntryKind::file && e.path.starts_with(std::string(dir) + "/");
    });
  };
  EXPECT_EQ(files_under("assets"), 140);
  EXPECT_EQ(files_under("static"), 25);
  ASSERT_NE(find_entry(linked_tree(), "assets/manifest.json"), nullptr);
  EXPECT_NE(by_suffix(linked_tree(), "static/", ".wasm"), nullptr);
  EXPECT_NE(by_suffix(linked_tree(), "static/index-", ".js"), nullptr);
  EXPECT_NE(by_suffix(linked_tree(), "static/index-", ".css"), nullptr);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const TreeEntry& e) { return e.path.starts_with("static/") && e.path.find(".woff") != std::string_view::npos; }),
            22);
}

// Checked pairwise: a directory's next entry must lie inside it, and a file's next entry must
// compare greater byte by byte, as string_view comparison does.
TEST(AssetTree, EveryDirectoryIsFollowedByItsChildrenInByteOrderAndEveryFileHasBytes) {
  const auto& entries = linked_tree().entries;
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const auto& a = entries[i];
    const auto& b = entries[i + 1];
    if (a.kind == EntryKind::directory) {
      EXPECT_TRUE(b.path.starts_with(std::string(a.path) + "/")) << a.path << " then " << b.path;
    } else {
      EXPECT_LT(a.path, b.path);
    }
  }
  for (const auto& e : entries) {
    if (e.kind == EntryKind::file) {
      // Every linked file is non-empty, which is why the empty-file case lives in the hand-made
      // tree.
      EXPECT_GT(e.size, 0u) << e.path;
      EXPECT_NE(e.data, nullptr) << e.path;
    }
  }
}

TEST(Serve, PathLookup) {
  struct Case {
    std::string_view path;
    std::string_view entry;  // empty: not found
  };
  // Leading, doubled, trailing and backslash separators and an inner "." all fold away. A leading
  // ".", "..", percent escapes, other letter case, directories and extra suffixes all give 404.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"///", "index.html"},
      {"/index.html", "index.html"},
      {"index.html", "index.html"},
      {"/assets/manifest.json", "assets/manifest.json"},
      {"//assets//manifest.json", "assets/manifest.json"},
      {"/assets\\manifest.json", "assets/manifest.json"},
      {"/\\assets\\\\manifest.json\\", "assets/manifest.json"},
      {"/assets/./manifest.json", "assets/manifest.json"},
      {"/assets/manifest.json/", "assets/manifest.json"},
      {"/assets/manifest.json/.", "assets/manifest.json"},
      {"/./assets/manifest.json", ""},  // a leading "." is a component of its own
      {"/assets/../index.html", ""},    // ".." is only a name, and no entry has it
      {"/assets/manifest%2Ejson", ""},  // no percent-decoding
      {"/Assets/manifest.json", ""},
      {"/assets", ""},
      {"/static/", ""},
      {"/assets/", ""},
      {"/missing.html", ""},
      {"/assets/manifest.json.gz", ""},
  };
  for (const auto& c : cases) {
    const Response r = get(linked_tree(), c.path);
    if (c.entry.empty()) {
      EXPECT_EQ(r.status, 404) << c.path;
      // A 404 carries no headers at all, not even a content type.
      EXPECT_TRUE(r.headers.empty()) << c.path;
      EXPECT_EQ(text(r.body), "not found") << c.path;
    } else {
      const TreeEntry* e = find_entry(linked_tree(), c.entry);
      ASSERT_NE(e, nullptr) << c.entry;
      EXPECT_EQ(r.status, 200) << c.path;
      // Pointer equality shows the body is served straight from the tree's bytes.
      EXPECT_EQ(r.body.data(), e->data) << c.path;
      EXPECT_EQ(r.body.size(), e->size) << c.path;
    }
  }
}

TEST(Serve, ContentTypeByCaseSensitiveExtension) {
  // Beyond the real file names, these cases show that only the last component's extension counts.
  // A name that is only a leading dot and a word has no extension, and "a.tar.gz" and "trailing."
  // fall back to the generic type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"static/index-x.js", "text/javascript"},
      {"static/index-x.css", "text/css"},
      {"assets/manifest.json", "application/json"},
      {"static/korvalle_game-x.wasm", "application/wasm"},
      {"a.png", "image/png"},
      {"assets/logo.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},
      {"assets/an_fight.mp3", "audio/mpeg"},
      {"f.woff", "font/woff"},
      {"f.woff2", "font/woff2"},
      {"assets/an_fight.MP3", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {".html", "application/octet-stream"},  // a leading dot starts the name, not an extension
      {".hidden.js", "text/javascript"},
      {"trailing.", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}

TEST(Serve, WholeFilesCarryTypeRangesOriginAndLengthInThatOrder) {
  const TreeEntry* wasm = by_suffix(linked_tree(), "static/", ".wasm");
  ASSERT_NE(wasm, nullptr);
  const std::pair<std::string, const TreeEntry*> cases[] = {
      {"/", find_entry(linked_tree(), "index.html")},
      {rooted(wasm->path), wasm},
      {"/assets/manifest.json", find_entry(linked_tree(), "assets/manifest.json")},
  };
  for (const auto& [path, entry] : cases) {
    const Response r = get(linked_tree(), path);
    EXPECT_EQ(r.status, 200) << path;
    // The full list is compared, so a reordered, missing or extra header fails here.
    EXPECT_EQ(pairs(r), (std::vector<std::pair<std::string, std::string>>{
                            {"content-type", std::string(content_type(entry->path))},
                            {"accept-ranges", "bytes"},
                            {"access-control-allow-origin", "*"},
                            {"content-length", std::to_string(entry->size)},
                        }))
        << path;
  }
  // headers[0] is the content type because serve always puts it first.
  EXPECT_EQ(get(linked_tree(), rooted(wasm->path)).headers[0].value, "application/wasm");
  EXPECT_EQ(get(linked_tree(), "/").headers[0].value, "text/html; charset=utf-8");
  EXPECT_EQ(get(kSmall, "/music/SONG.MP3").headers[0].value, "application/octet-stream");
}

// Range values on the 1000-byte file; the same rules on a real music file, where S is its size.
TEST(Serve, SingleRanges) {
  struct Case {
    std::string value;
    int status;
    std::uint64_t start, end;  // for 206
  };
  // The table is built per file size s, so one set of rules checks both files. For s=1000,
  // "bytes=0-" expects 0-999, and a start of s+100 becomes 999-999. A start or end that is not
  // plain digits, such as " 1" or "2\t", is treated as absent.
  auto cases_for = [](std::uint64_t s) {
    const std::string past = std::to_string(s + 100);
    return std::vector<Case>{
        {"bytes=0-", 206, 0, s - 1},
        {"bytes=0-99", 206, 0, 99},
        {"bytes=10-5", 206, 10, 10},
        {"bytes=abc", 206, 0, s - 1},
        {"items=0-5", 200, 0, 0},
        {"bytes=-500", 206, 0, 500},                   // no suffix form: bytes 0 to 500
        {"bytes=0-1,5-6", 206, 0, s - 1},              // a list: the end does not read, so to the end
        {"bytes=" + past + "-", 206, s - 1, s - 1},    // a start past the end is pulled back
        {"bytes=" + past + "-3", 206, s - 1, s - 1},
        {"bytes=5-" + past, 206, 5, s - 1},
        {"bytes=7", 206, 7, s - 1},                    // no "-": all of it is the start
        {"bytes=+5-+9", 206, 5, 9},
        {"bytes=+-9", 206, 0, 9},                      // a lone "+" reads as nothing
        {"bytes=--9", 206, 0, s - 1},
        {"bytes= 1-2", 206, 0, 2},
        {"bytes=1-2\t", 206, 1, s - 1},                // a tab is allowed, but not a number
        {"bytes=99999999999999999999-2", 206, 0, 2},   // overflow reads as nothing
        {"bytes=0-18446744073709551615", 206, 0, s - 1},
        {"bytes=0-18446744073709551616", 206, 0, s - 1},
        {"bytes=", 206, 0, s - 1},
        {"bytes", 200, 0, 0},
        {"Bytes=0-5", 200, 0, 0},
        {"bytes=0-5\x7f", 200, 0, 0},
        {"bytes=0-5\n", 200, 0, 0},
        {"bytes=0-5\xc3\xa9", 200, 0, 0},
    };
  };
  // Falls back to any mp3 under assets when that name is not in the build.
  const TreeEntry* song = find_entry(linked_tree(), "assets/music_victory.mp3");
  if (!song) song = by_suffix(linked_tree(), "assets/", ".mp3");
  ASSERT_NE(song, nullptr);
  const std::pair<const AssetTree*, const TreeEntry*> files[] = {
      {&kSmall, find_entry(kSmall, "music/long.bin")},
      {&linked_tree(), song},
  };
  for (const auto& [tree, file] : files) {
    const std::uint64_t s = file->size;
    for (const auto& c : cases_for(s)) {
      // The header name is "Range" with a capital, so every case goes through the case-insensitive
      // lookup.
      const Response r = get(*tree, rooted(file->path), {{"Range", c.value}});
      const std::string what = std::string(file->path) + " range " + c.value;
      ASSERT_EQ(r.status, c.status) << what;
      const std::string type(content_type(file->path));
      // A 200 means the range was ignored: the whole file comes back, and its full length is the
      // last header.
      if (c.status == 200) {
        EXPECT_EQ(r.body.data(), file->data) << what;
        EXPECT_EQ(r.body.size(), s) << what;
        EXPECT_EQ(r.headers.back().value, std::to_string(s)) << what;
        continue;
      }
      EXPECT_EQ(pairs(r), (std::vector<std::pair<std::string, std::string>>{
                              {"content-type", type},
                              {"accept-ranges", "bytes"},
                              {"access-control-allow-origin", "*"},
                              {"content-range", "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/" +
                                                    std::to_string(s)},
                              {"content-length", std::to_string(c.end - c.start + 1)},
                          }))
          << what;
      // The body must start at the range's first byte within the file's own bytes, not in a copy.
      EXPECT_EQ(r.body.data(), file->data + c.start) << what;
      EXPECT_EQ(r.body.size(), c.end - c.start + 1) << what;
    }
  }
}

TEST(Serve, TheExampleRangesOnAThousandByteFile) {
  // Worked numbers: "bytes=0-" on 1000 bytes is 0-999 with length 1000. "bytes=10-5" becomes
  // 10-10, whose single byte, byte 10, is "k".
  const Response all = get(kSmall, "/music/long.bin", {{"range", "bytes=0-"}});
  EXPECT_EQ(all.status, 206);
  // Index 3 is content-range and 4 is content-length, after the three headers every answer begins
  // with.
  EXPECT_EQ(all.headers[3].value, "bytes 0-999/1000");
  EXPECT_EQ(all.headers[4].value, "1000");
  const Response one = get(kSmall, "/music/long.bin", {{"range", "bytes=10-5"}});
  EXPECT_EQ(one.headers[3].value, "bytes 10-10/1000");
  EXPECT_EQ(text(one.body), "k");
}

TEST(Serve, OnlyTheFirstRangeHeaderCountsWhateverTheNameCase) {
  // "RANGE" comes before "range", so its 3-4 wins and the body is bytes 3 and 4, "de"; the
  // "accept" header in front is passed over.
  const Response r = get(kSmall, "/music/long.bin", {{"accept", "*/*"}, {"RANGE", "bytes=3-4"}, {"range", "bytes=0-0"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(text(r.body), "de");
  // An unusable first Range header is not skipped in favour of the next one, so the whole file
  // comes back.
  const Response ignored = get(kSmall, "/music/long.bin", {{"range", "items=1-2"}, {"range", "bytes=0-0"}});
  EXPECT_EQ(ignored.status, 200);
}

TEST(Serve, AnEmptyFileIsSentWholeEvenWhenARangeIsAsked) {
  // With size 0 there is no last byte to clamp to, so the range is ignored, the empty body comes
  // back with 200, and content-length is "0".
  const Response r = get(kSmall, "/music/nothing.txt", {{"range", "bytes=0-5"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 0u);
  EXPECT_EQ(r.headers.back().value, "0");
}
