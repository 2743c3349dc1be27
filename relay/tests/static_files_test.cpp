#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <fstream>

#include "static_files.hpp"

namespace fs = std::filesystem;
using relay::ByteRange;

TEST(StaticFiles, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},   {"static/index-CAUM4_3v.js", "text/javascript"},
      {"static/index-DbZ9zBQt.css", "text/css"},    {"assets/manifest.json", "application/json"},
      {"static/korvalle_game_bg-e1n8oD-r.wasm", "application/wasm"},
      {"a.png", "image/png"},                       {"a.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},                   {"assets/an_armory.mp3", "audio/mpeg"},
      {"f.woff", "font/woff"},                      {"f.woff2", "font/woff2"},
      {"assets/LOUD.MP3", "application/octet-stream"},  // compared case-sensitively
      {".mp3", "application/octet-stream"},          {"dir.d/README", "application/octet-stream"},
      {"korvalle.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::content_type(c.path), c.type) << c.path;
}

TEST(StaticFiles, RequestPathsThatMayBeServed) {
  struct Case {
    const char* target;
    const char* rel;
  } cases[] = {
      {"/", ""},
      {"/index.html", "index.html"},
      {"/assets/manifest.json?v=123", "assets/manifest.json"},
      {"//assets//manifest.json", "assets/manifest.json"},
      {"/static/a.js#frag", "static/a.js"},
      {"/assets/sp%61ce%20name.webp", "assets/space name.webp"},
      {"/download/korvalle-linux-x86_64.tar.gz", "download/korvalle-linux-x86_64.tar.gz"},
      {"/a..b/c", "a..b/c"},
  };
  for (const auto& c : cases) {
    auto rel = relay::request_path(c.target);
    ASSERT_TRUE(rel.has_value()) << c.target;
    EXPECT_EQ(*rel, c.rel) << c.target;
  }
}

TEST(StaticFiles, HostilePathsAreRefused) {
  const char* hostile[] = {
      "/../etc/passwd",
      "/static/../../etc/passwd",
      "/%2e%2e/etc/passwd",
      "/%2E%2E%2Fetc%2Fpasswd",
      "/static/%2e%2e%2f%2e%2e%2fetc/passwd",
      "/..%2fetc/passwd",
      "/..\\etc\\passwd",
      "/static\\..\\..\\etc",
      "/%5c..%5cetc",
      "/index.html%00.png",
      "/a%0d%0aSet-Cookie:x",
      "/.git/config",
      "/./index.html",
      "/static/.hidden",
      "/%",
      "/%4",
      "/%zz",
      "relative/path",
      "http://example.invalid/index.html",
      "",
  };
  for (const char* t : hostile) EXPECT_FALSE(relay::request_path(t).has_value()) << t;
  std::string huge = "/" + std::string(5000, 'a');
  EXPECT_FALSE(relay::request_path(huge).has_value());
}

class FileUnder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("relay-files-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "root/static");
    fs::create_directories(base_ / "root-old");
    std::ofstream(base_ / "root/index.html") << "<p>hi</p>";
    std::ofstream(base_ / "root/static/a.js") << "1";
    std::ofstream(base_ / "root-old/secret.txt") << "no";
    std::ofstream(base_ / "outside.txt") << "no";
    fs::create_symlink(base_ / "outside.txt", base_ / "root/escape.txt");
    fs::create_symlink(base_ / "root-old", base_ / "root/sibling");
    fs::create_symlink(base_ / "root/static/a.js", base_ / "root/inside.js");
    root_ = fs::canonical(base_ / "root");
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_, root_;
};

TEST_F(FileUnder, ServesRegularFilesInsideAndNothingElse) {
  EXPECT_TRUE(relay::file_under(root_, "index.html"));
  EXPECT_TRUE(relay::file_under(root_, "static/a.js"));
  EXPECT_TRUE(relay::file_under(root_, "inside.js"));  // a link that stays inside
  EXPECT_FALSE(relay::file_under(root_, "escape.txt"));
  EXPECT_FALSE(relay::file_under(root_, "sibling/secret.txt"));
  EXPECT_FALSE(relay::file_under(root_, "static"));  // a directory
  EXPECT_FALSE(relay::file_under(root_, "missing.js"));
  EXPECT_FALSE(relay::file_under(root_, "../outside.txt"));
  EXPECT_FALSE(relay::file_under(root_, "../root-old/secret.txt"));
}

TEST(StaticFiles, CachingByKindOfFile) {
  EXPECT_EQ(relay::cache_control("static/index-CAUM4_3v.js"), "public, max-age=31536000, immutable");
  EXPECT_EQ(relay::cache_control("index.html"), "no-cache");
  EXPECT_EQ(relay::cache_control("assets/manifest.json"), "no-cache");
  EXPECT_EQ(relay::cache_control("assets/an_armory.mp3"), "public, max-age=3600");
}

TEST(StaticFiles, SingleByteRanges) {
  using A = ByteRange::Answer;
  struct Case {
    const char* header;
    A answer;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-", A::partial, 0, 999},
      {"bytes=0-99", A::partial, 0, 99},
      {"bytes=990-2000", A::partial, 990, 999},
      {"bytes=999-999", A::partial, 999, 999},
      {"bytes=-100", A::partial, 900, 999},
      {"bytes=-5000", A::partial, 0, 999},
      {" bytes=10-20 ", A::partial, 10, 20},
      {"bytes=1000-", A::unsatisfiable, 0, 0},
      {"bytes=-0", A::unsatisfiable, 0, 0},
      {"bytes=10-5", A::whole, 0, 0},
      {"bytes=0-1,5-6", A::whole, 0, 0},
      {"bytes=abc", A::whole, 0, 0},
      {"bytes=+5-", A::whole, 0, 0},
      {"bytes=99999999999999999999-", A::whole, 0, 0},
      {"items=0-5", A::whole, 0, 0},
      {"", A::whole, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = relay::byte_range(c.header, 1000);
    EXPECT_EQ(r.answer, c.answer) << c.header;
    if (c.answer == A::partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  EXPECT_EQ(relay::byte_range("bytes=0-", 0).answer, A::whole);
}

TEST(StaticFiles, AcceptEncoding) {
  struct Case {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip", true},         {"gzip, deflate, br", true}, {"br;q=1.0, gzip;q=0.8", true},
      {"gzip;q=0", false},    {"gzip; q=0.000", false},    {"identity", false},
      {"x-gzip", false},      {"", false},                 {"deflate, gzip;q=0.001", true},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::accepts_gzip(c.value), c.gzip) << c.value;
}
