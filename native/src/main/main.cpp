// Korvalle's desktop program: one window holding a web view that plays the game served
// from the asset tree linked into the program.
#include "asset_server.hpp"
#include "host_settings.hpp"
#include "platform.hpp"
#include "selftest.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace korvalle;

namespace {

// The window system could not give us a window: nothing to show, so say why and stop.
[[noreturn]] void window_failed(const std::string& why) {
  std::fprintf(stderr, "korvalle: the window could not be created: %s\n", why.c_str());
  std::exit(2);
}

#ifdef KORVALLE_BENCH
// Only in korvalle-bench, the developers' build for benchmarks (never packaged): the page
// script named by KORVALLE_BENCH_SCRIPT runs at the start of every document, and each text it
// posts through window.ipc.postMessage becomes one "BENCH ..." line on standard output.
constexpr std::string_view kBenchPrefix = "BENCH ";

void use_bench_script(WebViewSettings& view, const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || text.str().empty()) {
    std::fprintf(stderr, "Error: the bench script %s cannot be read\n", path);
    std::exit(1);
  }
  view.startup_script = text.str();
  view.on_message = [](std::string_view message) {
    std::string line(kBenchPrefix);
    for (char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
}
#endif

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
#ifdef KORVALLE_BENCH
  else if (const char* script = std::getenv("KORVALLE_BENCH_SCRIPT")) {
    use_bench_script(view, script);
  }
#endif
  if (auto e = platform->make_web_view(view)) {
    platform.reset();  // the window and the event loop go first
    std::fprintf(stderr, "Error: %s\n", e->c_str());
    return 1;
  }

  return platform->run([](WindowEvent ev) {
    return ev == WindowEvent::close_requested ? Next::exit_with(0) : Next::wait();
  });
}
