#include "server.hpp"

#include <zlib.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "message.hpp"
#include "metrics.hpp"
#include "rate.hpp"
#include "rooms.hpp"
#include "static_files.hpp"

namespace relay {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

using Plain = beast::tcp_stream;
using Tls = beast::ssl_stream<beast::tcp_stream>;
using Request = http::request<http::string_body>;

constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint32_t kBodyLimit = 16 * 1024;
constexpr auto kHttpTimeout = 30s;
constexpr auto kHandshakeTimeout = 10s;
constexpr std::size_t kReadBufferKeep = 64 * 1024;  // a larger read buffer is given back after use

// ---------------------------------------------------------------------------------------
// Compressed copies of the page's text files, made once per file version.

class GzipCache {
 public:
  // The gzip form of the file, or nothing when it does not pay (or the file is too big).
  Text get(const std::filesystem::path& path, std::uint64_t size, std::int64_t mtime) {
    if (size < kMinSize || size > kMaxSize) return nullptr;
    auto key = path.string();
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.size == size && it->second.mtime == mtime) return it->second.gz;
    Text gz = compress(path, size);
    if (total_ > kMaxTotal) {  // a bounded cache: start again rather than grow
      entries_.clear();
      total_ = 0;
    }
    if (gz) total_ += gz->size();
    entries_[key] = {size, mtime, gz};
    return gz;
  }

 private:
  static constexpr std::uint64_t kMinSize = 1024, kMaxSize = 16 << 20, kMaxTotal = 64 << 20;
  struct Entry {
    std::uint64_t size;
    std::int64_t mtime;
    Text gz;
  };

  static Text compress(const std::filesystem::path& path, std::uint64_t size) {
    std::string raw(size, '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(raw.data(), static_cast<std::streamsize>(size))) return nullptr;
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    std::string out(deflateBound(&z, size), '\0');
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() * 10 > size * 9) return nullptr;  // under 10 % saved
    return std::make_shared<const std::string>(std::move(out));
  }

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t total_ = 0;
};

// ---------------------------------------------------------------------------------------
// What every session shares.

struct Shared {
  Shared(net::io_context& c, Options o)
      : ioc(c), opt(std::move(o)), rooms(opt.max_rooms), acceptor(c) {}

  net::io_context& ioc;
  Options opt;
  Metrics metrics;
  Rooms rooms;
  tcp::acceptor acceptor;
  std::optional<ssl::context> tls;
  std::filesystem::path static_root, download_root;
  GzipCache gzip;
  std::unordered_map<std::string, std::uint32_t> per_address;
  std::unordered_set<class Slot*> slots;  // every open connection, for closing them all at the end
  std::uint64_t open = 0, open_live = 0, next_id = 1;

  void log(std::uint64_t id, const std::string& address, std::string_view what) const {
    if (opt.quiet) return;
    std::cout << "#" << id << " " << address << " " << what << "\n" << std::flush;
  }
};

// One accepted connection counted against the limits, for as long as it lives.
class Slot {
 public:
  Slot(Shared& s, std::string address) : s_(s), address_(std::move(address)), id_(s.next_id++) {
    ++s_.open;
    ++s_.per_address[address_];
    s_.slots.insert(this);
  }
  ~Slot() {
    s_.slots.erase(this);
    --s_.open;
    auto it = s_.per_address.find(address_);
    if (it != s_.per_address.end() && --it->second == 0) s_.per_address.erase(it);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void log(std::string_view what) const { s_.log(id_, address_, what); }

  // Set by the session that owns the connection: closes its socket under any pending operation.
  std::function<void()> close_now;

 private:
  Shared& s_;
  std::string address_;
  std::uint64_t id_;
};

// ---------------------------------------------------------------------------------------
// HTTP answers.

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
  if (tls) res.set("strict-transport-security", "max-age=31536000");
}

http::message_generator text_answer(const Request& req, http::status status, std::string body, bool tls,
                                    std::string_view type = "text/plain; charset=utf-8") {
  http::response<http::string_body> res{status, req.version()};
  common_headers(res, tls);
  res.set(http::field::content_type, type);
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

http::message_generator file_answer(Shared& s, const Request& req, const std::filesystem::path& root,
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
    if (Text gz = s.gzip.get(path, size, mtime)) {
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

http::message_generator answer(Shared& s, const Request& req, bool tls) {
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
  if (*rel == "metrics")
    return text_answer(req, http::status::ok, s.metrics.render(s.open, s.open_live, s.rooms.room_count()), tls,
                       "text/plain; version=0.0.4; charset=utf-8");
  if (*rel == "live") return text_answer(req, http::status::upgrade_required, "WebSocket only\n", tls);
  if (rel->starts_with("download/")) {
    if (s.download_root.empty()) return not_found(req, tls);
    std::string name = rel->substr(9);
    auto path = file_under(s.download_root, name);
    if (!path) return not_found(req, tls);
    return file_answer(s, req, s.download_root, name, *path, {"no-cache", true}, tls);
  }
  std::string page_rel = rel->empty() ? "index.html" : *rel;
  auto path = file_under(s.static_root, page_rel);
  if (!path) return not_found(req, tls);
  return file_answer(s, req, s.static_root, page_rel, *path, {cache_control(page_rel), false}, tls);
}

// ---------------------------------------------------------------------------------------
// A member of a room on /live.

template <class Stream>
class LiveSession final : public Member, public std::enable_shared_from_this<LiveSession<Stream>> {
 public:
  LiveSession(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Stream&& stream)
      : s_(std::move(s)), slot_(std::move(slot)), ws_(std::move(stream)), rate_(s_->opt.max_rate) {
    slot_->close_now = [this] { beast::get_lowest_layer(ws_).close(); };
  }

  ~LiveSession() {
    s_->rooms.leave(*this);
    if (opened_) --s_->open_live;
  }

  void run(Request req) {
    const Options& o = s_->opt;
    ws_.set_option(websocket::stream_base::timeout{kHandshakeTimeout, std::chrono::seconds(o.idle_seconds), false});
    if (o.deflate) {
      websocket::permessage_deflate pmd;
      pmd.server_enable = true;
      pmd.server_max_window_bits = o.deflate_window;
      // Browsers offer client_max_window_bits, so their compressor and our inflater keep the
      // same small window: memory per connection stays low both ways.
      pmd.client_max_window_bits = o.deflate_window;
      pmd.memLevel = o.deflate_memlevel;
      pmd.compLevel = o.deflate_level;
      ws_.set_option(pmd);
    }
    ws_.read_message_max(o.max_message);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "korvalle-server"); }));
    ws_.async_accept(req, beast::bind_front_handler(&LiveSession::on_accept, this->shared_from_this()));
  }

  void deliver(const Text& text) override {
    if (done_) return;
    if (queued_ + text->size() > s_->opt.send_queue && !out_.empty()) {
      // A reader that cannot keep up is let go rather than buffered without end.
      refuse_now(Refusal::slow_reader);
      return;
    }
    queued_ += text->size();
    out_.push_back(text);
    if (!writing_) do_write();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return slot_->log("live handshake failed: " + ec.message());
    opened_ = true;
    ++s_->open_live;
    ++s_->metrics.live_total;
    slot_->log("live open");
    do_read();
  }

  void do_read() { ws_.async_read(in_, beast::bind_front_handler(&LiveSession::on_read, this->shared_from_this())); }

  void on_read(beast::error_code ec, std::size_t bytes) {
    if (ec) return on_read_error(ec);
    if (done_) return;
    if (!ws_.got_text()) return refuse(Refusal::binary, websocket::close_code::unknown_data);
    if (!rate_.take(RateLimit::Clock::now())) return refuse(Refusal::rate, websocket::close_code::policy_error);
    ++s_->metrics.messages_in;
    s_->metrics.bytes_in += bytes;

    auto data = in_.cdata();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    Recognised r = recognise(text);
    if (r.kind == Kind::ping) {
      // keep-alive only
    } else if (!tried_join_) {
      if (r.kind == Kind::bad_join) return refuse(Refusal::bad_room, websocket::close_code::policy_error);
      if (r.kind == Kind::join) {
        tried_join_ = true;
        switch (s_->rooms.join(*this, r.room)) {
          case Rooms::JoinResult::joined: slot_->log("join " + r.room); break;
          case Rooms::JoinResult::full: slot_->log("full " + r.room); break;
          case Rooms::JoinResult::no_capacity: return refuse(Refusal::rooms, websocket::close_code::try_again_later);
        }
      }
      // Anything else before joining has nobody to go to.
    } else if (r.kind == Kind::other) {
      if (Member* peer = s_->rooms.other(*this)) peer->deliver(std::make_shared<const std::string>(text));
    }
    in_.consume(in_.size());
    if (in_.capacity() > kReadBufferKeep) in_.shrink_to_fit();
    if (!done_) do_read();
  }

  void on_read_error(beast::error_code ec) {
    if (ec == beast::error::timeout) {
      s_->metrics.refuse(Refusal::idle);
      return finish("idle");
    }
    if (ec == websocket::error::message_too_big) {
      s_->metrics.refuse(Refusal::oversize);
      return finish("oversize");
    }
    if (ec == websocket::condition::protocol_violation) {
      s_->metrics.refuse(Refusal::malformed);
      return finish("malformed: " + ec.message());
    }
    finish(ec == websocket::error::closed ? std::string("closed") : ec.message());
  }

  void do_write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*out_.front()),
                    beast::bind_front_handler(&LiveSession::on_write, this->shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) return finish(ec.message());
    ++s_->metrics.messages_out;
    s_->metrics.bytes_out += out_.front()->size();
    queued_ -= out_.front()->size();
    out_.pop_front();
    if (done_) return;
    if (!out_.empty()) do_write();
  }

  // Leaves the room at once so the other member hears "left" now, not at the socket's end.
  void finish(const std::string& why) {
    if (finished_) return;
    finished_ = done_ = true;
    s_->rooms.leave(*this);
    // Drop what waits, but not the text a write in flight is still reading from.
    out_.erase(out_.begin() + (writing_ ? 1 : 0), out_.end());
    queued_ = out_.empty() ? 0 : out_.front()->size();
    slot_->log("live close: " + why);
  }

  // A refusal with a closing handshake that names the reason.
  void refuse(Refusal reason, websocket::close_code code) {
    s_->metrics.refuse(reason);
    finish(std::string(refusal_name(reason)));
    ws_.async_close(websocket::close_reason(code, refusal_name(reason)),
                    [self = this->shared_from_this()](beast::error_code) {
                      beast::error_code ignored;
                      beast::get_lowest_layer(self->ws_).socket().close(ignored);
                    });
  }

  // A refusal without waiting for the client: its socket is closed under any pending write.
  void refuse_now(Refusal reason) {
    s_->metrics.refuse(reason);
    finish(std::string(refusal_name(reason)));
    beast::get_lowest_layer(ws_).close();
  }

  std::shared_ptr<Shared> s_;
  std::unique_ptr<Slot> slot_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  std::deque<Text> out_;
  std::uint64_t queued_ = 0;
  RateLimit rate_;
  bool opened_ = false, writing_ = false, tried_join_ = false, done_ = false, finished_ = false;
};

// ---------------------------------------------------------------------------------------
// HTTP/1.1 on one connection, until it upgrades to /live or closes.

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
  static constexpr bool tls = std::is_same_v<Stream, Tls>;

 public:
  HttpSession(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Stream&& stream)
      : s_(std::move(s)), slot_(std::move(slot)), stream_(std::move(stream)) {
    slot_->close_now = [this] { beast::get_lowest_layer(stream_).close(); };
  }

  void run() {
    if constexpr (tls) {
      beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
      stream_.async_handshake(ssl::stream_base::server,
                              beast::bind_front_handler(&HttpSession::on_handshake, this->shared_from_this()));
    } else {
      do_read();
    }
  }

 private:
  void on_handshake(beast::error_code ec) {
    if (ec) return slot_->log("tls handshake failed: " + ec.message());
    do_read();
  }

  void do_read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return do_close();
    if (ec) return;  // timeout, reset or a request beyond the limits: drop the connection
    Request& req = parser_->get();
    if (websocket::is_upgrade(req)) {
      auto rel = request_path(req.target());
      if (rel && *rel == "live") {
        beast::get_lowest_layer(stream_).expires_never();
        std::make_shared<LiveSession<Stream>>(s_, std::move(slot_), std::move(stream_))->run(parser_->release());
        return;
      }
    }
    ++s_->metrics.http_requests;
    http::message_generator msg = answer(*s_, req, tls);
    bool keep = msg.keep_alive();
    beast::async_write(stream_, std::move(msg),
                       [self = this->shared_from_this(), keep](beast::error_code ec, std::size_t) {
                         if (ec) return;
                         if (keep) self->do_read();
                         else self->do_close();
                       });
  }

  void do_close() {
    if constexpr (tls) {
      beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  std::shared_ptr<Shared> s_;
  std::unique_ptr<Slot> slot_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// ---------------------------------------------------------------------------------------
// Accepting.

namespace {

void do_accept(std::shared_ptr<Shared> s) {
  s->acceptor.async_accept(s->ioc, [s](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code ignored;
      std::string address = socket.remote_endpoint(ignored).address().to_string();
      auto count = s->per_address.find(address);
      if (s->open >= s->opt.max_connections) {
        s->metrics.refuse(Refusal::connections);
        s->log(0, address, "refused: connections");
        socket.close(ignored);
      } else if (count != s->per_address.end() && count->second >= s->opt.max_per_address) {
        s->metrics.refuse(Refusal::per_address);
        s->log(0, address, "refused: per_address");
        socket.close(ignored);
      } else {
        ++s->metrics.connections_total;
        socket.set_option(tcp::no_delay(true), ignored);
        auto slot = std::make_unique<Slot>(*s, address);
        if (s->tls)
          std::make_shared<HttpSession<Tls>>(s, std::move(slot), Tls(std::move(socket), *s->tls))->run();
        else
          std::make_shared<HttpSession<Plain>>(s, std::move(slot), Plain(std::move(socket)))->run();
      }
    }
    do_accept(s);
  });
}

std::filesystem::path canonical_dir(const std::string& dir, const char* what) {
  std::error_code ec;
  auto p = std::filesystem::canonical(dir, ec);
  if (ec || !std::filesystem::is_directory(p))
    throw std::runtime_error(std::string(what) + " folder " + dir + " is not a readable directory");
  return p;
}

}  // namespace

Server::Server(net::io_context& ioc, Options options) : shared_(std::make_shared<Shared>(ioc, std::move(options))) {
  Shared& s = *shared_;
  s.static_root = canonical_dir(s.opt.static_dir, "static");
  if (!s.opt.download_dir.empty()) s.download_root = canonical_dir(s.opt.download_dir, "download");
  if (!s.opt.cert.empty()) {
    s.tls.emplace(ssl::context::tls_server);
    s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    s.tls->use_certificate_chain_file(s.opt.cert, ec);
    if (!ec) s.tls->use_private_key_file(s.opt.key, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot use the certificate or key: " + ec.message());
  }
  beast::error_code ec;
  auto address = net::ip::make_address(s.opt.address, ec);
  if (ec) throw std::runtime_error("bad address " + s.opt.address);
  tcp::endpoint ep(address, s.opt.port);
  s.acceptor.open(ep.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(ep, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + s.opt.address + ":" + std::to_string(s.opt.port) + ": " +
                                   ec.message());
}

Server::~Server() = default;

std::uint16_t Server::port() const { return shared_->acceptor.local_endpoint().port(); }

std::uint64_t Server::open_connections() const { return shared_->open; }

void Server::start() { do_accept(shared_); }

void Server::stop() {
  beast::error_code ignored;
  shared_->acceptor.close(ignored);
  std::vector<Slot*> open(shared_->slots.begin(), shared_->slots.end());
  for (Slot* slot : open)
    if (slot->close_now) slot->close_now();
}

}  // namespace relay
