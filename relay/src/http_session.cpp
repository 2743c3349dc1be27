#include "http_session.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "guard.hpp"
#include "http_answer.hpp"
#include "live_session.hpp"
#include "static_files.hpp"

namespace relay {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;

constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint32_t kBodyLimit = 16 * 1024;
constexpr std::size_t kDrainLimit = 64 * 1024;  // what is read and thrown away after refusing a request
// The WebSocket's own read buffer (Beast's private tcp_frame_size): bytes handed to it with
// the upgrade request must fit.
constexpr std::size_t kWebSocketReadBuffer = 1536;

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
    Shared& s = *s_;
    send(answer(req, slot_->client(), s.files,
                {tls, s.metrics_readers, [&s] { return s.render_metrics(); },
                 [&s](std::size_t page) { return s.rooms_page(page); }}));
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
    serve_live(s_, std::move(slot_), std::move(stream_), parser_->release(), std::move(*handshake));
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

}  // namespace

void serve_http(const std::shared_ptr<Shared>& s, std::unique_ptr<Slot> slot, Plain stream) {
  if (s->tls)
    std::make_shared<HttpSession<Tls>>(s, std::move(slot), Tls(std::move(stream), *s->tls))->run();
  else
    std::make_shared<HttpSession<Plain>>(s, std::move(slot), std::move(stream))->run();
}

}  // namespace relay
