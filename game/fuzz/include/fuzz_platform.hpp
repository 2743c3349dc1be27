#pragma once
// A page that hears nothing and draws nothing, for fuzz targets.
#include <memory>
#include <optional>
#include <string_view>

#include "game/host.hpp"

struct SilentHost : Host {
  void banner(std::string_view, std::optional<std::string_view>) override {}
  void hud() override {}
  void voice(std::string_view, double, bool) override {}
  void send(std::string_view) override {}
  void sfx(std::string_view, double) override {}
  void over(int32_t) override {}
  std::shared_ptr<gfx::Image> image(std::string_view) override { return nullptr; }
};

struct HalfRandom : CosmeticRandom {
  double next() override { return 0.5; }
};
