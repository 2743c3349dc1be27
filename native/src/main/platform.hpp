// What the host needs of the window system and the embedded web view. Each platform
// supplies one backend (GTK 3 with WebKitGTK on Linux, in native/src/gtk); main.cpp
// sees only this interface.
#pragma once

#include "asset_server.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalle {

struct WindowSettings {
  std::string title;
  int width = 0;       // inner size, logical pixels
  int height = 0;
  int min_width = 0;   // smallest inner size the window system allows
  int min_height = 0;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WebViewSettings {
  std::string scheme;                      // the custom protocol the page is served on
  std::string start_path;                  // where the web view starts, on that protocol's origin
  Rgba background{0, 0, 0, 255};
  bool audio_without_gesture = false;
  bool developer_tools = false;
  bool zoom_controls = false;
  std::vector<std::string> browser_arguments;  // for backends that start a browser process
  std::function<Response(const Request&)> on_request;
  // Both empty in normal mode: no start-up script and no page-to-host channel at all.
  std::optional<std::string> startup_script;
  std::function<void(std::string_view)> on_message;
};

enum class WindowEvent { close_requested, other };

// The handler's choice after each window event.
struct Next {
  bool exit = false;
  int status = 0;
  static Next wait() { return {}; }
  static Next exit_with(int s) { return {true, s}; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the window; an error text on failure.
  virtual std::optional<std::string> make_window(const WindowSettings& settings) = 0;

  // Fills the window with the web view and starts loading; an error text on failure.
  virtual std::optional<std::string> make_web_view(const WebViewSettings& settings) = 0;

  // Runs the event loop until the handler (or exit()) chooses to exit; returns that status.
  virtual int run(std::function<Next(WindowEvent)> on_event) = 0;

  // Leaves the event loop as soon as the current callback returns.
  virtual void exit(int status) = 0;
};

// The event loop of this platform; nullptr and an error text when the window system
// cannot be reached (no display, for example).
std::unique_ptr<Platform> make_platform(std::string& error);

}  // namespace korvalle
