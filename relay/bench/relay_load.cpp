// Load generator for the relay benchmark: many rooms of two WebSocket clients on loopback,
// both members streaming recorded engine texts at a steady rate. Each text's latency runs
// from the moment its sender queues it to the moment its receiver has it; the relay keeps
// order, so the receiver matches texts to send times first in, first out.
//
//   relay_load --port P --recording match.json [--rooms 1000] [--rate 30] [--seconds 10]
//              [--deflate on|off] [--threads 1] [--hold K]
//
// --threads N splits the rooms over N threads, each with its own io_context.
//
// --hold K: join every room, let each member send and receive K texts, print "ready", then
// keep the connections open until standard input closes (for measuring the server's memory).
// Prints one JSON line of results.
#include <rapidjson/document.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A negative hold means no hold: main holds only when hold >= 0, so --hold 0 still joins every
// room and waits without sending texts.
struct Settings {
  int port = 0;
  std::string recording;
  int rooms = 1000;
  double rate = 30;
  double seconds = 10;
  bool deflate = true;
  int hold = -1;
  int threads = 1;
};

struct Load;

// One WebSocket client of a room, with side 0 the host and side 1 the guest. Async handlers
// capture shared_from_this(), so the member lives while any operation on it is pending.
struct Member : std::enable_shared_from_this<Member> {
  Member(Load& l, int room, int side);
  Load& load;
  int room, side;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer in;
  // Holds pointers into Load::texts and Load::joins, which are filled before any connection starts
  // and are not resized afterwards. Only one async_write runs at a time, and the writing flag
  // keeps the queue in order.
  std::deque<const std::string*> out;
  bool writing = false, joined = false, peered = false, failed = false;
  std::size_t cursor = 0;     // next recorded text to send
  std::deque<Clock::time_point> sent_at;  // texts this member sent that its peer has not had yet
  // A raw pointer is enough because both members of a room are owned by the same Load::members.
  Member* peer = nullptr;
  // stream_shard sets the first value, and tick advances it by one period per text.
  Clock::time_point next_due{};
  int received = 0;

  void start();
  void send(const std::string* text);
  void do_write();
  void do_read();
};

// One shard of rooms. Everything in it is touched only from the thread running its own io_context,
// so the counters need no locks.
struct Load {
  Settings s;
  int first_room = 0, room_count = 0;
  net::io_context ioc{1};
  std::vector<std::string> texts;  // every shard holds its own copy: no sharing between threads
  std::vector<std::shared_ptr<Member>> members;
  std::string join_text(int room) const { return R"({"k":"join","room":"R)" + std::to_string(room) + "\"}"; }
  // Indexed by the global room number, so it holds a join text for every room, not only this
  // shard's.
  std::vector<std::string> joins;
  // peers counts rooms whose second member has seen its "joined" answer. connect_shard runs until
  // peers plus errors reaches room_count.
  int ready = 0, peers = 0, errors = 0, connecting = 0;
  std::size_t next_to_connect = 0;
  // When measuring, a latency is kept only for texts sent at or after measure_from.
  bool streaming = false, measuring = false;
  Clock::time_point measure_from{};
  std::vector<float> latencies_us;
  std::uint64_t sent = 0, received = 0, wire_bytes = 0;
  net::steady_timer timer{ioc};
};

Member::Member(Load& l, int r, int sd) : load(l), room(r), side(sd), ws(load.ioc) {}

void Member::start() {
  auto self = shared_from_this();
  if (load.s.deflate) {
    websocket::permessage_deflate pmd;
    pmd.client_enable = true;  // as browsers do: window 15, context takeover
    ws.set_option(pmd);
  }
  // Incoming messages may be up to 64 MiB (64 << 20 bytes).
  ws.read_message_max(64 << 20);
  beast::get_lowest_layer(ws).async_connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(load.s.port)),
      [self](beast::error_code ec) {
        // A failure marks the member failed and counts one error; there is no retry, and send()
        // then drops anything queued for it.
        if (ec) {
          self->failed = true;
          ++self->load.errors;
          return;
        }
        beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
        self->ws.async_handshake("127.0.0.1", "/live?room=R" + std::to_string(self->room), [self](beast::error_code ec) {
          if (ec) {
            self->failed = true;
            ++self->load.errors;
            return;
          }
          // The read loop starts before the join is queued, so the "joined" answer that
          // connect_shard waits for is picked up.
          self->do_read();
          self->send(&self->load.joins[self->room]);
        });
      });
}

void Member::send(const std::string* text) {
  if (failed) return;
  out.push_back(text);
  if (!writing) do_write();
}

void Member::do_write() {
  writing = true;
  auto self = shared_from_this();
  ws.text(true);
  // The buffer refers to the front string, so the pop happens only after the write completes.
  ws.async_write(net::buffer(*out.front()), [self](beast::error_code ec, std::size_t) {
    self->writing = false;
    if (ec) {
      // Checking failed first means a member that fails in both its read and its write adds only
      // one error.
      if (!self->failed) ++self->load.errors;
      self->failed = true;
      return;
    }
    self->out.pop_front();
    if (!self->out.empty()) self->do_write();
  });
}

void Member::do_read() {
  auto self = shared_from_this();
  ws.async_read(in, [self](beast::error_code ec, std::size_t n) {
    if (ec) {
      if (!self->failed) ++self->load.errors;
      self->failed = true;
      return;
    }
    Load& L = self->load;
    std::string_view text(static_cast<const char*>(self->in.cdata().data()), n);
    // Checks run in a fixed order: the first "joined", then the first "peer", and anything else
    // counts as one of the peer's texts if the peer has an outstanding send time. A text that
    // arrives while the peer has none outstanding is not counted.
    if (!self->joined && text.starts_with(R"({"k":"joined")")) {
      self->joined = true;
      if (text.find("\"n\":2") != std::string_view::npos) ++L.peers;  // the second member
    } else if (!self->peered && text.starts_with(R"({"k":"peer")")) {
      self->peered = true;
    } else if (self->peer && !self->peer->sent_at.empty()) {
      auto now = Clock::now();
      auto t = self->peer->sent_at.front();
      self->peer->sent_at.pop_front();
      ++self->received;
      ++L.received;
      if (L.measuring && t >= L.measure_from)
        L.latencies_us.push_back(std::chrono::duration<float, std::micro>(now - t).count());
    }
    // Consuming the message leaves the buffer empty for the next read.
    self->in.consume(n);
    self->do_read();
  });
}

void tick(Load& L, Clock::time_point end) {
  auto now = Clock::now();
  auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / L.s.rate));
  for (auto& m : L.members) {
    if (m->failed || now < m->next_due) continue;
    m->next_due += period;
    if (m->next_due < now) m->next_due = now + period;  // fell behind: do not burst to catch up
    const std::string* text = &L.texts[m->cursor++ % L.texts.size()];
    // The time is taken when the text is queued, before any earlier write it waits behind has
    // finished.
    m->sent_at.push_back(Clock::now());
    ++L.sent;
    m->send(text);
  }
  if (now >= end) {
    L.ioc.stop();
    return;
  }
  L.timer.expires_after(std::chrono::milliseconds(1));
  // The handler captures L by reference, and the Load outlives the run. The error code is ignored.
  L.timer.async_wait([&L, end](beast::error_code) { tick(L, end); });
}

// Expects an object whose "messages" array has a string at index 1 of each entry. An unreadable
// file or a parse error gives an empty list, which main rejects.
std::vector<std::string> read_recording(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string json = ss.str();
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  std::vector<std::string> texts;
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("messages")) return texts;
  for (const auto& m : doc["messages"].GetArray()) texts.emplace_back(m[1].GetString(), m[1].GetStringLength());
  return texts;
}

// Connects this shard's rooms one after another: host first, the guest once the host's
// "joined" has arrived.
bool connect_shard(Load& L) {
  for (int r = L.first_room; r < L.first_room + L.room_count; ++r) {
    auto a = std::make_shared<Member>(L, r, 0), b = std::make_shared<Member>(L, r, 1);
    a->peer = b.get();
    b->peer = a.get();
    // Spreads starting points across the recording: with 200 texts, room 3's host starts at 291 %
    // 200 = 91 and its guest at (291 + 100) % 200 = 191.
    a->cursor = (static_cast<std::size_t>(r) * 97) % L.texts.size();
    b->cursor = (static_cast<std::size_t>(r) * 97 + L.texts.size() / 2) % L.texts.size();
    L.members.push_back(a);
    L.members.push_back(b);
  }
  // Each host runs alone until it has joined or failed, and then its guest is started without
  // waiting. The final loop waits until every room's guest has joined as the second member or an
  // error has been counted.
  for (std::size_t i = 0; i < L.members.size(); i += 2) {
    L.members[i]->start();
    while (!L.members[i]->joined && !L.members[i]->failed) L.ioc.run_one();
    L.members[i + 1]->start();
  }
  while (L.peers + L.errors < L.room_count) L.ioc.run_one();
  return L.errors == 0;
}

// Every member queues hold texts. The loop runs until received equals hold × members, meaning each
// member got all K texts from its peer, or until an error occurs.
void hold_shard(Load& L) {
  for (auto& m : L.members)
    for (int k = 0; k < L.s.hold; ++k) {
      m->sent_at.push_back(Clock::now());
      m->send(&L.texts[m->cursor++ % L.texts.size()]);
    }
  while (L.received < static_cast<std::uint64_t>(L.s.hold) * L.members.size() && L.errors == 0) L.ioc.run_one();
}

void stream_shard(Load& L, Clock::time_point start, int shard, int shards) {
  auto period = std::chrono::duration<double>(1.0 / L.s.rate);
  std::size_t all = L.members.size() * static_cast<std::size_t>(shards);
  for (std::size_t i = 0; i < L.members.size(); ++i) {
    // Spreads first due times evenly over one period across all members of all shards. With 2
    // shards of 4 members, all is 8, and member 2 of shard 1 gets phase (2·2+1)/8 = 5/8 of the
    // period.
    double phase = double(i * static_cast<std::size_t>(shards) + static_cast<std::size_t>(shard)) / double(all);
    L.members[i]->next_due = start + std::chrono::duration_cast<Clock::duration>(period * phase);
  }
  L.measuring = true;
  // The first second warms up and is left out of the latencies.
  L.measure_from = start + std::chrono::seconds(1);
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(L.s.seconds));
  std::this_thread::sleep_until(start);
  tick(L, end);
  L.ioc.run();
  // restart() is needed after stop() before the io_context can run again for the drain.
  L.ioc.restart();
  // Let what is in flight arrive (bounded).
  auto drain_end = Clock::now() + std::chrono::seconds(2);
  while (L.received < L.sent && Clock::now() < drain_end) L.ioc.run_for(std::chrono::milliseconds(10));
}

int main(int argc, char** argv) {
  Settings s;
  // Flags are read in pairs, so a trailing flag with no value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--port") s.port = std::stoi(v);
    else if (k == "--recording") s.recording = v;
    else if (k == "--rooms") s.rooms = std::stoi(v);
    else if (k == "--rate") s.rate = std::stod(v);
    else if (k == "--seconds") s.seconds = std::stod(v);
    else if (k == "--deflate") s.deflate = v == "on";
    else if (k == "--hold") s.hold = std::stoi(v);
    else if (k == "--threads") s.threads = std::max(1, std::stoi(v));
    else {
      std::cerr << "relay_load: unknown flag " << k << "\n";
      return 2;
    }
  }
  auto texts = read_recording(s.recording);
  if (texts.empty() || s.port == 0) {
    std::cerr << "relay_load: needs --port and a --recording with messages\n";
    return 2;
  }
  // Capping shards at the room count keeps every shard non-empty. Rooms split as rooms·k/shards:
  // 10 rooms over 3 shards start at 0, 3 and 6, with counts 3, 3 and 4.
  int shards = std::min(s.threads, s.rooms);
  std::vector<std::unique_ptr<Load>> loads;
  for (int k = 0; k < shards; ++k) {
    auto L = std::make_unique<Load>();
    L->s = s;
    L->texts = texts;
    L->first_room = s.rooms * k / shards;
    L->room_count = s.rooms * (k + 1) / shards - L->first_room;
    for (int r = 0; r < s.rooms; ++r) L->joins.push_back(L->join_text(r));
    loads.push_back(std::move(L));
  }
  // Runs fn on every shard, each in its own thread, and joins them all before returning, so the
  // captures by reference stay valid.
  auto each = [&](auto&& fn) {
    std::vector<std::thread> threads;
    for (int k = 0; k < shards; ++k) threads.emplace_back([&, k] { fn(*loads[static_cast<std::size_t>(k)], k); });
    for (auto& t : threads) t.join();
  };

  auto t_connect = Clock::now();
  each([](Load& L, int) { connect_shard(L); });
  double connect_s = std::chrono::duration<double>(Clock::now() - t_connect).count();
  int errors = 0;
  for (auto& L : loads) errors += L->errors;
  if (errors) {
    std::printf("{\"error\":\"%d connections failed\"}\n", errors);
    return 1;
  }

  if (s.hold >= 0) {
    each([](Load& L, int) { hold_shard(L); });
    std::printf("ready %d connections, %.1f s to connect\n", 2 * s.rooms, connect_s);
    std::fflush(stdout);
    std::string line;
    // Reading to end of input keeps every connection open until standard input closes.
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }

  // Stream; the first second warms up and is left out of the figures.
  auto start = Clock::now() + std::chrono::milliseconds(100);
  // Every shard gets the same start, 100 ms ahead, so their phases interleave.
  each([&](Load& L, int k) { stream_shard(L, start, k, shards); });

  std::vector<float> v;
  std::uint64_t sent = 0, received = 0;
  for (auto& L : loads) {
    v.insert(v.end(), L->latencies_us.begin(), L->latencies_us.end());
    sent += L->sent;
    received += L->received;
    errors += L->errors;
  }
  // Uses the nearest rank k = floor(p·n), capped at n−1. With 1000 samples, p = 0.99 gives index
  // 990. nth_element only reorders v, so later calls still select correctly. The result is in
  // milliseconds, or −1 when nothing was measured.
  auto pct = [&](double p) -> double {
    if (v.empty()) return -1;
    std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k] / 1000.0;
  };
  double p50 = pct(0.5), p99 = pct(0.99), max = v.empty() ? -1 : *std::max_element(v.begin(), v.end()) / 1000.0;
  // "threads" reports the number of shards actually used, which can be fewer than requested.
  std::printf(
      "{\"rooms\":%d,\"rate\":%g,\"seconds\":%g,\"deflate\":%s,\"threads\":%d,\"sent\":%llu,\"received\":%llu,"
      "\"errors\":%d,\"p50_ms\":%.3f,\"p99_ms\":%.3f,\"max_ms\":%.3f,\"connect_s\":%.2f}\n",
      s.rooms, s.rate, s.seconds, s.deflate ? "true" : "false", shards, static_cast<unsigned long long>(sent),
      static_cast<unsigned long long>(received), errors, p50, p99, max, connect_s);
  return 0;
}
