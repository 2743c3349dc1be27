#include "options.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

#include "proxy.hpp"

namespace relay {
namespace {

template <class T>
bool read_number(const std::string& s, T& out, T lo, T hi) {
  if constexpr (std::is_floating_point_v<T>) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = static_cast<T>(v);
    return true;
  } else {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  }
}

struct Setting {
  const char* flag;  // without "--"
  const char* help;
  std::function<bool(Options&, const std::string&)> set;
};

template <class T>
std::function<bool(Options&, const std::string&)> number(T Options::*field, T lo, T hi) {
  return [=](Options& o, const std::string& v) { return read_number(v, o.*field, lo, hi); };
}
std::function<bool(Options&, const std::string&)> text(std::string Options::*field) {
  return [=](Options& o, const std::string& v) {
    o.*field = v;
    return true;
  };
}
// A list of addresses and networks ("10.0.0.1, 2001:db8::/48"), checked when read.
std::function<bool(Options&, const std::string&)> addresses(std::string Options::*field) {
  return [=](Options& o, const std::string& v) {
    if (!AddressList::parse(v)) return false;
    o.*field = v;
    return true;
  };
}
std::function<bool(Options&, const std::string&)> boolean(bool Options::*field) {
  return [=](Options& o, const std::string& v) {
    if (v == "1" || v == "true" || v == "on" || v == "yes") o.*field = true;
    else if (v == "0" || v == "false" || v == "off" || v == "no") o.*field = false;
    else return false;
    return true;
  };
}

const std::vector<Setting>& settings() {
  using O = Options;
  static const std::vector<Setting> table = {
      {"address", "listen address (default 127.0.0.1)", text(&O::address)},
      {"port", "listen port (default 8080; 0 picks a free one)", number<std::uint16_t>(&O::port, 0, 65535)},
      {"static", "folder of the built page (default web/dist)", text(&O::static_dir)},
      {"downloads", "folder served under /download/ (default: none)", text(&O::download_dir)},
      {"cert", "TLS certificate chain (PEM); with --key serves https and wss", text(&O::cert)},
      {"key", "TLS private key (PEM)", text(&O::key)},
      {"quiet", "no connection log lines (true/false)", boolean(&O::quiet)},
      {"max-message", "largest message in bytes (default 1048576)",
       number<std::uint64_t>(&O::max_message, 64, std::uint64_t(64) << 20)},
      {"max-rate", "messages per second per connection (default 200)", number<double>(&O::max_rate, 1, 1e6)},
      {"max-per-address", "open connections per address (default 32)",
       number<std::uint32_t>(&O::max_per_address, 1, 1000000)},
      {"max-connections", "open connections in all (default 10000)",
       number<std::uint32_t>(&O::max_connections, 1, 10000000)},
      {"max-rooms", "rooms in all (default 5000)", number<std::uint32_t>(&O::max_rooms, 1, 10000000)},
      {"max-watchers", "watchers per room (default 32; 0: no watching)",
       number<std::uint32_t>(&O::max_watchers, 0, 100000)},
      {"grace", "seconds a dropped player's seat is held for its return (default 120)",
       number<std::uint32_t>(&O::grace, 1, 86400)},
      {"max-held-per-address",
       "seats held for dropped players from one address; a drop beyond it frees the seat (default 8)",
       number<std::uint32_t>(&O::max_held_per_address, 0, 1000000)},
      {"seat-secret-file",
       "file holding the secret (32 to 4096 bytes) the servers share to sign seat tickets (default: none)",
       text(&O::seat_secret_file)},
      {"idle", "seconds without a message before a connection is closed (default 360)",
       number<std::uint32_t>(&O::idle_seconds, 1, 86400)},
      {"send-queue", "bytes queued for one reader before it is dropped (default 4194304)",
       number<std::uint64_t>(&O::send_queue, 1024, std::uint64_t(1) << 32)},
      {"max-queued", "bytes queued for all readers; past it a reader that is behind is dropped (default 268435456)",
       number<std::uint64_t>(&O::max_queued, 1024, std::uint64_t(1) << 40)},
      {"write-timeout", "seconds a reader's socket may take nothing before it is dropped (default 30)",
       number<std::uint32_t>(&O::write_timeout, 1, 86400)},
      {"http-idle", "seconds to wait for an HTTP request, also between keep-alive requests (default 30)",
       number<std::uint32_t>(&O::http_idle, 1, 86400)},
      {"max-inflate-rate", "message bytes per second per connection after inflating (default 8388608)",
       number<std::uint64_t>(&O::max_inflate_rate, 1024, std::uint64_t(1) << 40)},
      {"max-joins", "joins a minute from one address (default 20)", number<double>(&O::max_joins, 1, 1e9)},
      {"origins", "more page origins allowed to open /live, comma-separated (default: none)", text(&O::origins)},
      {"proxy-from",
       "proxies (addresses or networks, comma-separated) whose PROXY protocol v2 header names the client; "
       "they must send it (default: none)",
       addresses(&O::proxy_from)},
      {"metrics-from", "who besides loopback may read /metrics (addresses or networks, comma-separated; default: none)",
       addresses(&O::metrics_from)},
      {"log-interval", "seconds between the log's summaries of refusals (default 10)",
       number<std::uint32_t>(&O::log_interval, 1, 86400)},
      {"deflate", "permessage-deflate on or off (default on)", boolean(&O::deflate)},
      {"deflate-window", "compressor window bits, 9 to 15 (default 12)", number<int>(&O::deflate_window, 9, 15)},
      {"deflate-memlevel", "compressor memory level, 1 to 9 (default 4)", number<int>(&O::deflate_memlevel, 1, 9)},
      {"deflate-level", "compression level, 1 (fast) to 9 (small) (default 6)", number<int>(&O::deflate_level, 1, 9)},
  };
  return table;
}

std::string env_name(const char* flag) {
  std::string name = "KORVALLE_";
  for (const char* p = flag; *p; ++p) name.push_back(*p == '-' ? '_' : static_cast<char>(std::toupper(*p)));
  return name;
}

const Setting* find(std::string_view flag) {
  for (const auto& s : settings())
    if (flag == s.flag) return &s;
  return nullptr;
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Options o;
  for (const auto& s : settings()) {
    std::string prefix = env_name(s.flag) + "=";
    for (const auto& e : env) {
      if (!e.starts_with(prefix)) continue;
      if (!s.set(o, e.substr(prefix.size()))) return OptionsError{"bad value in " + e};
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "-h" || a == "--help") return HelpRequested{};
    if (!a.starts_with("--")) return OptionsError{"unexpected argument " + a};
    std::string name = a.substr(2), value;
    auto eq = name.find('=');
    const Setting* s = nullptr;
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      s = find(name);
    } else {
      s = find(name);
      if (s && name == "quiet") value = "true";
      else if (i + 1 < args.size()) value = args[++i];
      else return OptionsError{"--" + name + " needs a value"};
    }
    if (!s) return OptionsError{"unknown flag --" + name};
    if (!s->set(o, value)) return OptionsError{"bad value for --" + name + ": " + value};
  }
  if (o.cert.empty() != o.key.empty()) return OptionsError{"--cert and --key go together"};
  return o;
}

std::string usage() {
  std::string u = "korvalle-server: the page over HTTP and the room relay on /live\n\nflags (or KORVALLE_* variables):\n";
  for (const auto& s : settings()) {
    u += "  --" + std::string(s.flag) + "\n      " + std::string(s.help) + "  [" + env_name(s.flag) + "]\n";
  }
  return u;
}

}  // namespace relay
