// korvalle-server: serves the built page and relays rooms of 2 to 4 players and their watchers on /live.
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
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
    // On a signal: say "going away" to members and close the rest, give members 1 s to answer,
    // close what is left, let the closed connections unwind (2 s in all), stop.
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    boost::asio::steady_timer unwind(ioc);
    int checks = 0;
    std::function<void()> wait_for_close = [&] {
      if (server.open_connections() == 0 || ++checks > 100) return ioc.stop();
      if (checks == 50) server.close_all();
      unwind.expires_after(std::chrono::milliseconds(20));
      unwind.async_wait([&](const boost::system::error_code&) { wait_for_close(); });
    };
    signals.async_wait([&](const boost::system::error_code&, int) {
      server.stop();
      wait_for_close();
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
