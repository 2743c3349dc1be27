// The host's fixed settings: nothing is read from a file or the command line.
#pragma once

#include "platform.hpp"

namespace korvalle {

inline WindowSettings window_settings() { return {"Korvalle", 1280, 800, 800, 500}; }

inline WebViewSettings web_view_settings() {
  return WebViewSettings{
      .scheme = "korvalle",
      .start_path = "/",
      .background = {26, 6, 40, 255},  // the page's own #1a0628
      .audio_without_gesture = true,
      .developer_tools = false,
      .zoom_controls = false,
      .browser_arguments = {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                            "--autoplay-policy=no-user-gesture-required"},
      .on_request = {},
      .startup_script = {},
      .on_message = {},
  };
}

}  // namespace korvalle
