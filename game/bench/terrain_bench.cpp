// Map generation, full paint and stroke repaint on the full 2800 x 1300 map.
#include <benchmark/benchmark.h>

#include "gfx/memory_picture.hpp"
#include "terrain/preview.hpp"
#include "terrain/terrain.hpp"

namespace {

const char* const kStyles[] = {"classic", "islands", "hills", "caverns", "towers", "plain"};

// Make generates and then paints the whole map; the paint benchmark below gives the
// share of painting.
void BM_TerrainMake(benchmark::State& state) {
  gfx::MemoryGraphics graphics;
  MapCfg cfg;
  cfg.style = kStyles[state.range(0)];
  cfg.rough = 0.5;
  cfg.caves = 0.5;
  cfg.platforms = 0.5;
  uint32_t seed = 1234;
  for (auto _ : state) {
    auto t = terrain::Terrain::make(seed++, "reef", nullptr, cfg, graphics);
    benchmark::DoNotOptimize(t.grid().data());
  }
  state.SetLabel(cfg.style);
}
BENCHMARK(BM_TerrainMake)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_TerrainPaintFull(benchmark::State& state) {
  gfx::MemoryGraphics graphics;
  MapCfg cfg;
  cfg.style = "islands";
  cfg.rough = 0.5;
  cfg.caves = 0.5;
  auto t = terrain::Terrain::make(77, "reef", nullptr, cfg, graphics);
  for (auto _ : state) t.paint_region(0, 0, terrain::W, terrain::H);
}
BENCHMARK(BM_TerrainPaintFull)->Unit(benchmark::kMillisecond);

// A texture pattern instead of the flat colour costs more in the in-memory surface.
void BM_TerrainPaintFullTextured(benchmark::State& state) {
  gfx::MemoryGraphics graphics;
  std::vector<uint8_t> rgba(64 * 64 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37);
  auto texture = std::make_shared<gfx::MemoryImage>(64, 64, std::move(rgba));
  MapCfg cfg;
  auto t = terrain::Terrain::make(77, "reef", texture, cfg, graphics);
  for (auto _ : state) t.paint_region(0, 0, terrain::W, terrain::H);
}
BENCHMARK(BM_TerrainPaintFullTextured)->Unit(benchmark::kMillisecond);

// One editor brush stroke of radius 30: grid change and repaint of its box with margins.
void BM_TerrainStrokeRepaint(benchmark::State& state) {
  gfx::MemoryGraphics graphics;
  auto made = terrain::MapPreview::make(77, "reef", "{}", nullptr, graphics);
  if (!made.ok()) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  auto preview = made.take();
  bool add = true;
  for (auto _ : state) {
    preview.stroke(1400, 700, 30, add);
    add = !add;
  }
}
BENCHMARK(BM_TerrainStrokeRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
