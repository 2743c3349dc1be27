// The HTTP answer without a socket: each answer is written out as the session would send it and
// read back by Beast's response parser, as a browser would read it.
#include "http_answer.hpp"
#include "room_list.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/beast/core.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using relay::AddressList;
using relay::ClientAddress;

namespace {

// What a client reads from one answer.
struct Reply {
  // The numeric status, copied from the parsed response for plain comparisons.
  unsigned status = 0;
  http::response<http::string_body> res;  // headers and body as parsed
  bool keep_alive = false;                // as the session will act on it
  std::size_t extra = 0;                  // bytes written after the end of the answer (none, ever)

  // Beast returns an empty value for a header that is absent, so tests compare against "" to check
  // that a header was not sent.
  std::string header(http::field f) const { return std::string(res[f]); }
  std::string header(std::string_view name) const { return std::string(res[name]); }
  bool has(http::field f) const { return res.find(f) != res.end(); }
  const std::string& body() const { return res.body(); }
};

// The answer as the session writes it: piece by piece until the generator is done.
std::string written(http::message_generator msg) {
  std::string out;
  beast::error_code ec;
  // prepare hands out the next buffers, and consume tells the generator how many bytes were taken.
  // Taking every buffer each round walks the headers and then the body until is_done.
  while (!msg.is_done()) {
    auto buffers = msg.prepare(ec);
    // A failure while serializing is thrown, so the test fails with the error's message instead of
    // comparing half an answer.
    if (ec) throw std::runtime_error("answer could not be written: " + ec.message());
    std::size_t n = 0;
    for (const auto& b : buffers) {
      out.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    msg.consume(n);
  }
  return out;
}

Reply read_reply(http::message_generator msg, bool head) {
  Reply r;
  // keep_alive is read from the generator before the generator is moved into written.
  r.keep_alive = msg.keep_alive();
  std::string bytes = written(std::move(msg));
  http::response_parser<http::string_body> parser;
  parser.skip(head);  // an answer to HEAD announces a body it does not carry
  // Eager parsing carries on into the body within the same put call; without it, put stops after
  // the headers and is_done stays false.
  parser.eager(true);
  beast::error_code ec;
  // `used` counts the bytes the parser took, so anything the answer wrote beyond its own announced
  // length is left over in `extra`.
  std::size_t used = parser.put(boost::asio::buffer(bytes), ec);
  // The raw bytes are appended to the error, so an answer that cannot be parsed is shown as it was
  // written.
  if (ec || !parser.is_done()) throw std::runtime_error("answer does not read back: " + ec.message() + "\n" + bytes);
  r.extra = bytes.size() - used;
  r.res = parser.release();
  r.status = r.res.result_int();
  return r;
}

std::string gunzip(const std::string& gz) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept only the gzip wrapper, so a zlib or raw deflate
  // body does not decode.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(inflate failed to start)";
  std::string out;
  char chunk[4096];
  // zlib's input pointer is not const, but inflate only reads through it, so the string's bytes
  // are not changed.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  // Each round fills one chunk and appends what was written. The loop stops at the stream's end or
  // at any error, including input that is cut short.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  // Anything short of a complete stream gives a marker text, which can never equal the expected
  // file, so the comparison fails.
  return rc == Z_STREAM_END ? out : "(not gzip)";
}

// Written to every file that must stay unserved, both outside the served folders and in the hidden
// file inside. A test that reached one would see this body instead of "not found".
const std::string kSecret = "the-secret-outside-the-page";
// Returned by the metrics callback, so a 200 body can be checked byte for byte.
const std::string kMetricsText = "korvalle_rooms 3\n";

// Repeated text compresses well, which lets the gzip tests expect a smaller body.
std::string repeated(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// A built page, a downloads folder and secrets beside them, in a folder of their own.
class HttpAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test's name, so concurrent runs and separate
    // tests never share files. remove_all clears whatever an earlier run with the same name left
    // behind.
    top_ = fs::temp_directory_path() / ("relay-http-answer-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(top_);
    fs::create_directories(top_ / "dist/static");
    fs::create_directories(top_ / "dist/assets");
    fs::create_directories(top_ / "downloads");
    fs::create_directories(top_ / "dist-old");
    write("dist/index.html", index_html);
    write("dist/static/index-AbC123.js", app_js);
    write("dist/static/index-Pre999.css", repeated("body{color:red}\n", 200));
    write("dist/static/index-Pre999.css.gz", precompressed);
    write("dist/assets/manifest.json", manifest);
    write("dist/assets/music_reef.mp3", music);
    write("dist/assets/noise.json", noise());
    write("dist/.env", kSecret);
    write("secret.txt", kSecret);
    write("dist-old/secret.txt", kSecret);
    // Two links inside the served folder lead out of it: a file link to the secret outside, and a
    // folder link to dist-old. Both must answer 404.
    fs::create_symlink(top_ / "secret.txt", top_ / "dist/assets/escape.json");
    fs::create_symlink(top_ / "dist-old", top_ / "dist/old");
    write("downloads/korvalle-linux-x86_64.tar.gz", std::string(2048, '\3'));
    write("downloads/release-notes.html", repeated("release notes\n", 300));
    // fs::canonical resolves dots and links and requires the folders to exist, so the roots handed
    // to answer are absolute, existing paths.
    files_.static_root = fs::canonical(top_ / "dist");
    files_.download_root = fs::canonical(top_ / "downloads");
  }
  // Removes the folder, including the links and everything else SetUp made.
  void TearDown() override { fs::remove_all(top_); }

  void write(const std::string& rel, const std::string& bytes) {
    // Binary mode writes bytes such as '\3' and the noise bytes unchanged.
    std::ofstream(top_ / rel, std::ios::binary) << bytes;
  }
  // Bytes that do not compress: gzip does not pay for them.
  static std::string noise() {
    std::string s;
    std::uint32_t x = 12345;
    // A fixed seed and a fixed multiply-add step give the same 4000 bytes on every call, so the
    // test can compare the body with a fresh call. The top eight bits of each state become one
    // byte.
    for (int i = 0; i < 4000; ++i) {
      x = x * 1103515245 + 12345;
      s.push_back(static_cast<char>(x >> 24));
    }
    return s;
  }

  Reply ask(http::verb method, std::string_view target, std::vector<std::pair<http::field, std::string>> headers = {},
            const std::string& client = "127.0.0.1", unsigned version = 11) {
    // A version of 11 means HTTP/1.1 and 10 means HTTP/1.0.
    relay::Request req{method, target, version};
    for (auto& [f, v] : headers) req.set(f, v);
    // The options are built anew for each call from the fixture's fields, so a test can change
    // tls_, readers_ or rooms_json_ before asking.
    relay::AnswerOptions options{tls_, readers_,
                                 [this] {
                                   // Counts each time the counters are gathered, so tests can show
                                   // that a refused client caused no gathering.
                                   ++metrics_made_;
                                   return kMetricsText;
                                 },
                                 [this](std::size_t page) {
                                   // Records the page number answer asked for, so the tests see
                                   // how the query was read and not only what came back.
                                   rooms_asked_.push_back(page);
                                   return rooms_json_;
                                 }};
    // Telling read_reply whether this is HEAD lets the parser expect no body even though
    // Content-Length announces one.
    return read_reply(relay::answer(req, *ClientAddress::parse(client), files_, options),
                      method == http::verb::head);
  }
  Reply get(std::string_view target, std::vector<std::pair<http::field, std::string>> headers = {}) {
    return ask(http::verb::get, target, std::move(headers));
  }

  // Large and repetitive, so compressing it on the spot pays off.
  const std::string index_html = "<!doctype html><title>Korvalle</title>" + repeated("<p>seabed</p>", 200);
  const std::string app_js = repeated("console.log(\"hi\");\n", 300);
  // Not gzip data; sending exactly these bytes shows that the .gz file beside the stylesheet was
  // picked rather than a copy compressed on the spot.
  const std::string precompressed = "stand-in for the precompressed bytes";
  // Only a few bytes long, too small to be worth compressing.
  const std::string manifest = R"({"a":"small"})";
  // 1000 bytes cycling through 0 to 250. Its size of 1000 is the total in every Content-Range the
  // range tests expect.
  const std::string music = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>(i % 251));
    return s;
  }();

  fs::path top_;
  relay::Files files_;
  // Besides loopback, only clients in these two networks may read the metrics.
  AddressList readers_ = *AddressList::parse("192.0.2.0/24, 2001:db8::/48");
  // False by default; only the TLS test turns it on.
  bool tls_ = false;
  int metrics_made_ = 0;
  std::vector<std::size_t> rooms_asked_;
  // Returned unchanged by the rooms callback, whatever page is asked for.
  std::string rooms_json_ = R"({"rooms":[],"page":0,"pages":0,"available":true})";
};

TEST_F(HttpAnswer, FilesOfThePageWithTheirTypesAndCaching) {
  struct Case {
    const char* target;
    const char* type;
    const char* cache;
    const std::string& body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache", index_html},
      {"/index.html", "text/html; charset=utf-8", "no-cache", index_html},
      {"/assets/manifest.json?v=9", "application/json", "no-cache", manifest},
      {"//assets//manifest.json", "application/json", "no-cache", manifest},
      {"/static/index-AbC123.js#x", "text/javascript", "public, max-age=31536000, immutable", app_js},
      {"/assets/music_reef.mp3", "audio/mpeg", "public, max-age=3600", music},
  };
  // The query (?v=9) and the fragment (#x) are ignored and doubled slashes are folded. No
  // Accept-Encoding is sent, so each file comes back plain.
  for (const auto& c : cases) {
    Reply r = get(c.target);
    EXPECT_EQ(r.status, 200u) << c.target;
    EXPECT_EQ(r.header(http::field::content_type), c.type) << c.target;
    EXPECT_EQ(r.header(http::field::cache_control), c.cache) << c.target;
    EXPECT_EQ(r.body(), c.body) << c.target;
    EXPECT_EQ(r.header(http::field::accept_ranges), "bytes") << c.target;
    EXPECT_FALSE(r.header(http::field::etag).empty()) << c.target;
    EXPECT_FALSE(r.has(http::field::content_encoding)) << c.target;
    EXPECT_EQ(r.extra, 0u) << c.target;
    // Headers every answer carries.
    EXPECT_EQ(r.header(http::field::server), "korvalle-server") << c.target;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << c.target;
    EXPECT_EQ(r.header("x-frame-options"), "DENY") << c.target;
    EXPECT_EQ(r.header("referrer-policy"), "no-referrer") << c.target;
    EXPECT_EQ(r.header("cross-origin-opener-policy"), "same-origin") << c.target;
    EXPECT_NE(r.header("content-security-policy").find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos)
        << c.target;
    // tls_ is false here, so no Strict-Transport-Security is sent.
    EXPECT_FALSE(r.has(http::field::strict_transport_security)) << c.target;
  }
}

TEST_F(HttpAnswer, OverTlsEveryAnswerAsksForTlsNextTime) {
  tls_ = true;
  // This covers a file, the health check, a 404 and metrics, so the header does not depend on
  // which kind of answer is made.
  for (const char* target : {"/", "/healthz", "/nothing.js", "/metrics"})
    EXPECT_EQ(get(target).header(http::field::strict_transport_security), "max-age=31536000") << target;
}

TEST_F(HttpAnswer, PathsThatLeaveThePageOrNameNoFileAreNotFound) {
  const char* targets[] = {
      // Out of the page's folder, spelled every way.
      "/../secret.txt", "/static/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%2fsecret.txt",
      "/..\\secret.txt", "/%5c..%5csecret.txt", "/index.html%00.png", "/download/../../secret.txt",
      "/download/..%2f..%2fsecret.txt", "/static/%2e%2e/%2e%2e/dist-old/secret.txt",
      // Links that lead out, hidden files.
      "/assets/escape.json", "/old/secret.txt", "/.env", "/./.env", "/%2eenv",
      // Nothing there, or a folder.
      "/nothing.js", "/assets", "/static/", "/download/", "/download/missing.zip",
      // Not a path at all.
      "", "relative/index.html", "http://example.invalid/index.html",
  };
  // Every such target gets the same body and no-store, so the answer never tells a path outside
  // the folder apart from a missing file.
  for (const char* target : targets) {
    Reply r = get(target);
    EXPECT_EQ(r.status, 404u) << target;
    EXPECT_EQ(r.body(), "not found") << target;
    EXPECT_EQ(r.header(http::field::cache_control), "no-store") << target;
  }
}

TEST_F(HttpAnswer, MethodsOtherThanGetAndHeadAreRefused) {
  struct Case {
    http::verb method;
    const char* target;
    unsigned status;
  } cases[] = {
      {http::verb::post, "/index.html", 405}, {http::verb::put, "/static/index-AbC123.js", 405},
      {http::verb::delete_, "/", 405},        {http::verb::options, "/healthz", 405},
      {http::verb::post, "/metrics", 405},    {http::verb::post, "/live", 405},
      // A path that must not be served is not found, whatever the method.
      {http::verb::post, "/../secret.txt", 404},
  };
  for (const auto& c : cases) {
    Reply r = ask(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.status == 405) {
      EXPECT_EQ(r.header(http::field::allow), "GET, HEAD") << c.target;
      EXPECT_EQ(r.body(), "") << c.target;
    }
  }
  // Zero shows that a POST to /metrics was refused before the counters were gathered. The
  // traversal case shows that the path is judged before the method.
  EXPECT_EQ(metrics_made_, 0);
}

TEST_F(HttpAnswer, HealthAndTheWebSocketAddress) {
  struct Case {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/healthz", 200, "ok\n"},
      {"/healthz?probe=1", 200, "ok\n"},
      {"/live", 426, "WebSocket only\n"},
      {"/live?room=ABCD", 426, "WebSocket only\n"},
  };
  // The query does not change either answer, and /live answers a plain GET with 426 because it
  // serves only WebSocket.
  for (const auto& c : cases) {
    Reply r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body(), c.body) << c.target;
    EXPECT_EQ(r.header(http::field::content_type), "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(r.header(http::field::cache_control), "no-store") << c.target;
  }
}

TEST_F(HttpAnswer, MetricsOnlyForLoopbackAndTheAddressesAllowed) {
  struct Case {
    const char* client;
    unsigned status;
  } cases[] = {
      {"127.0.0.1", 200},   {"127.8.9.10", 200},     {"::1", 200},           {"192.0.2.7", 200},
      {"2001:db8::5", 200}, {"198.51.100.7", 403},   {"2001:db9::5", 403},   {"10.0.0.1", 403},
      {"::ffff:192.0.2.7", 200},  // an IPv4 client seen on an IPv6 socket is the IPv4 address
  };
  // The cases show that loopback is the whole 127.x range, not only 127.0.0.1. 2001:db9::5 lies
  // outside 2001:db8::/48, and an IPv4-mapped IPv6 address is matched against the IPv4 network.
  for (const auto& c : cases) {
    int made = metrics_made_;
    Reply r = ask(http::verb::get, "/metrics", {}, c.client);
    EXPECT_EQ(r.status, c.status) << c.client;
    if (c.status == 200) {
      EXPECT_EQ(r.body(), kMetricsText) << c.client;
      EXPECT_EQ(r.header(http::field::content_type), "text/plain; version=0.0.4; charset=utf-8") << c.client;
      EXPECT_EQ(metrics_made_, made + 1) << c.client;
    } else {
      EXPECT_EQ(r.body(), "forbidden\n") << c.client;
      EXPECT_EQ(metrics_made_, made) << c.client << ": the counters are not even gathered";
    }
  }
}

TEST_F(HttpAnswer, NobodyButLoopbackReadsMetricsWithoutMetricsFrom) {
  // An empty list still parses, and loopback is then the only client allowed.
  readers_ = *AddressList::parse("");
  EXPECT_EQ(ask(http::verb::get, "/metrics", {}, "127.0.0.1").status, 200u);
  EXPECT_EQ(ask(http::verb::get, "/metrics", {}, "192.0.2.7").status, 403u);
}

TEST_F(HttpAnswer, GzipWherePaysAndTheClientTakesIt) {
  struct Case {
    const char* target;
    const char* accept_encoding;  // nullptr: no header
    bool gzip;
    const std::string& file;
  } cases[] = {
      {"/index.html", "gzip, br", true, index_html},
      {"/index.html", "br;q=1, gzip;q=0.5", true, index_html},
      {"/static/index-AbC123.js", "gzip", true, app_js},
      {"/index.html", nullptr, false, index_html},
      {"/index.html", "br, deflate", false, index_html},
      {"/index.html", "gzip;q=0", false, index_html},
      // Compressed already, too small to pay, or not made smaller.
      {"/assets/music_reef.mp3", "gzip", false, music},
      {"/assets/manifest.json", "gzip", false, manifest},
  };
  // gzip is chosen only when the client lists it with a nonzero weight. A lower weight such as 0.5
  // still counts, while q=0 refuses it and br or deflate alone are not enough.
  for (const auto& c : cases) {
    std::vector<std::pair<http::field, std::string>> headers;
    if (c.accept_encoding) headers.emplace_back(http::field::accept_encoding, c.accept_encoding);
    Reply r = get(c.target, headers);
    std::string label = std::string(c.target) + " " + (c.accept_encoding ? c.accept_encoding : "(none)");
    EXPECT_EQ(r.status, 200u) << label;
    if (c.gzip) {
      EXPECT_EQ(r.header(http::field::content_encoding), "gzip") << label;
      EXPECT_LT(r.body().size(), c.file.size()) << label;
      // The body must be smaller than the file and must inflate back to exactly the file.
      EXPECT_EQ(gunzip(r.body()), c.file) << label;
    } else {
      EXPECT_FALSE(r.has(http::field::content_encoding)) << label;
      EXPECT_EQ(r.body(), c.file) << label;
    }
  }
  // Text types say that the answer depends on Accept-Encoding, with or without it.
  EXPECT_EQ(get("/index.html").header(http::field::vary), "Accept-Encoding");
  EXPECT_FALSE(get("/assets/music_reef.mp3").has(http::field::vary));

  Reply incompressible = get("/assets/noise.json", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(incompressible.header(http::field::vary), "Accept-Encoding") << "a type worth compressing";
  EXPECT_FALSE(incompressible.has(http::field::content_encoding)) << "gzip would save under 10 %";
  EXPECT_EQ(incompressible.body(), noise());
}

TEST_F(HttpAnswer, APrecompressedFileComesFirst) {
  // The .gz file is sent as it is, with Content-Type taken from the plain name, and only when the
  // client accepts gzip.
  Reply r = get("/static/index-Pre999.css", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(http::field::content_encoding), "gzip");
  EXPECT_EQ(r.header(http::field::content_type), "text/css");
  EXPECT_EQ(r.body(), precompressed);
  Reply plain = get("/static/index-Pre999.css");
  EXPECT_FALSE(plain.has(http::field::content_encoding));
  EXPECT_EQ(plain.body(), repeated("body{color:red}\n", 200));
}

TEST_F(HttpAnswer, RevalidationByETag) {
  // The same checks run for the plain and the gzip representation, each with its own tag.
  for (std::string accept : {"", "gzip"}) {
    std::vector<std::pair<http::field, std::string>> headers;
    if (!accept.empty()) headers.emplace_back(http::field::accept_encoding, accept);
    Reply first = get("/index.html", headers);
    std::string etag = first.header(http::field::etag);
    ASSERT_FALSE(etag.empty()) << accept;

    struct Case {
      std::string if_none_match;
      unsigned status;
    } cases[] = {
        {etag, 304},
        {"\"other\", " + etag, 304},
        {"*", 304},
        {"\"other\"", 200},
    };
    for (const auto& c : cases) {
      auto with = headers;
      with.emplace_back(http::field::if_none_match, c.if_none_match);
      Reply r = get("/index.html", with);
      EXPECT_EQ(r.status, c.status) << accept << " " << c.if_none_match;
      EXPECT_EQ(r.header(http::field::etag), etag) << accept << " " << c.if_none_match;
      if (c.status == 304) {
        EXPECT_EQ(r.body(), "") << accept << " " << c.if_none_match;
      }
    }
  }
  // The compressed and the plain answer are different representations with different tags.
  std::string plain = get("/index.html").header(http::field::etag);
  std::string gz = get("/index.html", {{http::field::accept_encoding, "gzip"}}).header(http::field::etag);
  // Because the tags differ, a tag from one representation never revalidates the other, so both
  // requests below get a full 200.
  EXPECT_NE(plain, gz);
  EXPECT_EQ(get("/index.html", {{http::field::if_none_match, gz}}).status, 200u);
  EXPECT_EQ(get("/index.html", {{http::field::if_none_match, plain}, {http::field::accept_encoding, "gzip"}}).status,
            200u);
}

TEST_F(HttpAnswer, SingleByteRanges) {
  struct Case {
    const char* range;
    unsigned status;
    const char* content_range;  // nullptr: none
    std::size_t first, last;    // the span sent with 206
  } cases[] = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 999},
      {"bytes=10-19", 206, "bytes 10-19/1000", 10, 19},
      {"bytes=-100", 206, "bytes 900-999/1000", 900, 999},
      {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 999},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=0-1,5-6", 200, nullptr, 0, 0},
      {"items=0-5", 200, nullptr, 0, 0},
      {"bytes=10-5", 200, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    Reply r = get("/assets/music_reef.mp3", {{http::field::range, c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.content_range) {
      EXPECT_EQ(r.header(http::field::content_range), c.content_range) << c.range;
    } else {
      EXPECT_FALSE(r.has(http::field::content_range)) << c.range;
    }
    if (c.status == 206) {
      // Range ends are inclusive, hence the length last - first + 1.
      EXPECT_EQ(r.body(), music.substr(c.first, c.last - c.first + 1)) << c.range;
    } else if (c.status == 200) {
      EXPECT_EQ(r.body(), music) << c.range;
    }
  }
}

TEST_F(HttpAnswer, IfRangeSendsTheSpanOnlyOfTheSameVersion) {
  std::string etag = get("/assets/music_reef.mp3").header(http::field::etag);
  // The span is sent only when If-Range holds the file's current tag; any other tag gets the whole
  // file with 200.
  Reply same = get("/assets/music_reef.mp3", {{http::field::range, "bytes=10-19"}, {http::field::if_range, etag}});
  EXPECT_EQ(same.status, 206u);
  EXPECT_EQ(same.body(), music.substr(10, 10));
  Reply other =
      get("/assets/music_reef.mp3", {{http::field::range, "bytes=10-19"}, {http::field::if_range, "\"older\""}});
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(other.body(), music);
}

TEST_F(HttpAnswer, ARangeIsTakenFromThePlainFile) {
  // With both Range and gzip asked for, the span is cut from the plain file and sent without
  // Content-Encoding.
  Reply r = get("/index.html", {{http::field::accept_encoding, "gzip"}, {http::field::range, "bytes=0-9"}});
  EXPECT_EQ(r.status, 206u);
  EXPECT_FALSE(r.has(http::field::content_encoding));
  EXPECT_EQ(r.body(), index_html.substr(0, 10));
}

TEST_F(HttpAnswer, HeadAnnouncesTheBodyItDoesNotSend) {
  struct Case {
    const char* target;
    std::vector<std::pair<http::field, std::string>> headers;
    unsigned status;
    std::size_t length;  // the Content-Length a GET would send
  } cases[] = {
      {"/static/index-AbC123.js", {}, 200, app_js.size()},
      {"/assets/music_reef.mp3", {{http::field::range, "bytes=10-19"}}, 206, 10},
      {"/static/index-Pre999.css", {{http::field::accept_encoding, "gzip"}}, 200, precompressed.size()},
      {"/healthz", {}, 200, 3},
      {"/nothing.js", {}, 404, 9},
  };
  // The 3 is the length of "ok\n" and the 9 the length of "not found". HEAD must announce the same
  // length, type and tag as GET.
  for (const auto& c : cases) {
    Reply head = ask(http::verb::head, c.target, c.headers);
    Reply full = ask(http::verb::get, c.target, c.headers);
    EXPECT_EQ(head.status, c.status) << c.target;
    EXPECT_EQ(head.header(http::field::content_length), std::to_string(c.length)) << c.target;
    EXPECT_EQ(full.header(http::field::content_length), std::to_string(c.length)) << c.target;
    EXPECT_EQ(head.header(http::field::content_type), full.header(http::field::content_type)) << c.target;
    EXPECT_EQ(head.header(http::field::etag), full.header(http::field::etag)) << c.target;
    EXPECT_EQ(head.body(), "") << c.target;
    EXPECT_EQ(head.extra, 0u) << c.target << ": no body bytes after the headers";
  }
  // The compressed copy made on the spot, too.
  Reply head = ask(http::verb::head, "/index.html", {{http::field::accept_encoding, "gzip"}});
  Reply full = get("/index.html", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(head.header(http::field::content_encoding), "gzip");
  EXPECT_EQ(head.header(http::field::content_length), std::to_string(full.body().size()));
  EXPECT_EQ(head.extra, 0u);
}

TEST_F(HttpAnswer, DownloadsAreAttachmentsSentAsTheyAre) {
  // Downloads are sent with no-cache and as attachments named after the file. Even a text file is
  // not compressed when gzip is accepted.
  Reply r = get("/download/korvalle-linux-x86_64.tar.gz", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body(), std::string(2048, '\3'));
  EXPECT_EQ(r.header(http::field::content_disposition), "attachment; filename=\"korvalle-linux-x86_64.tar.gz\"");
  EXPECT_EQ(r.header(http::field::cache_control), "no-cache");
  Reply text = get("/download/release-notes.html", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(text.status, 200u);
  EXPECT_FALSE(text.has(http::field::content_encoding)) << "a download is saved as it is, never re-encoded";
  EXPECT_EQ(text.body(), repeated("release notes\n", 300));
  EXPECT_EQ(text.header(http::field::content_disposition), "attachment; filename=\"release-notes.html\"");
}

TEST_F(HttpAnswer, NoDownloadsWithoutTheirFolder) {
  // An empty download root turns every download path into 404, even for files that are present.
  files_.download_root.clear();
  EXPECT_EQ(get("/download/korvalle-linux-x86_64.tar.gz").status, 404u);
  EXPECT_EQ(get("/download/release-notes.html").status, 404u);
}

TEST_F(HttpAnswer, TheConnectionStaysOpenAsTheRequestAsks) {
  struct Case {
    unsigned version;
    const char* connection;  // nullptr: no header
    bool keep_alive;
  } cases[] = {
      {11, nullptr, true},
      {11, "close", false},
      {10, nullptr, false},
      {10, "keep-alive", true},
  };
  // HTTP/1.1 stays open unless the client sends close, and HTTP/1.0 closes unless it sends
  // keep-alive. This holds for a file, a 404 and the health check alike.
  for (const char* target : {"/index.html", "/nothing.js", "/healthz"}) {
    for (const auto& c : cases) {
      std::vector<std::pair<http::field, std::string>> headers;
      if (c.connection) headers.emplace_back(http::field::connection, c.connection);
      Reply r = ask(http::verb::get, target, headers, "127.0.0.1", c.version);
      EXPECT_EQ(r.keep_alive, c.keep_alive) << target << " HTTP/" << c.version << " " << (c.connection ? c.connection : "");
    }
  }
}

}  // namespace

// The list of open rooms: JSON that no cache keeps, the page the query names (0 when it names
// none or something else), GET and HEAD only.
TEST_F(HttpAnswer, TheOpenRoomsAsJsonNeverCached) {
  Reply r = get("/rooms?page=3");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  EXPECT_EQ(r.header(http::field::cache_control), "no-store");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  // Readable from the desktop program's page (another origin); nothing else is.
  EXPECT_EQ(r.header(http::field::access_control_allow_origin), "*");
  // The health check sends no such header, so it reads back as empty.
  EXPECT_EQ(get("/healthz").header(http::field::access_control_allow_origin), "");
  EXPECT_EQ(r.body(), rooms_json_);
  struct Case {
    const char* target;
    std::size_t page;
  };
  // Only `page=` counts, and only plain digits; a sign, an exponent or nothing at all gives page
  // 0. Values too big to hold, and values above kLastRoomsPage, become kLastRoomsPage.
  for (const Case& c : std::vector<Case>{{"/rooms", 0},
                                         {"/rooms?page=0", 0},
                                         {"/rooms?page=12", 12},
                                         {"/rooms?x=1&page=2", 2},
                                         {"/rooms?page=2#top", 2},
                                         {"/rooms?page=-1", 0},
                                         {"/rooms?page=1e3", 0},
                                         {"/rooms?page=", 0},
                                         {"/rooms?page=99999999999999999999999", relay::kLastRoomsPage},
                                         {"/rooms?page=7654321", relay::kLastRoomsPage},
                                         {"/rooms?pages=4", 0}}) {
    // Cleared for each target, so exactly one call with exactly that page must be recorded.
    rooms_asked_.clear();
    EXPECT_EQ(get(c.target).status, 200u) << c.target;
    EXPECT_EQ(rooms_asked_, std::vector<std::size_t>{c.page}) << c.target;
  }
  Reply head = ask(http::verb::head, "/rooms");
  EXPECT_EQ(head.status, 200u);
  // HEAD announces the length of the JSON a GET would carry.
  EXPECT_EQ(head.header(http::field::content_length), std::to_string(rooms_json_.size()));
  EXPECT_EQ(ask(http::verb::post, "/rooms").status, 405u);
}

TEST_F(HttpAnswer, WithoutAListTheRoomsPathIsNoPage) {
  relay::Request req{http::verb::get, "/rooms", 11};
  // Only three fields are given, so there is no rooms callback, and /rooms is then treated as a
  // path with nothing behind it.
  relay::AnswerOptions options{false, readers_, [] { return std::string(); }};
  EXPECT_EQ(read_reply(relay::answer(req, *ClientAddress::parse("127.0.0.1"), files_, options), false).status, 404u);
}
