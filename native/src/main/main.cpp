// Korvalle's desktop program: one window holding a web view that plays the game served
// from the asset tree linked into the program.
#include "asset_server.hpp"
#include "host_settings.hpp"
#include "platform.hpp"
#include "selftest.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korvalle;

namespace {

// The window system could not give us a window: nothing to show, so say why and stop.
[[noreturn]] void window_failed(const std::string& why) {
  std::fprintf(stderr, "korvalle: the window could not be created: %s\n", why.c_str());
  std::exit(2);
}

}  // namespace

int main() {
  const bool selftest = selftest_requested(std::getenv("KORVALLE_SELFTEST"));

  std::string error;
  auto platform = make_platform(error);
  if (!platform) window_failed(error);

  if (auto e = platform->make_window(window_settings())) window_failed(*e);

  WebViewSettings view = web_view_settings();
  const AssetTree& tree = linked_tree();
  view.on_request = [&tree](const Request& r) { return serve(tree, r); };
  if (selftest) {
    view.startup_script = std::string(kSelftestScript);
    Platform* p = platform.get();
    bool reported = false;
    view.on_message = [p, reported](std::string_view message) mutable {
      if (reported) return;
      reported = true;
      std::string line(kSelftestPrefix);
      line.append(message).push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
      p->exit(0);
    };
  }
  if (auto e = platform->make_web_view(view)) {
    platform.reset();  // the window and the event loop go first
    std::fprintf(stderr, "Error: %s\n", e->c_str());
    return 1;
  }

  return platform->run([](WindowEvent ev) {
    return ev == WindowEvent::close_requested ? Next::exit_with(0) : Next::wait();
  });
}
