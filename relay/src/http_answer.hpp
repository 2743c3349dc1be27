// The answer to one HTTP request, apart from the network: the page's files (compressed where
// that pays, in byte ranges, revalidated by ETag), the desktop packages under /download/,
// /healthz, /metrics for the addresses allowed to read it, /rooms (the list of open rooms), and
// refusals. A function of the
// request, the files and the options alone, so that tests and the fuzzer call it without a socket.
#pragma once
#include <boost/beast/http.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gzip_cache.hpp"
#include "proxy.hpp"

namespace relay {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;

// What the answers serve.
struct Files {
  std::filesystem::path static_root;    // the built page: a canonical folder
  std::filesystem::path download_root;  // what /download/ offers: a canonical folder, or empty for nothing
  GzipCache gzip;                       // compressed copies of the page's text files
};

// What else the answers depend on.
struct AnswerOptions {
  bool tls = false;                      // the connection is TLS: answers say so (Strict-Transport-Security)
  const AddressList& metrics_readers;    // who besides loopback may read /metrics
  std::function<std::string()> metrics;  // the text of /metrics, made only for a reader
  // The JSON of /rooms for a page number (room_list.hpp); none: /rooms is not served.
  std::function<std::string(std::size_t page)> rooms = {};
};

// The answer to `req` from `client` (the client's own address: behind a named proxy the one
// the proxy gave). GET and HEAD only (405 otherwise, once the path is one that may be served);
// 404 for a path that must not be served or names no regular file inside its folder.
http::message_generator answer(const Request& req, const ClientAddress& client, Files& files,
                               const AnswerOptions& options);

// A short text with the headers every answer carries, never cached; to HEAD without its body.
// `any_origin`: pages from anywhere may read it (public data, asked without credentials).
http::message_generator text_answer(const Request& req, http::status status, std::string body, bool tls,
                                    std::string_view type = "text/plain; charset=utf-8", bool any_origin = false);

}  // namespace relay
