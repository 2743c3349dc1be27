// The seabed: cell queries, brush strokes, painting rules and map generation.
//
// The native libm can differ from the WebAssembly one in the last bit of exp, so these
// tests check behaviour that holds whatever those last bits are; exact map hashes are
// pinned against the WebAssembly module.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gfx/memory_picture.hpp"
#include "terrain/preview.hpp"
#include "terrain/terrain.hpp"
#include "util/rng.hpp"

namespace {

using terrain::H;
using terrain::Terrain;
using terrain::W;
using Rgba = std::array<uint8_t, 4>;

gfx::MemoryGraphics graphics;

MapCfg map_cfg(std::string style, double rough = 0, double caves = 0, double platforms = 0) {
  MapCfg cfg;
  cfg.style = std::move(style);
  cfg.rough = rough;
  cfg.caves = caves;
  cfg.platforms = platforms;
  return cfg;
}

Terrain generate(const MapCfg& cfg, uint32_t seed = 1, std::string_view theme = "reef",
                 std::shared_ptr<gfx::Image> texture = nullptr) {
  return Terrain::make(seed, theme, std::move(texture), cfg, graphics);
}

// A terrain whose grid is then cleared, for hand-built fixtures.
Terrain blank(std::string style = "", std::shared_ptr<gfx::Image> texture = nullptr) {
  Terrain t = generate(map_cfg(std::move(style)), 1, "reef", std::move(texture));
  std::fill(t.edit_grid().begin(), t.edit_grid().end(), 0);
  return t;
}

void set_rows(Terrain& t, int x, int from, int to) {  // rows from..to inclusive
  for (int y = from; y <= to; ++y) t.edit_grid()[size_t(y) * W + x] = 1;
}

void fill_below(Terrain& t, int surface_row) {
  std::fill(t.edit_grid().begin() + size_t(surface_row) * W, t.edit_grid().end(), 1);
}

Rgba pixel(Terrain& t, int x, int y) {
  Rgba p;
  t.picture().get_pixels(x, y, 1, 1, p.data());
  return p;
}

std::vector<uint8_t> pixels(Terrain& t) {
  return static_cast<gfx::MemorySurface&>(t.picture()).rgba();
}

int first_rock_row(const Terrain& t, int x) {
  for (int y = 0; y < H; ++y)
    if (t.grid()[size_t(y) * W + x]) return y;
  return H;
}

size_t count_rock(const Terrain& t) {
  size_t n = 0;
  for (uint8_t c : t.grid()) n += c;
  return n;
}

// The generator's draw stream, advanced past the noise tables (1820 draws).
struct Draws {
  uint32_t state;
  explicit Draws(uint32_t seed) : state(seed) {
    for (int i = 0; i < 1820; ++i) next();
  }
  double next() { return util::mulberry32(state); }
};

const Rgba kBright = {138, 255, 126, 255};  // reef rim (120, 230, 110) x 1.15, clamped
const Rgba kRim = {114, 218, 104, 255};     // x 0.95: 218.5 and 104.5 round to even
// From the flat colour #8a6a5a = (138, 106, 90):
const Rgba kOutline = {62, 42, 45, 255};
const Rgba kInterior8 = {85, 70, 62, 255};
const Rgba kInterior9 = {87, 71, 63, 255};
const Rgba kInterior17 = {100, 82, 73, 255};
const Rgba kDeep = {102, 84, 74, 255};

// ---------------------------------------------------------------------------- solid

TEST(TerrainSolid, TruncatesTowardsZeroAndIsOpenOutsideTheMap) {
  Terrain t = blank();
  t.edit_grid()[10 * W + 0] = 1;
  t.edit_grid()[10 * W + 2799] = 1;
  t.edit_grid()[1299 * W + 10] = 1;
  t.edit_grid()[0] = 1;
  struct Case {
    double x, y;
    bool rock;
  } cases[] = {
      {0, 10, true},       {-0.5, 10, true},    {0.99, 10.99, true}, {-1, 10, false},
      {2799.9, 10, true},  {2800, 10, false},   {10, 1299.5, true},  {10, 1300, false},
      {-0.9, -0.9, true},  {0, -1, false},      {1, 10, false},      {NAN, 10, false},
      {10, NAN, false},    {1e300, 10, false},  {-1e300, 10, false}, {INFINITY, 1299, false},
  };
  for (const Case& c : cases) EXPECT_EQ(t.solid(c.x, c.y), c.rock) << c.x << ", " << c.y;
}

// ------------------------------------------------------------------------ surface_at

struct Column {
  std::vector<std::pair<int, int>> rock;  // inclusive row ranges
  double limit;
  std::optional<double> classic, other;
};

TEST(TerrainSurfaceAt, GroundSearchOnClassicAndOtherMaps) {
  const Column columns[] = {
      // plain floor: the answer is the last open row above it
      {{{100, 1299}}, 1000, 99, 99},
      // the limit is excluded from the search
      {{{100, 1299}}, 100, std::nullopt, std::nullopt},
      {{{100, 1299}}, 100.5, 99, 99},
      // a column of pure water has no ground
      {{}, 2000, std::nullopt, std::nullopt},
      // rock hanging from the top through row 30: classic stops, the others go on below
      {{{0, 40}, {100, 1299}}, 1000, std::nullopt, 99},
      // exactly 31 open rows above a floor is enough headroom ...
      {{{5, 9}, {41, 1299}}, 1000, 40, 40},
      // ... 30 is not; below it there is only more rock
      {{{5, 9}, {40, 1299}}, 1000, std::nullopt, std::nullopt},
      // the first floor with headroom wins, whatever lies below it
      {{{200, 210}, {230, 240}, {400, 1299}}, 1000, 199, 199},
      // low cave floors (14 and 19 open rows) are skipped on non-classic maps
      {{{0, 35}, {50, 60}, {80, 1299}}, 1000, std::nullopt, std::nullopt},
      {{{0, 35}, {50, 60}, {92, 1299}}, 1000, std::nullopt, 91},
      // ground in the last row; a limit past the map is fine
      {{{1299, 1299}}, 1e9, 1298, 1298},
      // the first candidate is row 30 itself when the rows above are open
      {{{30, 1299}}, 31, 29, 29},
  };
  for (const char* style : {"", "hills"}) {
    Terrain t = blank(style);
    int x = 0;
    for (const Column& c : columns) {
      x += 7;
      for (auto [from, to] : c.rock) set_rows(t, x, from, to);
      auto want = t.classic() ? c.classic : c.other;
      EXPECT_EQ(t.surface_at(x + 0.5, c.limit), want) << "style \"" << style << "\" column case " << x / 7;
    }
  }
}

TEST(TerrainSurfaceAt, NoGroundForSmallLimitsOrColumnsOutsideTheMap) {
  Terrain t = blank("islands");
  for (int x : {0, 1, 2798, 2799}) set_rows(t, x, 100, 1299);
  EXPECT_EQ(t.surface_at(0, 1000), 99.0);
  EXPECT_EQ(t.surface_at(-0.5, 1000), 99.0);  // truncates to column 0
  EXPECT_EQ(t.surface_at(2799.9, 1000), 99.0);
  EXPECT_EQ(t.surface_at(-1, 1000), std::nullopt);
  EXPECT_EQ(t.surface_at(2800, 1000), std::nullopt);
  EXPECT_EQ(t.surface_at(NAN, 1000), std::nullopt);
  EXPECT_EQ(t.surface_at(0, 30), std::nullopt);
  EXPECT_EQ(t.surface_at(0, -5), std::nullopt);
  EXPECT_EQ(t.surface_at(0, NAN), std::nullopt);
}

// --------------------------------------------------------------------------- strokes

TEST(TerrainStroke, RadiusZeroChangesExactlyOneCell) {
  Terrain t = blank();
  t.stroke(300, 400, 0, true);
  EXPECT_EQ(count_rock(t), 1u);
  EXPECT_TRUE(t.solid(300, 400));

  fill_below(t, 0);
  t.stroke(2799, 1299, 0, false);
  EXPECT_EQ(count_rock(t), size_t(W) * H - 1);
  EXPECT_FALSE(t.solid(2799, 1299));
}

TEST(TerrainStroke, OutsideTheMapOnlyTheCellsInsideChange) {
  Terrain t = blank();
  // Disc of radius 10 around (-5, 100): columns 0..5 hold 17 + 17 + 15 + 13 + 9 + 1 cells.
  t.stroke(-5, 100, 10, true);
  EXPECT_EQ(count_rock(t), 72u);
  for (int y = 0; y < H; ++y)
    for (int x = 6; x < W; ++x) ASSERT_FALSE(t.grid()[size_t(y) * W + x]);

  t.stroke(-50, 100, 10, true);   // box empty after clamping
  t.stroke(2805, 1305, 8, true);  // box holds a corner of cells, none within the disc
  t.stroke(500, 500, -3, true);   // negative radius: empty box
  t.stroke(NAN, 500, 3, true);
  EXPECT_EQ(count_rock(t), 72u);
}

TEST(TerrainStroke, DiscIncludesItsRimAndFractionalCentres) {
  Terrain t = blank();
  t.stroke(100, 100, 5, true);  // distance exactly 5 is inside
  EXPECT_TRUE(t.solid(105, 100));
  EXPECT_TRUE(t.solid(100, 95));
  EXPECT_FALSE(t.solid(104, 104));  // 32 > 25
  t.stroke(200.5, 200.5, 0.75, true);  // four cells at distance sqrt(0.5) < 0.75
  EXPECT_EQ(count_rock(t), 81u + 4u);
}

TEST(TerrainStroke, MapConfigurationStrokesApplyInOrderAfterGeneration) {
  MapCfg cfg = map_cfg("hills", 0.3, 0.7, 0.5);
  Terrain plain = generate(cfg, 9);
  cfg.strokes = {{700, 300, 20, 1}, {700, 300, 10, 0.5}, {1400, 900, 30, 0}, {20, 1250, 40, 0.51}};
  Terrain stroked = generate(cfg, 9);
  plain.stroke(700, 300, 20, true);
  plain.stroke(700, 300, 10, false);  // mode 0.5 is not above 0.5: erase
  plain.stroke(1400, 900, 30, false);
  plain.stroke(20, 1250, 40, true);
  EXPECT_EQ(stroked.grid(), plain.grid());
  EXPECT_FALSE(stroked.solid(700, 300));
  EXPECT_TRUE(stroked.solid(715, 300));
}

// -------------------------------------------------------------------------- painting

TEST(TerrainPaint, FlatSurfaceShowsBrightRimThenRimThenInteriorShades) {
  Terrain t = blank();
  fill_below(t, 100);
  t.paint_region(0, 0, W, H);
  const int x = 500;
  EXPECT_EQ(pixel(t, x, 99)[3], 0);
  EXPECT_EQ(pixel(t, x, 0)[3], 0);
  EXPECT_EQ(pixel(t, x, 100), kBright);
  EXPECT_EQ(pixel(t, x, 101), kBright);
  for (int y = 102; y <= 106; ++y) EXPECT_EQ(pixel(t, x, y), kRim) << y;
  EXPECT_EQ(pixel(t, x, 107), kInterior8);
  EXPECT_EQ(pixel(t, x, 108), kInterior9);
  EXPECT_EQ(pixel(t, x, 116), kInterior17);
  EXPECT_EQ(pixel(t, x, 117), kDeep);
  EXPECT_EQ(pixel(t, x, 1200), kDeep);
}

TEST(TerrainPaint, RimColourComesFromTheTheme) {
  Terrain t = generate(map_cfg(""), 1, "ice");
  std::fill(t.edit_grid().begin(), t.edit_grid().end(), 0);
  fill_below(t, 100);
  t.paint_region(0, 0, W, H);
  // (225, 248, 255) x 1.15 clamps to white; x 0.95 gives (213.75, 235.6, 242.25)
  EXPECT_EQ(pixel(t, 40, 100), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(t, 40, 105), (Rgba{214, 236, 242, 255}));
}

TEST(TerrainPaint, ThinSliverIsOutlinedBelowItsRim) {
  Terrain t = blank();
  set_rows(t, 500, 100, 199);
  t.paint_region(400, 50, 600, 300);
  EXPECT_EQ(pixel(t, 500, 100), kBright);
  EXPECT_EQ(pixel(t, 500, 106), kRim);
  for (int y = 107; y <= 199; ++y) ASSERT_EQ(pixel(t, 500, y), kOutline) << y;
  EXPECT_EQ(pixel(t, 500, 200)[3], 0);
  EXPECT_EQ(pixel(t, 499, 150)[3], 0);
}

TEST(TerrainPaint, OutlineFollowsOpenCellsTwoAwayInEachDirection) {
  Terrain t = blank();
  fill_below(t, 100);
  // A hole two cells wide and tall, deep inside the rock.
  for (int y = 500; y < 502; ++y)
    for (int x = 500; x < 502; ++x) t.edit_grid()[size_t(y) * W + x] = 0;
  t.paint_region(0, 0, W, H);
  EXPECT_EQ(pixel(t, 502, 500), kOutline);  // hole two to the left
  EXPECT_EQ(pixel(t, 503, 500), kOutline);
  EXPECT_EQ(pixel(t, 504, 500), kDeep);
  EXPECT_EQ(pixel(t, 498, 501), kOutline);  // hole two to the right
  EXPECT_EQ(pixel(t, 497, 501), kDeep);
  EXPECT_EQ(pixel(t, 500, 498), kOutline);  // hole two below
  EXPECT_EQ(pixel(t, 500, 497), kDeep);
  // Below a hole the rim starts again: depth counts from the last open cell.
  EXPECT_EQ(pixel(t, 500, 502), kBright);
  EXPECT_EQ(pixel(t, 500, 504), kRim);
  EXPECT_EQ(pixel(t, 500, 509), kInterior8);
}

TEST(TerrainPaint, SideNeighboursWrapIntoTheNextRowByIndex) {
  Terrain t = blank();
  fill_below(t, 100);
  for (int y = 100; y < H; ++y) t.edit_grid()[size_t(y) * W + 2799] = 0;
  t.paint_region(0, 0, W, H);
  // Column 1's left neighbour two cells away is column 2799 of the row above: open.
  EXPECT_EQ(pixel(t, 1, 300), kOutline);
  // Column 0's is column 2798 of the row above: rock.
  EXPECT_EQ(pixel(t, 0, 300), kDeep);
  EXPECT_EQ(pixel(t, 2797, 300), kOutline);
  EXPECT_EQ(pixel(t, 2796, 300), kDeep);
  // The very last cells have no right neighbour: past the grid counts as open.
  EXPECT_EQ(pixel(t, 2798, 1299), kOutline);
  EXPECT_EQ(pixel(t, 2796, 1299), kDeep);
}

TEST(TerrainPaint, LeadInMakesPartialRepaintsMatchFullOnes) {
  Terrain t = blank();
  for (int x = 0; x < W; ++x) set_rows(t, x, 100 + (x / 50) % 5, H - 1);
  t.paint_region(0, 0, W, H);
  const std::vector<uint8_t> full = pixels(t);
  // Starting 10 rows under the surface, and starting 30 rows deep.
  for (unsigned top : {110u, 130u, 95u}) {
    t.picture().fill_rect_color(0, 0, W, H, "#ff00ff");
    t.paint_region(10, top, 300, 160);
    std::vector<uint8_t> now = pixels(t);
    for (int y = int(top); y < 160; ++y)
      for (int x = 10; x < 300; ++x) {
        size_t i = (size_t(y) * W + x) * 4;
        ASSERT_TRUE(std::equal(&now[i], &now[i] + 4, &full[i])) << "top " << top << " at " << x << "," << y;
      }
    EXPECT_EQ(pixel(t, 9, 150), (Rgba{255, 0, 255, 255}));  // outside the rectangle: untouched
    EXPECT_EQ(pixel(t, 300, 150), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(pixel(t, 100, 160), (Rgba{255, 0, 255, 255}));
  }
  EXPECT_EQ(pixel(t, 20, 130), kDeep);
}

TEST(TerrainPaint, RockAtTheTopOfTheMapHasNoRim) {
  Terrain t = blank();
  fill_below(t, 0);
  t.paint_region(0, 0, W, 40);
  EXPECT_EQ(pixel(t, 300, 0), kDeep);
  EXPECT_EQ(pixel(t, 300, 5), kDeep);
}

TEST(TerrainPaint, EmptyRectangleChangesNothing) {
  Terrain t = blank();
  t.picture().fill_rect_color(0, 0, W, H, "#ff00ff");
  t.paint_region(100, 100, 100, 200);
  t.paint_region(100, 200, 300, 150);
  EXPECT_EQ(pixel(t, 100, 150), (Rgba{255, 0, 255, 255}));
  EXPECT_EQ(pixel(t, 200, 175), (Rgba{255, 0, 255, 255}));
}

TEST(TerrainPaint, FlatColourWithoutTextureTexturedOtherwise) {
  struct NoPattern : gfx::Image {  // a picture the surface cannot make a pattern of
    int width() const override { return 8; }
    int height() const override { return 8; }
  };
  auto orange = std::make_shared<gfx::MemoryImage>(1, 1, std::vector<uint8_t>{200, 100, 50, 255});
  struct Case {
    std::shared_ptr<gfx::Image> texture;
    Rgba outline;
  } cases[] = {
      {nullptr, kOutline},
      {std::make_shared<NoPattern>(), kOutline},
      {orange, {90, 40, 25, 255}},
  };
  for (const Case& c : cases) {
    Terrain t = blank("", c.texture);
    set_rows(t, 500, 100, 199);
    t.paint_region(0, 0, W, H);
    EXPECT_EQ(pixel(t, 500, 150), c.outline);
    EXPECT_EQ(pixel(t, 500, 100), kBright);  // the rim ignores the texture
    EXPECT_EQ(pixel(t, 10, 10)[3], 0);
  }
}

TEST(TerrainTheme, UnknownNamesGiveReef) {
  EXPECT_EQ(terrain::theme_row("nope").name, "reef");
  EXPECT_EQ(terrain::theme_row("").name, "reef");
  EXPECT_EQ(terrain::theme_row("vent").rim, (std::array<uint8_t, 3>{255, 140, 40}));
  EXPECT_EQ(terrain::theme_row("toxic").tint, "rgba(30,40,10,0.35)");
  EXPECT_EQ(generate(map_cfg(""), 1, "Atlantis").theme().name, "reef");
}

// ------------------------------------------------------------------------ generation

TEST(TerrainGenerate, SameSeedSameGridWhateverTheThemeOrTexture) {
  auto texture = std::make_shared<gfx::MemoryImage>(1, 1, std::vector<uint8_t>{9, 9, 9, 255});
  for (const char* style : {"", "islands", "caverns", "towers"}) {
    MapCfg cfg = map_cfg(style, 0.6, 0.4, 0.3);
    Terrain a = generate(cfg, 4242, "reef");
    Terrain b = generate(cfg, 4242, "toxic", texture);
    Terrain c = generate(cfg, 4243, "reef");
    EXPECT_EQ(a.grid(), b.grid()) << style;
    EXPECT_NE(a.grid(), c.grid()) << style;
    for (uint8_t v : a.grid()) ASSERT_LE(v, 1);
    EXPECT_NE(pixels(a), pixels(b));
  }
}

TEST(TerrainGenerate, EmptyStyleIsClassicAndIgnoresTheSliders) {
  Terrain plain = generate(map_cfg("classic"), 77);
  Terrain empty = generate(map_cfg("", 0.9, 0.8, 0.7), 77);
  Terrain slid = generate(map_cfg("classic", 1, 1, 1), 77);
  EXPECT_EQ(plain.grid(), empty.grid());
  EXPECT_EQ(plain.grid(), slid.grid());
  EXPECT_TRUE(empty.classic());
  EXPECT_FALSE(generate(map_cfg("Classic"), 77).classic());
  // An unknown style is not classic and does follow the sliders.
  EXPECT_NE(generate(map_cfg("mesa", 0, 0), 77).grid(), generate(map_cfg("mesa", 1, 1), 77).grid());
}

// With hills at rough 0 and caves 0 the ground starts below row 558 everywhere, so
// everything above it is platform rock.
TEST(TerrainGenerate, PlatformCountFollowsTheSliderRoundedHalfAway) {
  const uint32_t seed = 31337;
  Terrain none = generate(map_cfg("hills", 0, 0, 0), seed);
  for (size_t i = 0; i < size_t(559) * W; ++i) ASSERT_FALSE(none.grid()[i]) << "rock in open water at " << i;

  struct Case {
    double slider;
    int count;
  } cases[] = {{0.04, 0}, {0.125, 2}, {0.5, 6}, {1, 12}};
  for (const Case& c : cases) {
    Terrain some = generate(map_cfg("hills", 0, 0, c.slider), seed);
    Draws d(seed);
    struct Box {
      double cx, cy, rx, ry;
    };
    std::vector<Box> boxes;
    for (int p = 0; p < 12; ++p) {
      double cx = 300 + 2200 * d.next(), cy = 250 + 300 * d.next();
      double rx = 60 + 90 * d.next(), ry = 14 + 14 * d.next();
      boxes.push_back({cx, cy, rx, ry});
    }
    for (int p = 0; p < c.count; ++p)
      EXPECT_TRUE(some.solid(boxes[p].cx, boxes[p].cy)) << "platform " << p << " of " << c.count;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        size_t i = size_t(y) * W + x;
        if (some.grid()[i] == none.grid()[i]) continue;
        ASSERT_TRUE(some.grid()[i]) << "platforms only add rock";
        bool inside = false;
        for (int p = 0; p < c.count; ++p) {
          const Box& b = boxes[p];
          inside |= x >= b.cx - b.rx - 1 && x <= b.cx + b.rx && y >= b.cy - b.ry - 1 && y <= b.cy + b.ry;
        }
        ASSERT_TRUE(inside) << "slider " << c.slider << ": rock at " << x << "," << y << " outside every platform";
      }
  }
}

TEST(TerrainGenerate, ClassicHasFourPlatformsAfterItsGaps) {
  for (uint32_t seed : {1u, 2u, 3u, 99u}) {
    Terrain t = generate(map_cfg(""), seed);
    Draws d(seed);
    int gaps = 1 + int(std::floor(2 * d.next()));
    for (int g = 0; g < gaps; ++g) {
      double centre = 500 + 1800 * d.next();
      // The surface sinks about 650 rows at a gap; rock can rise at most 140 rows above it.
      for (int y = 600; y <= 880; ++y) ASSERT_FALSE(t.solid(centre, y)) << "seed " << seed << " gap " << centre;
    }
    for (int p = 0; p < 4; ++p) {
      double cx = 300 + 2200 * d.next(), cy = 250 + 300 * d.next();
      d.next(), d.next();
      EXPECT_TRUE(t.solid(cx, cy)) << "seed " << seed << " platform " << p;
    }
  }
}

TEST(TerrainGenerate, IslandsHaveThreeOrFourGaps) {
  for (uint32_t seed : {5u, 6u, 7u, 8u}) {
    Terrain t = generate(map_cfg("islands", 0, 0, 0), seed);
    Draws d(seed);
    int gaps = 3 + int(std::floor(2 * d.next()));
    for (int g = 0; g < gaps; ++g) {
      double centre = 500 + 1800 * d.next();
      // base 780 + at least 650 - 96 at the centre: no rock above the brine's bottom
      EXPECT_GT(first_rock_row(t, int(centre)), 1300 - 1) << "seed " << seed << " gap " << centre;
    }
  }
}

TEST(TerrainGenerate, TowersRiseAtTheirDrawnPlaces) {
  for (uint32_t seed : {11u, 12u}) {
    Terrain t = generate(map_cfg("towers", 0, 0, 0), seed);
    Draws d(seed);
    for (int k = 0; k < 6; ++k) {
      double x = (250 + 460 * k) + (d.next() - 0.5) * 160;
      EXPECT_LT(first_rock_row(t, int(x)), 560) << "tower " << k;
    }
    for (int k = 0; k < 5; ++k) EXPECT_GT(first_rock_row(t, 480 + 460 * k), 800) << "between towers " << k;
  }
}

TEST(TerrainGenerate, CavernCeilingStopsAtColumn1900) {
  Terrain low = generate(map_cfg("caverns", 0, 0, 0), 21);
  for (int x = 0; x < 1900; ++x) ASSERT_TRUE(low.solid(x, 0)) << x;
  for (const MapCfg& cfg : {map_cfg("caverns", 0, 0, 0), map_cfg("caverns", 0.5, 0.5, 0)}) {
    Terrain t = generate(cfg, 21);
    for (int x = 1900; x < W; ++x) ASSERT_GT(first_rock_row(t, x), 300) << x;
  }
  // Other styles have no ceiling at all.
  Terrain hills = generate(map_cfg("hills", 0, 0, 0), 21);
  for (int x = 0; x < W; ++x) ASSERT_FALSE(hills.solid(x, 0)) << x;
}

TEST(TerrainGenerate, EdgesFallAwayIntoTheBrine) {
  Terrain t = generate(map_cfg("hills", 0, 0, 0), 5);
  // Noise alone keeps the ground within rows 559..772; the edges sink up to 480 more.
  for (int x : {0, 1, 2798, 2799}) EXPECT_GT(first_rock_row(t, x), 1030) << x;
  for (int x = 400; x < 2400; x += 100) EXPECT_LT(first_rock_row(t, x), 800) << x;
}

TEST(TerrainGenerate, CavesOpenPocketsUnderTheSurface) {
  // Without cave noise a non-classic column is rock from its top to the bottom.
  Terrain solid_ground = generate(map_cfg("hills", 0.5, 0, 0), 8);
  Terrain caves = generate(map_cfg("islands", 0.5, 1, 0), 8);
  auto pockets = [](const Terrain& t) {
    int n = 0;
    for (int x = 0; x < W; ++x) {
      int top = first_rock_row(t, x);
      for (int y = top; y < H; ++y) n += !t.grid()[size_t(y) * W + x];
    }
    return n;
  };
  EXPECT_EQ(pockets(solid_ground), 0);
  EXPECT_GT(pockets(caves), 10000);
}

// --------------------------------------------------------------------------- preview

TEST(TerrainPreview, StrokesMatchTheSameStrokesInTheMapConfiguration) {
  const char* base = R"({"style":"islands","rough":0.4,"caves":0.6,"platforms":0.25,"water":0.2)";
  auto made = terrain::MapPreview::make(4242.9, "kelp", std::string(base) + "}", nullptr, graphics);
  ASSERT_TRUE(made.ok()) << made.error();
  terrain::MapPreview preview = made.take();
  EXPECT_EQ(preview.water_y(), 1160);
  const std::array<double, 4> strokes[] = {
      {1400, 600, 40, 1}, {1420, 610, 15, 0}, {-10, 700, 30, 1}, {2790, 1290, 25, 0}, {600.5, 300.25, 12.5, 1}};
  std::string with = std::string(base) + R"(,"strokes":[)";
  for (const auto& s : strokes) {
    preview.stroke(s[0], s[1], s[2], s[3] > 0.5);
    with.append(&s == &strokes[0] ? "[" : ",[");
    for (int i = 0; i < 4; ++i) with.append(std::to_string(s[i])).append(i < 3 ? "," : "]");
  }
  with += "]}";
  auto direct = terrain::MapPreview::make(4242, "kelp", with, nullptr, graphics);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(preview.terrain().grid(), direct.value().terrain().grid());
  EXPECT_TRUE(preview.terrain().solid(1400, 570));
  EXPECT_FALSE(preview.terrain().solid(1420, 610));
}

TEST(TerrainPreview, EraseOverOpenWaterStillRepaintsItsBox) {
  auto made = terrain::MapPreview::make(3, "reef", "{}", nullptr, graphics);
  ASSERT_TRUE(made.ok()) << made.error();
  terrain::MapPreview preview = made.take();
  Terrain& t = preview.terrain();
  const std::vector<uint8_t> grid = t.grid();
  ASSERT_FALSE(t.solid(100, 100));
  t.picture().fill_rect_color(0, 0, 400, 400, "#ff00ff");
  preview.stroke(100, 100, 10, false);
  EXPECT_EQ(t.grid(), grid);
  // The box runs from 100 - 10 - 4 to 100 + 10 + 5, the end excluded.
  EXPECT_EQ(pixel(t, 86, 86)[3], 0);
  EXPECT_EQ(pixel(t, 114, 114)[3], 0);
  EXPECT_EQ(pixel(t, 85, 100), (Rgba{255, 0, 255, 255}));
  EXPECT_EQ(pixel(t, 115, 100), (Rgba{255, 0, 255, 255}));
  EXPECT_EQ(pixel(t, 100, 115), (Rgba{255, 0, 255, 255}));
  // Near a corner the box is clamped to the map.
  preview.stroke(2, 3, 10, false);
  EXPECT_EQ(pixel(t, 0, 0)[3], 0);
  EXPECT_EQ(pixel(t, 17, 5), (Rgba{255, 0, 255, 255}));
}

TEST(TerrainPreview, RejectsTextThatIsNotAMapConfiguration) {
  for (const char* text : {"", "[]", "{} x", R"({"style":3})", R"({"strokes":[[1,2,3]]})", "{"}) {
    auto made = terrain::MapPreview::make(1, "reef", text, nullptr, graphics);
    EXPECT_FALSE(made.ok()) << text;
    if (!made.ok()) {
      EXPECT_FALSE(made.error().empty()) << text;
    }
  }
}

TEST(TerrainPreview, SeedConvertsLikeTheMatchSeed) {
  auto a = terrain::MapPreview::make(-5, "reef", "{}", nullptr, graphics);
  auto b = terrain::MapPreview::make(4294967296.0 + 7.5, "reef", "{}", nullptr, graphics);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().terrain().grid(), generate(MapCfg{}, 0).grid());
  EXPECT_EQ(b.value().terrain().grid(), generate(MapCfg{}, 7).grid());
}

TEST(TerrainPreview, WaterLineFollowsTheClampedSlider) {
  const std::pair<double, double> cases[] = {{-1, 1230}, {0, 1230}, {0.5, 1055}, {1, 880}, {3, 880}};
  for (auto [water, y] : cases) EXPECT_EQ(terrain::water_line(water), y) << water;
}

}  // namespace
