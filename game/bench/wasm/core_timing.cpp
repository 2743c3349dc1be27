// Terrain timings of the core compiled to WebAssembly, run in Node: the figures the
// browser sees, without the canvas. Prints medians; never fails on a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "gfx/memory_picture.hpp"
#include "terrain/preview.hpp"
#include "terrain/terrain.hpp"

namespace {

// Times each run of body on the steady clock in milliseconds, sorts the times and takes the middle
// one; with 9 runs that is index 4, the fifth fastest, so a few slow runs do not move the figure.
double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  gfx::MemoryGraphics graphics;
  const char* styles[] = {"classic", "islands", "hills", "caverns", "towers", "lagoon"};
  std::printf("wasm core, median of runs (ms)\n");
  for (const char* style : styles) {
    MapCfg cfg;
    cfg.style = style;
    cfg.rough = cfg.caves = cfg.platforms = 0.5;
    uint32_t seed = 1;
    // Made once before timing so that t exists for the paint loop and the lambda can assign over
    // it.
    auto t = terrain::Terrain::make(seed, "reef", nullptr, cfg, graphics);
    // The seed rises on every run, so each timed generation builds a different map.
    double make = median_ms(9, [&] { t = terrain::Terrain::make(seed++, "reef", nullptr, cfg, graphics); });
    double paint = median_ms(9, [&] { t.paint_region(0, 0, terrain::W, terrain::H); });
    // Generate-only is a difference of two medians taken from separate runs, hence only
    // approximate.
    std::printf("  %-8s generate+paint %7.2f   full paint %7.2f   generate only ~%7.2f\n", style, make, paint,
                make - paint);
  }
  auto preview = terrain::MapPreview::make(7, "reef", "{\"style\":\"hills\"}", nullptr, graphics);
  if (!preview.ok()) return 1;
  double x = 300;
  // Each stroke moves 7 px right, so it never repeats on the hole the last one made; the median of
  // 201 runs is index 100.
  double stroke = median_ms(201, [&] {
    preview.value().stroke(x, 600, 30, true);
    x += 7;
  });
  std::printf("  stroke r=30 (grid + repaint) %.3f\n", stroke);
  return 0;
}
