// Any request a client sends, once Beast's parser has read it within the session's bounds, goes
// through answer(): it must never crash, and the answer must read back as an HTTP response of a
// status the server gives, with nothing written after its end (after the headers, for HEAD), and
// keep the connection open exactly when the request asks. No file from outside the page's
// folders reaches the client, whatever the path says; /metrics reaches only loopback and the
// addresses allowed; a method other than GET and HEAD gets 404 or 405.
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "http_answer.hpp"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;

// The same bounds as the HTTP session's.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint32_t kBodyLimit = 16 * 1024;

constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-PAGE-5e1f";
constexpr std::string_view kMetrics = "METRICS-FOR-READERS-ONLY-a93c";

struct Site {
  fs::path top;
  relay::Files files;
  relay::AddressList readers = *relay::AddressList::parse("192.0.2.0/24");
};
Site* site = nullptr;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void remove_site() {
  if (site) fs::remove_all(site->top);
}

// A small page with a file of each kind the answer treats apart, a precompressed copy, links
// that lead out, and the secret beside the page, in a hidden file and behind the links.
void make_site() {
  site = new Site;
  site->top = fs::temp_directory_path() / ("relay-fuzz-http-" + std::to_string(::getpid()));
  fs::remove_all(site->top);
  fs::path page = site->top / "dist";
  fs::create_directories(page / "static");
  fs::create_directories(page / "assets");
  fs::create_directories(site->top / "downloads");
  fs::create_directories(site->top / "dist-old");
  std::string html = "<!doctype html><title>Korvalle</title>";
  for (int i = 0; i < 200; ++i) html += "<p>seabed</p>";
  write(page / "index.html", html);
  write(page / "static" / "index-A1.js", std::string(3000, ';'));
  write(page / "static" / "index-P9.css", std::string(2000, '}'));
  write(page / "static" / "index-P9.css.gz", "precompressed");
  write(page / "assets" / "manifest.json", "{}");
  write(page / "assets" / "music.mp3", std::string(1000, '\x7f'));
  write(page / ".env", std::string(kSecret));
  write(site->top / "secret.txt", std::string(kSecret));
  write(site->top / "dist-old" / "secret.txt", std::string(kSecret));
  fs::create_symlink(site->top / "secret.txt", page / "assets" / "escape.json");
  fs::create_symlink(site->top / "dist-old", page / "old");
  write(site->top / "downloads" / "pkg.tar.gz", std::string(1500, 'z'));
  site->files.static_root = fs::canonical(page);
  site->files.download_root = fs::canonical(site->top / "downloads");
  std::atexit(remove_site);
}

std::string written(http::message_generator msg) {
  std::string out;
  beast::error_code ec;
  while (!msg.is_done()) {
    auto buffers = msg.prepare(ec);
    if (ec) std::abort();  // every file named here can be read
    std::size_t n = 0;
    for (const auto& b : buffers) {
      out.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    msg.consume(n);
  }
  return out;
}

bool given_status(unsigned s) {
  return s == 200 || s == 206 || s == 304 || s == 403 || s == 404 || s == 405 || s == 416 || s == 426;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_site();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  parser.eager(true);
  beast::error_code ec;
  std::size_t used = 0;
  while (used < size && !parser.is_done()) {
    std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
    if (ec == http::error::need_more && n == 0) break;  // the session would wait for more
    if (ec && ec != http::error::need_more) return 0;   // the session refuses it (400, 413, 431)
    used += n;
  }
  if (!parser.is_done()) return 0;
  const relay::Request& req = parser.get();

  // Who asks: loopback, an address allowed to read /metrics, or anyone else.
  static const char* clients[] = {"127.0.0.1", "192.0.2.7", "198.51.100.7"};
  std::size_t who = size % 3;
  bool reader = who < 2;
  bool tls = size % 2 == 1;
  relay::AnswerOptions options{tls, site->readers, [] { return std::string(kMetrics); }};
  http::message_generator msg = relay::answer(req, *relay::ClientAddress::parse(clients[who]), site->files, options);
  if (msg.keep_alive() != req.keep_alive()) std::abort();
  std::string bytes = written(std::move(msg));

  bool head = req.method() == http::verb::head;
  http::response_parser<http::string_body> reply;
  reply.skip(head);
  reply.eager(true);
  reply.body_limit(64 * 1024);
  std::size_t read = reply.put(boost::asio::buffer(bytes), ec);
  if (ec || !reply.is_done() || read != bytes.size()) std::abort();
  unsigned status = reply.get().result_int();
  if (!given_status(status)) std::abort();
  if (bytes.find(kSecret) != std::string::npos) std::abort();
  if (!reader && bytes.find(kMetrics) != std::string::npos) std::abort();
  if (head && !reply.get().body().empty()) std::abort();
  if (req.method() != http::verb::get && !head && status != 404 && status != 405) std::abort();
  if (tls != (reply.get().find(http::field::strict_transport_security) != reply.get().end())) std::abort();
  return 0;
}
