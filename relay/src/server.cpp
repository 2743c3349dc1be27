#include "server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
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

#include "guard.hpp"
#include "log.hpp"
#include "message.hpp"
#include "metrics.hpp"
#include "proxy.hpp"
#include "rate.hpp"
#include "rooms.hpp"
#include "static_files.hpp"
#include "ticket.hpp"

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
constexpr auto kHandshakeTimeout = 10s;
constexpr std::size_t kReadBufferKeep = 64 * 1024;  // a larger read buffer is given back after use
constexpr std::size_t kLogBuffer = 256 * 1024;       // log text waiting for a slow output; more is dropped
constexpr auto kLogRetry = 50ms;
constexpr auto kAcceptBackoffFirst = 50ms, kAcceptBackoffMost = 200ms;
// Descriptors kept free of connections: listener, standard streams, and files being sent.
constexpr rlim_t kReservedDescriptors = 16;
constexpr std::size_t kDrainLimit = 64 * 1024;
// The close code for a connection whose seat a newer connection took with the same token.
constexpr auto kReplacedCode = static_cast<boost::beast::websocket::close_code>(4000);
// The WebSocket's own read buffer (Beast's private tcp_frame_size): bytes handed to it with
// the upgrade request must fit.
constexpr std::size_t kWebSocketReadBuffer = 1536;  // what is read and thrown away after refusing a request

// The page's own origin for everything; the engine module needs WebAssembly compilation, and
// the battle still evaluates generated script ('unsafe-eval'), which no other origin can supply.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; style-src 'self'; font-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// TLS 1.2 suites with forward secrecy and authenticated encryption; TLS 1.3 has only such.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// ---------------------------------------------------------------------------------------
// The log: standard output without ever waiting for it.

class LogOut {
 public:
  LogOut(net::io_context& ioc, int fd) : fd_(fd), retry_(ioc), buffer_(kLogBuffer) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }

  void line(std::string_view text) {
    if (buffer_.add(text) && !waiting_) flush();
  }
  std::uint64_t dropped() const { return buffer_.dropped(); }
  void stop() { retry_.cancel(); }

 private:
  void flush() {
    while (!buffer_.pending().empty()) {
      auto text = buffer_.pending();
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n > 0) {
        buffer_.written(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return retry_later();
      } else {
        buffer_.written(text.size());  // the output is gone: nothing to wait for
      }
    }
  }
  void retry_later() {
    waiting_ = true;
    retry_.expires_after(kLogRetry);
    retry_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      waiting_ = false;
      flush();
    });
  }

  int fd_;
  net::steady_timer retry_;
  LogBuffer buffer_;
  bool waiting_ = false;
};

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
// Grace timers for the seats of players who dropped.

class GraceTimers final : public Timers {
 public:
  explicit GraceTimers(net::io_context& ioc) : ioc_(ioc) {}

  Id start(std::chrono::seconds after, std::function<void()> fire) override {
    if (stopped_) return 0;  // the server is stopping: nobody comes back to this one
    Id id = next_++;
    auto timer = std::make_shared<net::steady_timer>(ioc_, after);
    running_.emplace(id, timer);
    // A timer cancelled after it expired still runs its handler, without an error: only
    // a timer still listed fires.
    timer->async_wait([this, id, timer, fire = std::move(fire)](beast::error_code ec) {
      if (ec || running_.erase(id) == 0) return;
      fire();
    });
    return id;
  }

  void cancel(Id id) override {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    it->second->cancel();
    running_.erase(it);
  }

  void stop() {
    stopped_ = true;
    for (auto& [id, timer] : running_) timer->cancel();
    running_.clear();
  }

 private:
  net::io_context& ioc_;
  std::unordered_map<Id, std::shared_ptr<net::steady_timer>> running_;
  Id next_ = 1;
  bool stopped_ = false;
};

// ---------------------------------------------------------------------------------------
// What every session shares.

struct Shared {
  Shared(net::io_context& c, Options o)
      : ioc(c),
        opt(std::move(o)),
        timers(c),
        tickets(opt.seat_secret_file.empty() ? nullptr : SeatTickets::from_file(opt.seat_secret_file)),
        rooms(RoomLimits{opt.max_rooms, opt.max_watchers, std::chrono::seconds(opt.grace), opt.max_held_per_address},
              timers, tickets.get()),
        acceptor(c),
        accept_retry(c),
        every_interval(c),
        out(c, STDOUT_FILENO),
        joins(opt.max_joins),
        queue(opt.max_queued),
        origins(origin_list(opt.origins)),
        proxies(address_list(opt.proxy_from, "--proxy-from")),
        metrics_readers(address_list(opt.metrics_from, "--metrics-from")) {}

  net::io_context& ioc;
  Options opt;
  Metrics metrics;
  GraceTimers timers;
  std::unique_ptr<const SeatTickets> tickets;  // with --seat-secret-file: signs and checks seat tickets
  Rooms rooms;
  tcp::acceptor acceptor;
  std::optional<ssl::context> tls;
  std::filesystem::path static_root, download_root;
  GzipCache gzip;
  std::unordered_map<std::string, std::uint32_t> per_address;
  std::unordered_set<class Slot*> slots;  // every open connection, for closing them all at the end
  std::uint64_t open = 0, open_live = 0, next_id = 1;
  net::steady_timer accept_retry, every_interval;
  std::chrono::milliseconds accept_backoff{0};
  LogOut out;
  RefusalSummary summary;
  JoinThrottle joins;
  QueueBudget queue;
  std::vector<std::string> origins;
  AddressList proxies;          // peers whose PROXY protocol header names the client
  AddressList metrics_readers;  // who besides loopback may read /metrics
  bool stopping = false;

  static AddressList address_list(const std::string& text, const char* flag) {
    auto list = AddressList::parse(text);
    if (!list) throw std::runtime_error(std::string("bad address list for ") + flag + ": " + text);
    return *list;
  }
  // Whether the client with this limit key holds as many connections as one address may.
  bool address_full(const std::string& key) const {
    auto it = per_address.find(key);
    return it != per_address.end() && it->second >= opt.max_per_address;
  }

  void log(std::uint64_t id, const std::string& address, std::string_view what) {
    if (opt.quiet) return;
    out.line("#" + std::to_string(id) + " " + address + " " + std::string(what));
  }
  void log(std::string_view what) {
    if (!opt.quiet) out.line(what);
  }
  // Counted in /metrics, and summed for the log's next summary rather than a line each.
  void refuse(Refusal r) {
    metrics.refuse(r);
    summary.note(r);
  }
  std::string render_metrics() {
    metrics.log_lines_dropped = out.dropped();
    metrics.tickets_refused = rooms.tickets_refused();
    metrics.seats_claimed = rooms.seats_claimed();
    metrics.holds_refused = rooms.holds_refused();
    return metrics.render({open, open_live, rooms.room_count(), rooms.watcher_count(), rooms.away_count(),
                           queue.total()});
  }
};

// One accepted connection counted against the limits, for as long as it lives: against the
// connections in all from the start, against its client's address once the client is known (at
// once, or for a connection from a proxy once the proxy has named it).
class Slot {
 public:
  Slot(Shared& s, const ClientAddress& peer) : s_(s), client_(peer), shown_(peer.text()), id_(s.next_id++) {
    ++s_.open;
    s_.slots.insert(this);
  }
  ~Slot() {
    s_.slots.erase(this);
    --s_.open;
    if (!counted_) return;
    auto it = s_.per_address.find(key_);
    if (it != s_.per_address.end() && --it->second == 0) s_.per_address.erase(it);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // The client this connection serves, from now on counted against its address (once).
  void serve(const ClientAddress& client) {
    if (counted_) return;
    client_ = client;
    shown_ = client.text();
    key_ = client.limit_key();
    ++s_.per_address[key_];
    counted_ = true;
  }

  void log(std::string_view what) const { s_.log(id_, shown_, what); }
  // The client's address as every per-address limit counts it (an IPv6 address's /64).
  const std::string& address() const { return key_; }
  const ClientAddress& client() const { return client_; }

  // Set by the session that owns the connection: closes its socket under any pending operation.
  std::function<void()> close_now;
  // Set by a WebSocket member: says "going away" (1001) before the server stops.
  std::function<void()> going_away;

 private:
  Shared& s_;
  ClientAddress client_;
  std::string shown_, key_;
  std::uint64_t id_;
  bool counted_ = false;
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
  res.set("content-security-policy", kContentSecurityPolicy);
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

// `client` is the client's own address (the one a named proxy gave, behind one).
http::message_generator answer(Shared& s, const Request& req, bool tls, const ClientAddress& client) {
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
    if (!client.loopback() && !s.metrics_readers.contains(client))
      return text_answer(req, http::status::forbidden, "forbidden\n", tls);
    return text_answer(req, http::status::ok, s.render_metrics(), tls, "text/plain; version=0.0.4; charset=utf-8");
  }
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

// A message that permessage-deflate could not inflate: an error of Beast's inflater.
bool inflate_failed(beast::error_code ec) {
  return ec.category() == beast::zlib::make_error_code(beast::zlib::error::need_buffers).category();
}

// Bytes the peer has acknowledged on this socket so far: a writer makes progress while it grows.
std::uint64_t bytes_acked(int fd) {
  struct Info {  // the start of Linux's struct tcp_info, up to tcpi_bytes_acked
    std::uint8_t head[8];
    std::uint32_t u32s[24];
    std::uint64_t pacing_rate, max_pacing_rate, bytes_acked;
  } info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof info) return 0;
  return info.bytes_acked;
}

template <class Stream>
class LiveSession final : public Member, public std::enable_shared_from_this<LiveSession<Stream>> {
 public:
  LiveSession(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Stream&& stream)
      : s_(std::move(s)),
        slot_(std::move(slot)),
        ws_(std::move(stream)),
        rate_(s_->opt.max_rate),
        inflated_(static_cast<double>(s_->opt.max_inflate_rate),
                  static_cast<double>(std::max(s_->opt.max_inflate_rate, s_->opt.max_message)),
                  RateLimit::Clock::now()),
        stall_(s_->ioc) {
    slot_->close_now = [this] { beast::get_lowest_layer(ws_).close(); };
    slot_->going_away = [this] { say_going_away(); };
  }

  ~LiveSession() {
    s_->rooms.leave(*this, Rooms::Leave::drop);
    s_->queue.remove(queued_);
    if (opened_) --s_->open_live;
  }

  // `handshake` is the upgrade request as the WebSocket reads it, followed by whatever the
  // client sent after it in the same read (a "join" frame, or part of one).
  void run(Request req, std::string handshake) {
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
    // Pings and pongs count against the message rate: answering a flood costs as much as relaying one.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close && !cut_ && !rate_.take(RateLimit::Clock::now())) {
        cut_ = true;
        net::post(ws_.get_executor(), [self = this->shared_from_this()] {
          self->refuse(Refusal::rate, websocket::close_code::policy_error);
        });
      }
    });
    auto done = beast::bind_front_handler(&LiveSession::on_accept, this->shared_from_this());
    if (handshake.empty()) ws_.async_accept(req, std::move(done));
    else ws_.async_accept(net::buffer(handshake), std::move(done));
  }

  void deliver(const Text& text) override {
    if (done_ || s_->stopping) return;
    if (queued_ + text->size() > s_->opt.send_queue && !out_.empty()) {
      // A reader that cannot keep up is let go rather than buffered without end.
      refuse_now(Refusal::slow_reader);
      return;
    }
    if (!s_->queue.fits(queued_, text->size())) {
      // All readers together hold as much as the server keeps: one that is behind goes.
      refuse_now(Refusal::memory);
      return;
    }
    queued_ += text->size();
    s_->queue.add(text->size());
    out_.push_back(text);
    if (!writing_) do_write();
  }

  void replaced() override {
    // Later, not inside the registry's own call.
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      if (self->finished_) return;
      self->close_with(websocket::close_reason(kReplacedCode, "replaced"), "replaced by a newer connection");
    });
  }

  const std::string& address() const override { return slot_->address(); }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) {
      ++s_->metrics.live_handshake_failures;
      return slot_->log("live handshake failed: " + ec.message());
    }
    opened_ = true;
    ++s_->open_live;
    ++s_->metrics.live_total;
    slot_->log("live open");
    if (s_->stopping) return say_going_away();
    do_read();
  }

  // Each message is read with room for the largest one allowed, because Beast 1.81 fails to
  // inflate a message when the room it inflates into fills just short of the message's end.
  // Its async_read gives each read_some max(1536, compressed bytes left in the frame) bytes
  // of room (1536 is the WebSocket's own tcp_frame_size): a message that compresses below
  // 1.5 KB is inflated 1536 bytes at a time, a larger one so once its compressed rest is
  // below that. If the room fills after the inflater has drawn the frame's last byte into
  // its bit buffer, with a literal or part of a match still to write (texts ending in
  // repeated runs do it up to a few hundred bytes past a multiple of 1536), the next
  // read_some feeds the four-byte empty block that ends every message, gets that output, and
  // so feeds the block a second time. The inflater takes the copy as the start of another
  // stored block and waits for the rest of its length: the message arrives whole, but the
  // next one fails with "invalid stored block length". With room for read_message_max + 1
  // bytes the room never fills inside a message (a larger one ends in message_too_big).
  //
  // The room is given only once a message has begun. Waiting for one, the read has no room
  // at all: Beast reads the next frame's header (and answers pings) without inflating, so
  // an idle connection holds at most kReadBufferKeep. Of the room only what the message
  // writes is touched, and the buffer is given back after the message (on_message).
  void do_read() {
    auto next = beast::bind_front_handler(&LiveSession::on_read, this->shared_from_this());
    if (ws_.is_message_done()) return ws_.async_read_some(net::mutable_buffer(no_room_, 0), std::move(next));
    ws_.async_read_some(in_.prepare(s_->opt.max_message + 1 - in_.size()), std::move(next));
  }

  void on_read(beast::error_code ec, std::size_t bytes) {
    if (ec) return on_read_error(ec);
    in_.commit(bytes);
    if (done_) return;
    if (!ws_.is_message_done()) return do_read();
    on_message(in_.size());
  }

  void on_message(std::size_t bytes) {
    if (!ws_.got_text()) return refuse(Refusal::binary, websocket::close_code::unknown_data);
    auto now = RateLimit::Clock::now();
    if (!rate_.take(now) || !inflated_.take(now, static_cast<double>(bytes)))
      return refuse(Refusal::rate, websocket::close_code::policy_error);
    ++s_->metrics.messages_in;
    s_->metrics.bytes_in += bytes;

    auto data = in_.cdata();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (!take(recognise(text), text)) return;
    in_.consume(in_.size());
    if (in_.capacity() > kReadBufferKeep) in_.shrink_to_fit();
    if (!done_) do_read();
  }

  // One text from the client; false when the connection is refused instead.
  bool take(const Recognised& r, std::string_view text) {
    switch (r.kind) {
      case Kind::ping: return true;  // keep-alive only
      case Kind::forged: s_->refuse(Refusal::forged); return true;  // only the server speaks its notices and stamps
      case Kind::unreadable: s_->refuse(Refusal::unreadable); return true;  // not judged as a page would read it
      case Kind::bad_join:
        if (tried_join_) return true;  // a second join is ignored, a bad one too
        refuse(Refusal::bad_room, websocket::close_code::policy_error);
        return false;
      case Kind::join:
      case Kind::watch: return tried_join_ || enter(r);
      case Kind::bye: s_->rooms.leave(*this, Rooms::Leave::goodbye); return true;
      case Kind::catchup:
      case Kind::record:
      case Kind::other: pass_on(r, text); return true;
    }
    return true;
  }

  // False when the connection is refused instead.
  bool enter(const Recognised& r) {
    if (!s_->joins.take(slot_->address(), RateLimit::Clock::now())) {
      refuse(Refusal::joins, websocket::close_code::try_again_later);
      return false;
    }
    tried_join_ = true;
    bool watcher = r.kind == Kind::watch;
    // A ticket of no use (another shape, or without "at" and "seat") is shown to the registry as
    // one that cannot verify, so it is counted with those.
    static const std::string unusable_ticket = "unusable";
    const std::string& ticket = r.stray_ticket ? unusable_ticket : r.ticket;
    auto result = watcher ? s_->rooms.watch(*this, r.room)
                          : s_->rooms.join(*this, r.room, r.seat, r.seats, r.at, ticket);
    // The token never reaches the log: whoever reads it could take the seat.
    switch (result) {
      case Rooms::JoinResult::joined: slot_->log((watcher ? "watch " : "join ") + r.room); break;
      case Rooms::JoinResult::reclaimed:
        ++s_->metrics.reclaims;
        slot_->log("join " + r.room + " again");
        break;
      case Rooms::JoinResult::full: slot_->log("full " + r.room); break;
      case Rooms::JoinResult::no_capacity:
        refuse(Refusal::rooms, websocket::close_code::try_again_later);
        return false;
    }
    return true;
  }

  // Texts for others. A player's go, stamped with its seat, to every other player and every
  // watcher as one shared buffer, a "record" only to the watchers it names (at most
  // --max-watchers of them); a player's "catchup" would pass for one the server made for a
  // watcher and is dropped as forged. Of a watcher's texts only "catchup" goes anywhere (as the
  // server's own, naming the watcher, and only as often as the room's bounds let it); before
  // joining nothing does.
  void pass_on(const Recognised& r, std::string_view text) {
    switch (s_->rooms.role(*this)) {
      case Rooms::Role::none: return;
      case Rooms::Role::watcher:
        if (r.kind != Kind::catchup) ++s_->metrics.watcher_texts_dropped;
        else if (!s_->rooms.catchup(*this, RateLimit::Clock::now())) ++s_->metrics.catchups_dropped;
        return;
      case Rooms::Role::player:
        if (r.kind == Kind::catchup) return s_->refuse(Refusal::forged);
        if (r.kind == Kind::other) return s_->rooms.forward(*this, text);
        if (r.watchers.empty() || r.watchers.size() > s_->opt.max_watchers) ++s_->metrics.records_dropped;
        else s_->metrics.records_dropped += s_->rooms.record(*this, r.watchers, text);
        return;
    }
  }

  void on_read_error(beast::error_code ec) {
    if (ec == beast::error::timeout) {
      s_->refuse(Refusal::idle);
      return finish("idle");
    }
    if (ec == websocket::error::message_too_big) {
      s_->refuse(Refusal::oversize);
      return finish("oversize");
    }
    if (ec == websocket::condition::protocol_violation) {
      s_->refuse(Refusal::malformed);
      return finish("malformed: " + ec.message());
    }
    if (inflate_failed(ec)) {
      ++s_->metrics.inflate_failures;
      return finish("inflate: " + ec.message());
    }
    if (ec != websocket::error::closed) return finish(ec.message());
    // A normal close (1000) says goodbye; any other code, or none, is a drop.
    bool normal = ws_.reason().code == websocket::close_code::normal;
    finish(normal ? "closed" : "closed with " + std::to_string(ws_.reason().code),
           normal ? Rooms::Leave::goodbye : Rooms::Leave::drop);
  }

  void do_write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*out_.front()),
                    beast::bind_front_handler(&LiveSession::on_write, this->shared_from_this()));
    watch_writes();
  }

  void on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    ++writes_done_;
    if (ec) return finish(ec.message());
    ++s_->metrics.messages_out;
    s_->metrics.bytes_out += out_.front()->size();
    unqueue(out_.front()->size());
    out_.pop_front();
    if (done_) return;
    if (!out_.empty()) do_write();
  }

  // While a write is out, the socket must take something every --write-timeout seconds
  // (a message finished, or bytes acknowledged by the reader), else the reader is dropped.
  void watch_writes() {
    if (watching_) return;
    watching_ = true;
    mark_ = progress();
    stall_.expires_after(std::chrono::seconds(s_->opt.write_timeout));
    stall_.async_wait([self = this->shared_from_this()](beast::error_code ec) { self->on_watch(ec); });
  }
  void on_watch(beast::error_code ec) {
    watching_ = false;
    if (ec || done_ || !writing_) return;
    if (progress() == mark_) return refuse_now(Refusal::stalled);
    watch_writes();
  }
  std::pair<std::uint64_t, std::uint64_t> progress() {
    return {writes_done_, bytes_acked(beast::get_lowest_layer(ws_).socket().native_handle())};
  }

  void unqueue(std::uint64_t n) {
    queued_ -= n;
    s_->queue.remove(n);
  }

  // Leaves the room at once so the others hear "left" or "away" now, not at the socket's end.
  void finish(const std::string& why, Rooms::Leave how = Rooms::Leave::drop) {
    if (finished_) return;
    finished_ = done_ = true;
    s_->rooms.leave(*this, how);
    // Drop what waits, but not the text a write in flight is still reading from.
    std::uint64_t keep = writing_ && !out_.empty() ? out_.front()->size() : 0;
    out_.erase(out_.begin() + (keep ? 1 : 0), out_.end());
    unqueue(queued_ - keep);
    stall_.cancel();
    slot_->log("live close: " + why);
  }

  // A refusal with a closing handshake that names the reason.
  void refuse(Refusal reason, websocket::close_code code) {
    if (finished_) return;
    s_->refuse(reason);
    close_with(websocket::close_reason(code, refusal_name(reason)), std::string(refusal_name(reason)));
  }

  // The server is stopping: "going away" (1001), so a page can tell a restart from a lost network.
  void say_going_away() {
    if (!opened_) return beast::get_lowest_layer(ws_).close();
    if (finished_) return;
    close_with(websocket::close_reason(websocket::close_code::going_away, "restart"), "server stopping");
  }

  void close_with(websocket::close_reason reason, const std::string& why) {
    finish(why);
    ws_.async_close(reason, [self = this->shared_from_this()](beast::error_code) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

  // A refusal without waiting for the client: its socket is closed under any pending write.
  void refuse_now(Refusal reason) {
    if (finished_) return;
    s_->refuse(reason);
    finish(std::string(refusal_name(reason)));
    beast::get_lowest_layer(ws_).close();
  }

  std::shared_ptr<Shared> s_;
  std::unique_ptr<Slot> slot_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  // The room of a read that waits for a message: no bytes, but at a real address, since
  // Beast's UTF-8 check of an empty read sets its bound three bytes before the start, which
  // wraps around from a null pointer.
  char no_room_[1] = {};
  std::deque<Text> out_;
  std::uint64_t queued_ = 0, writes_done_ = 0;
  RateLimit rate_, inflated_;
  net::steady_timer stall_;
  std::pair<std::uint64_t, std::uint64_t> mark_;
  bool opened_ = false, writing_ = false, tried_join_ = false, done_ = false, finished_ = false;
  bool watching_ = false, cut_ = false;
};

// The upgrade request cut to what the WebSocket handshake reads, with the bytes the client sent
// after it; empty when nothing followed. Nothing when the two do not fit the WebSocket's own
// read buffer (a client that sends a large frame before hearing 101).
std::optional<std::string> upgrade_with_extra(const Request& req, net::const_buffer extra) {
  if (extra.size() == 0) return std::string();
  std::string text = "GET " + std::string(req.target()) + " HTTP/1.1\r\n";
  for (auto field : {http::field::host, http::field::upgrade, http::field::connection, http::field::sec_websocket_key,
                     http::field::sec_websocket_version, http::field::sec_websocket_extensions}) {
    auto it = req.find(field);
    if (it != req.end()) text.append(it->name_string()).append(": ").append(it->value()).append("\r\n");
  }
  text.append("\r\n").append(static_cast<const char*>(extra.data()), extra.size());
  if (text.size() > kWebSocketReadBuffer) return std::nullopt;
  return text;
}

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
    if (ec) {
      ++s_->metrics.tls_handshake_failures;
      return slot_->log("tls handshake failed: " + ec.message());
    }
    do_read();
  }

  void do_read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    // The wait for a request, also between requests on a kept-alive connection; sending the
    // answer has its own time.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(s_->opt.http_idle));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return do_close();
    if (auto status = malformed(ec)) return refuse_request(*status);
    if (ec) return;  // timeout or reset: drop the connection
    Request& req = parser_->get();
    if (websocket::is_upgrade(req)) {
      auto rel = request_path(req.target());
      if (rel && *rel == "live") return upgrade(req);
    }
    ++s_->metrics.http_requests;
    send(answer(*s_, req, tls, slot_->client()));
  }

  // The answer to a request Beast could not read: 431 for oversize headers, 413 for an
  // oversize body, 400 for the rest; nothing for a connection that just ended or timed out.
  static std::optional<http::status> malformed(beast::error_code ec) {
    static const auto& category = http::make_error_code(http::error::bad_target).category();
    if (!ec || ec.category() != category || ec == http::error::partial_message) return std::nullopt;
    if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
    if (ec == http::error::body_limit) return http::status::payload_too_large;
    return http::status::bad_request;
  }

  void refuse_request(http::status status) {
    ++s_->metrics.malformed_http;
    Request req{http::verb::get, "/", 11};
    req.keep_alive(false);
    draining_ = true;
    send(text_answer(req, status, std::string(http::obsolete_reason(status)) + "\n", tls));
  }

  void upgrade(Request& req) {
    if (!origin_allowed(req[http::field::origin], req[http::field::host], s_->origins)) {
      s_->refuse(Refusal::origin);
      req.keep_alive(false);
      return send(text_answer(req, http::status::forbidden, "this page's origin may not use /live\n", tls));
    }
    auto handshake = upgrade_with_extra(req, buffer_.cdata());
    if (!handshake) return refuse_request(http::status::bad_request);
    beast::get_lowest_layer(stream_).expires_never();
    std::make_shared<LiveSession<Stream>>(s_, std::move(slot_), std::move(stream_))
        ->run(parser_->release(), std::move(*handshake));
  }

  // Writes an answer piece by piece: the socket must take something every --write-timeout
  // seconds, however long the whole answer takes.
  void send(http::message_generator msg) {
    keep_ = msg.keep_alive();
    msg_.emplace(std::move(msg));
    write_some();
  }

  void write_some() {
    beast::error_code ec;
    auto buffers = msg_->prepare(ec);
    if (ec) return;  // the file could not be read: drop the connection
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(s_->opt.write_timeout));
    stream_.async_write_some(buffers, beast::bind_front_handler(&HttpSession::on_written, this->shared_from_this()));
  }

  void on_written(beast::error_code ec, std::size_t n) {
    if (ec == beast::error::timeout) s_->refuse(Refusal::stalled);
    if (ec) return;
    msg_->consume(n);
    if (!msg_->is_done()) return write_some();
    msg_.reset();
    if (draining_) return drain();
    if (keep_) do_read();
    else do_close();
  }

  // After refusing a request: stop sending and read what the client still sends for a
  // moment, so closing does not reset the connection under the answer.
  void drain() {
    do_close();
    beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kDrainLimit) self->drain_more();
    });
  }
  void drain_more() {
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kDrainLimit) self->drain_more();
    });
  }

  void do_close() {
    if constexpr (tls) {
      beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
      if (!draining_) stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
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
  std::optional<http::message_generator> msg_;
  bool keep_ = false, draining_ = false;
  std::size_t drained_ = 0;
};

// ---------------------------------------------------------------------------------------
// Accepting.

namespace {

void do_accept(std::shared_ptr<Shared> s);

ClientAddress client_address(const net::ip::address& a) {
  if (a.is_v4()) return ClientAddress::ipv4(a.to_v4().to_bytes().data());
  return ClientAddress::ipv6(a.to_v6().to_bytes().data());
}

// HTTP (and TLS, when the server speaks it) on a connection whose client is known and counted.
void serve(const std::shared_ptr<Shared>& s, std::unique_ptr<Slot> slot, Plain stream) {
  if (s->tls)
    std::make_shared<HttpSession<Tls>>(s, std::move(slot), Tls(std::move(stream), *s->tls))->run();
  else
    std::make_shared<HttpSession<Plain>>(s, std::move(slot), std::move(stream))->run();
}

// A connection from a proxy named by --proxy-from: first its PROXY protocol v2 header, read to
// the byte so that nothing of the client's own bytes is taken, then the connection is the
// client's, counted against the client's address. Without a header that names a client (or
// says LOCAL: the proxy's own health check, counted as the proxy) it is closed unanswered.
class ProxyIntake final : public std::enable_shared_from_this<ProxyIntake> {
 public:
  ProxyIntake(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, tcp::socket socket)
      : s_(std::move(s)), slot_(std::move(slot)), stream_(std::move(socket)) {
    slot_->close_now = [this] { stream_.close(); };
  }

  void run() {
    stream_.expires_after(kHandshakeTimeout);
    net::async_read(stream_, net::buffer(header_.data(), kProxyHeaderStart),
                    beast::bind_front_handler(&ProxyIntake::on_start, shared_from_this()));
  }

 private:
  void on_start(beast::error_code ec, std::size_t) {
    if (ec) return refuse();
    length_ = proxy_header_length(std::span(header_).first(kProxyHeaderStart));
    if (length_ == 0) return refuse();
    net::async_read(stream_, net::buffer(header_.data() + kProxyHeaderStart, length_ - kProxyHeaderStart),
                    beast::bind_front_handler(&ProxyIntake::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec) return refuse();
    ProxyHeader h = read_proxy_header(std::span(header_).first(length_));
    if (h.kind == ProxyHeader::Kind::refused) return refuse();
    ClientAddress client = h.kind == ProxyHeader::Kind::client ? h.client : slot_->client();
    if (s_->address_full(client.limit_key())) {
      s_->refuse(Refusal::per_address);
      return stream_.close();
    }
    slot_->serve(client);
    stream_.expires_never();
    serve(s_, std::move(slot_), std::move(stream_));
  }

  void refuse() {
    if (s_->stopping) return;
    s_->refuse(Refusal::proxy);
    stream_.close();
  }

  std::shared_ptr<Shared> s_;
  std::unique_ptr<Slot> slot_;
  Plain stream_;
  std::array<std::uint8_t, kProxyHeaderStart + kProxyHeaderRestMost> header_{};
  std::size_t length_ = 0;
};

void take_connection(const std::shared_ptr<Shared>& s, tcp::socket socket) {
  beast::error_code ignored;
  ClientAddress peer = client_address(socket.remote_endpoint(ignored).address());
  bool proxy = s->proxies.contains(peer);
  if (s->open >= s->opt.max_connections) {
    s->refuse(Refusal::connections);
    socket.close(ignored);
  } else if (!proxy && s->address_full(peer.limit_key())) {
    s->refuse(Refusal::per_address);
    socket.close(ignored);
  } else {
    ++s->metrics.connections_total;
    socket.set_option(tcp::no_delay(true), ignored);
    auto slot = std::make_unique<Slot>(*s, peer);
    if (proxy) return std::make_shared<ProxyIntake>(s, std::move(slot), std::move(socket))->run();
    slot->serve(peer);
    serve(s, std::move(slot), Plain(std::move(socket)));
  }
}

// accept() failed (out of descriptors, most often): wait, longer each time, rather than spin.
void accept_failed(const std::shared_ptr<Shared>& s, beast::error_code ec) {
  ++s->metrics.accept_errors;
  if (s->accept_backoff.count() == 0) s->log("accept failed: " + ec.message() + "; backing off");
  s->accept_backoff = std::clamp(s->accept_backoff * 2, kAcceptBackoffFirst, kAcceptBackoffMost);
  s->accept_retry.expires_after(s->accept_backoff);
  s->accept_retry.async_wait([s](beast::error_code wait) {
    if (!wait && !s->stopping) do_accept(s);
  });
}

void do_accept(std::shared_ptr<Shared> s) {
  s->acceptor.async_accept(s->ioc, [s](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || s->stopping) return;
    if (ec) return accept_failed(s, ec);
    s->accept_backoff = std::chrono::milliseconds(0);
    take_connection(s, std::move(socket));
    do_accept(s);
  });
}

// Every --log-interval: one line per refusal reason with its count; forget quiet addresses.
void every_interval(std::shared_ptr<Shared> s) {
  s->every_interval.expires_after(std::chrono::seconds(s->opt.log_interval));
  s->every_interval.async_wait([s](beast::error_code ec) {
    if (ec || s->stopping) return;
    for (const auto& line : s->summary.take_lines()) s->log(line);
    s->joins.prune(RateLimit::Clock::now());
    every_interval(s);
  });
}

// Raises the soft descriptor limit to the hard one; the connections that then fit.
std::uint32_t connections_that_fit(std::uint32_t wanted) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return wanted;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY) return wanted;
  rlim_t reserve = kReservedDescriptors + rl.rlim_cur / 8;
  rlim_t fits = rl.rlim_cur > reserve ? rl.rlim_cur - reserve : 1;
  if (wanted <= fits) return wanted;
  std::cerr << "korvalle-server: the descriptor limit " << rl.rlim_cur << " leaves room for " << fits
            << " connections; using --max-connections " << fits << " instead of " << wanted << std::endl;
  return static_cast<std::uint32_t>(fits);
}

std::filesystem::path canonical_dir(const std::string& dir, const char* what) {
  std::error_code ec;
  auto p = std::filesystem::canonical(dir, ec);
  if (ec || !std::filesystem::is_directory(p))
    throw std::runtime_error(std::string(what) + " folder " + dir + " is not a readable directory");
  return p;
}

}  // namespace

Server::Server(net::io_context& ioc, Options options) {
  options.max_connections = connections_that_fit(options.max_connections);
  shared_ = std::make_shared<Shared>(ioc, std::move(options));
  Shared& s = *shared_;
  s.static_root = canonical_dir(s.opt.static_dir, "static");
  if (!s.opt.download_dir.empty()) s.download_root = canonical_dir(s.opt.download_dir, "download");
  if (!s.opt.cert.empty()) {
    s.tls.emplace(ssl::context::tls_server);
    s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(s.tls->native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(s.tls->native_handle(), kTls12Ciphers) != 1)
      throw std::runtime_error("the TLS library offers none of the cipher suites we accept");
    SSL_CTX_set_options(s.tls->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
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

void Server::start() {
  do_accept(shared_);
  every_interval(shared_);
}

void Server::stop() {
  Shared& s = *shared_;
  s.stopping = true;
  s.timers.stop();
  beast::error_code ignored;
  s.acceptor.close(ignored);
  s.accept_retry.cancel();
  s.every_interval.cancel();
  std::vector<Slot*> open(s.slots.begin(), s.slots.end());
  for (Slot* slot : open) {
    if (slot->going_away) slot->going_away();
    else if (slot->close_now) slot->close_now();
  }
}

void Server::close_all() {
  std::vector<Slot*> open(shared_->slots.begin(), shared_->slots.end());
  for (Slot* slot : open)
    if (slot->close_now) slot->close_now();
  shared_->out.stop();
}

}  // namespace relay
