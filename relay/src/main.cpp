// korvalle-server: serves the built page and relays two-player rooms on /live.
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <iostream>
#include <variant>

#include "server.hpp"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc), env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  auto parsed = relay::parse_options(args, env);
  if (std::holds_alternative<relay::HelpRequested>(parsed)) {
    std::cout << relay::usage();
    return 0;
  }
  if (auto* err = std::get_if<relay::OptionsError>(&parsed)) {
    std::cerr << "korvalle-server: " << err->message << "\n" << relay::usage();
    return 2;
  }
  relay::Options opt = std::get<relay::Options>(parsed);
  ::signal(SIGPIPE, SIG_IGN);

  boost::asio::io_context ioc(1);
  try {
    relay::Server server(ioc, opt);
    server.start();
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
      server.stop();
      ioc.stop();
    });
    const char* scheme = opt.cert.empty() ? "http" : "https";
    std::cout << "korvalle-server: listening on " << scheme << "://" << opt.address << ":" << server.port()
              << "/ (page from " << opt.static_dir << ", rooms on /live)" << std::endl;
    ioc.run();
  } catch (const std::exception& e) {
    std::cerr << "korvalle-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
