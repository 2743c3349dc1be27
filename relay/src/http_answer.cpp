#include "http_answer.hpp"

#include <cstdio>
#include <optional>

#include "room_list.hpp"
#include "static_files.hpp"

namespace relay {
namespace {

namespace beast = boost::beast;

// The page's own origin for everything; the engine module needs WebAssembly compilation, and
// the battle still evaluates generated script ('unsafe-eval'), which no other origin can supply.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; style-src 'self'; font-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A file, or a span of one, as a response body: the file is positioned at the span's start
// and reports the span's length as its size.
class SpanFile : public beast::file {
 public:
  void limit(std::uint64_t first, std::uint64_t length, beast::error_code& ec) {
    seek(first, ec);
    length_ = length;
  }
  std::uint64_t size(beast::error_code& ec) const {
    ec = {};
    return length_;
  }

 private:
  std::uint64_t length_ = 0;
};
using SpanBody = http::basic_file_body<SpanFile>;

template <class Response>
void common_headers(Response& res, bool tls) {
  res.set(http::field::server, "korvalle-server");
  res.set("x-content-type-options", "nosniff");
  res.set("referrer-policy", "no-referrer");
  res.set("x-frame-options", "DENY");
  res.set("cross-origin-opener-policy", "same-origin");
  res.set("content-security-policy", kContentSecurityPolicy);
  if (tls) res.set("strict-transport-security", "max-age=31536000");
}

http::message_generator not_found(const Request& req, bool tls) {
  return text_answer(req, http::status::not_found, "not found", tls);
}

std::string etag_of(std::uint64_t size, std::int64_t mtime, std::string_view suffix) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "\"%llx-%llx%.*s\"", static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(mtime), static_cast<int>(suffix.size()), suffix.data());
  return std::string(buf, static_cast<std::size_t>(n));
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  if (if_none_match == "*") return true;
  std::string_view weakless = etag;
  return if_none_match.find(weakless) != std::string_view::npos;
}

struct FileAnswer {
  std::string_view cache_control;
  bool attachment = false;
};

http::message_generator file_answer(Files& files, const Request& req, const std::filesystem::path& root,
                                    const std::string& rel, const std::filesystem::path& path,
                                    FileAnswer how, bool tls) {
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return not_found(req, tls);
  std::int64_t mtime = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
  std::string_view type = content_type(rel);
  bool head = req.method() == http::verb::head;
  bool zippable = compressible(type) && !how.attachment;
  bool ranged = req.find(http::field::range) != req.end();

  auto headers = [&](auto& res, std::string_view etag) {
    common_headers(res, tls);
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, how.cache_control);
    res.set(http::field::etag, etag);
    res.set(http::field::accept_ranges, "bytes");
    if (zippable) res.set(http::field::vary, "Accept-Encoding");
    if (how.attachment) res.set(http::field::content_disposition, "attachment; filename=\"" + path.filename().string() + "\"");
    res.keep_alive(req.keep_alive());
  };
  auto unchanged = [&](std::string_view etag) -> std::optional<http::message_generator> {
    auto inm = req.find(http::field::if_none_match);
    if (inm == req.end() || !etag_matches(inm->value(), etag)) return std::nullopt;
    http::response<http::empty_body> res{http::status::not_modified, req.version()};
    headers(res, etag);
    return http::message_generator(std::move(res));
  };
  auto send_file = [&](const std::filesystem::path& p, http::status status, std::uint64_t first, std::uint64_t length,
                       std::string_view etag, auto&& extra) -> http::message_generator {
    if (head) {
      http::response<http::empty_body> res{status, req.version()};
      headers(res, etag);
      extra(res);
      res.content_length(length);
      return res;
    }
    beast::error_code bec;
    SpanFile f;
    f.open(p.c_str(), beast::file_mode::scan, bec);
    if (!bec) f.limit(first, length, bec);
    if (bec) return not_found(req, tls);
    http::response<SpanBody> res{status, req.version()};
    headers(res, etag);
    extra(res);
    res.body().reset(std::move(f), bec);
    res.prepare_payload();
    return res;
  };
  auto nothing = [](auto&) {};

  // A compressed form, when the client takes gzip and wants the whole file.
  auto ae = req.find(http::field::accept_encoding);
  if (zippable && !ranged && ae != req.end() && accepts_gzip(ae->value())) {
    if (auto gz_path = file_under(root, rel + ".gz")) {
      std::uint64_t gz_size = std::filesystem::file_size(*gz_path, ec);
      if (!ec) {
        std::string etag = etag_of(size, mtime, "-gz");
        if (auto r = unchanged(etag)) return std::move(*r);
        return send_file(*gz_path, http::status::ok, 0, gz_size, etag,
                         [](auto& res) { res.set(http::field::content_encoding, "gzip"); });
      }
    }
    if (GzipCache::Bytes gz = files.gzip.get(path, size, mtime)) {
      std::string etag = etag_of(size, mtime, "-gz");
      if (auto r = unchanged(etag)) return std::move(*r);
      http::response<http::string_body> res{http::status::ok, req.version()};
      headers(res, etag);
      res.set(http::field::content_encoding, "gzip");
      if (head) res.content_length(gz->size());
      else {
        res.body() = *gz;
        res.prepare_payload();
      }
      return res;
    }
  }

  std::string etag = etag_of(size, mtime, "");
  if (auto r = unchanged(etag)) return std::move(*r);

  ByteRange range;
  if (ranged) {
    range = byte_range(req[http::field::range], size);
    auto if_range = req.find(http::field::if_range);
    if (if_range != req.end() && if_range->value() != etag) range = {};
  }
  switch (range.answer) {
    case ByteRange::Answer::unsatisfiable: {
      http::response<http::string_body> res{http::status::range_not_satisfiable, req.version()};
      headers(res, etag);
      res.set(http::field::content_range, "bytes */" + std::to_string(size));
      res.prepare_payload();
      return res;
    }
    case ByteRange::Answer::partial: {
      std::uint64_t first = range.first, last = range.last;
      return send_file(path, http::status::partial_content, first, last - first + 1, etag, [&](auto& res) {
        res.set(http::field::content_range,
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
      });
    }
    case ByteRange::Answer::whole:
      break;
  }
  return send_file(path, http::status::ok, 0, size, etag, nothing);
}

}  // namespace

http::message_generator text_answer(const Request& req, http::status status, std::string body, bool tls,
                                    std::string_view type, bool any_origin) {
  http::response<http::string_body> res{status, req.version()};
  common_headers(res, tls);
  res.set(http::field::content_type, type);
  if (any_origin) res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::head) {
    res.content_length(body.size());
  } else {
    res.body() = std::move(body);
    res.prepare_payload();
  }
  return res;
}

http::message_generator answer(const Request& req, const ClientAddress& client, Files& files,
                               const AnswerOptions& options) {
  bool tls = options.tls;
  auto rel = request_path(req.target());
  if (!rel) return not_found(req, tls);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    http::response<http::string_body> res{http::status::method_not_allowed, req.version()};
    common_headers(res, tls);
    res.set(http::field::allow, "GET, HEAD");
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
  }
  if (*rel == "healthz") return text_answer(req, http::status::ok, "ok\n", tls);
  if (*rel == "metrics") {
    if (!client.loopback() && !options.metrics_readers.contains(client))
      return text_answer(req, http::status::forbidden, "forbidden\n", tls);
    return text_answer(req, http::status::ok, options.metrics(), tls, "text/plain; version=0.0.4; charset=utf-8");
  }
  // The open rooms change by the second: never cached (text_answer says no-store). The desktop
  // program's page comes from an origin of its own and reads the list across origins.
  if (*rel == "rooms" && options.rooms)
    return text_answer(req, http::status::ok, options.rooms(rooms_page_number(req.target())), tls,
                       "application/json", true);
  if (*rel == "live") return text_answer(req, http::status::upgrade_required, "WebSocket only\n", tls);
  if (rel->starts_with("download/")) {
    if (files.download_root.empty()) return not_found(req, tls);
    std::string name = rel->substr(9);
    auto path = file_under(files.download_root, name);
    if (!path) return not_found(req, tls);
    return file_answer(files, req, files.download_root, name, *path, {"no-cache", true}, tls);
  }
  std::string page_rel = rel->empty() ? "index.html" : *rel;
  auto path = file_under(files.static_root, page_rel);
  if (!path) return not_found(req, tls);
  return file_answer(files, req, files.static_root, page_rel, *path, {cache_control(page_rel), false}, tls);
}

}  // namespace relay
