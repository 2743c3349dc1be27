#include "server.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/system/error_code.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "listener.hpp"
#include "shared.hpp"

namespace relay {
namespace {

namespace ssl = net::ssl;

// TLS 1.2 suites with forward secrecy and authenticated encryption; TLS 1.3 has only such.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Every --log-interval: one line per refusal reason with its count; forget quiet addresses.
void every_interval(std::shared_ptr<Shared> s) {
  s->every_interval.expires_after(std::chrono::seconds(s->opt.log_interval));
  s->every_interval.async_wait([s](boost::system::error_code ec) {
    if (ec || s->stopping) return;
    for (const auto& line : s->summary.take_lines()) s->log(line);
    s->joins.prune(RateLimit::Clock::now());
    every_interval(s);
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

Server::Server(net::io_context& ioc, Options options) {
  options.max_connections = connections_that_fit(options.max_connections);
  shared_ = std::make_shared<Shared>(ioc, std::move(options));
  Shared& s = *shared_;
  s.files.static_root = canonical_dir(s.opt.static_dir, "static");
  if (!s.opt.download_dir.empty()) s.files.download_root = canonical_dir(s.opt.download_dir, "download");
  if (!s.opt.cert.empty()) {
    s.tls.emplace(ssl::context::tls_server);
    s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(s.tls->native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(s.tls->native_handle(), kTls12Ciphers) != 1)
      throw std::runtime_error("the TLS library offers none of the cipher suites we accept");
    SSL_CTX_set_options(s.tls->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
    boost::system::error_code ec;
    s.tls->use_certificate_chain_file(s.opt.cert, ec);
    if (!ec) s.tls->use_private_key_file(s.opt.key, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot use the certificate or key: " + ec.message());
  }
  boost::system::error_code ec;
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
  accept_connections(shared_);
  every_interval(shared_);
}

void Server::stop() {
  Shared& s = *shared_;
  s.stopping = true;
  s.timers.stop();
  boost::system::error_code ignored;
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
