#include "live_session.hpp"

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <utility>

#include "message.hpp"
#include "rate.hpp"
#include "tcp_progress.hpp"

namespace relay {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr std::size_t kReadBufferKeep = 64 * 1024;  // a larger read buffer is given back after use
// The close code for a connection whose seat a newer connection took with the same token.
constexpr auto kReplacedCode = static_cast<websocket::close_code>(4000);

// A message that permessage-deflate could not inflate: an error of Beast's inflater.
bool inflate_failed(beast::error_code ec) {
  return ec.category() == beast::zlib::make_error_code(beast::zlib::error::need_buffers).category();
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
      case Kind::chat: s_->rooms.chat(*this, r.chat_fault, text, RateLimit::Clock::now()); return true;
      case Kind::listing:
        // The host's word on its open room, for the list; nobody else hears it.
        switch (s_->rooms.listing(*this, r.listing)) {
          case Rooms::ListingResult::listed: return true;
          case Rooms::ListingResult::not_host: s_->refuse(Refusal::forged); return true;
          case Rooms::ListingResult::not_open:
          case Rooms::ListingResult::no_room: ++s_->metrics.listings_refused; return true;
        }
        return true;
      case Kind::bad_listing: ++s_->metrics.listings_refused; return true;
      case Kind::chatrule:
        // Only the host sets the room's rule; anyone else's would pass for the host's word.
        if (s_->rooms.chatrule(*this, r.watchers_chat, text) == Rooms::RuleResult::not_host)
          s_->refuse(Refusal::forged);
        return true;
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
                          : s_->rooms.join(*this, r.room, r.seat, r.seats, r.at, ticket, r.open);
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

template <class Stream>
void open_live(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Stream&& stream, Request req,
               std::string handshake) {
  std::make_shared<LiveSession<Stream>>(std::move(s), std::move(slot), std::move(stream))
      ->run(std::move(req), std::move(handshake));
}

}  // namespace

void serve_live(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Plain&& stream, Request req,
                std::string handshake) {
  open_live(std::move(s), std::move(slot), std::move(stream), std::move(req), std::move(handshake));
}

void serve_live(std::shared_ptr<Shared> s, std::unique_ptr<Slot> slot, Tls&& stream, Request req,
                std::string handshake) {
  open_live(std::move(s), std::move(slot), std::move(stream), std::move(req), std::move(handshake));
}

}  // namespace relay
