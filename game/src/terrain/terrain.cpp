/*
 * Builds and edits the seabed grid, one byte per world pixel with 1 for rock. Terrain::make zeroes
 * the grid, runs generate (seeded noise surface, gaps, towers, caves, platforms), replays the
 * saved strokes and then paints the whole picture. Revisions come from one counter shared by every
 * terrain and are bumped by edit_grid and stroke. surface_at scans a column for the first rock
 * with enough open rows above it.
 */
#include "terrain/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/rng.hpp"

namespace terrain {

namespace {

constexpr Theme kThemes[] = {
    {"reef", "rgba(20,80,120,0.25)", {120, 230, 110}},
    {"wreck", "rgba(30,60,50,0.3)", {210, 120, 60}},
    {"trench", "rgba(10,10,40,0.45)", {80, 220, 255}},
    {"vent", "rgba(60,15,10,0.35)", {255, 140, 40}},
    {"kelp", "rgba(20,60,25,0.25)", {170, 210, 70}},
    {"ice", "rgba(150,200,235,0.16)", {225, 248, 255}},
    {"atlantis", "rgba(10,60,70,0.28)", {255, 215, 120}},
    {"toxic", "rgba(30,40,10,0.35)", {150, 255, 90}},
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The grid is row-major: cell (x, y) is at y * W + x.
constexpr size_t kCells = size_t(W) * H;

// The noise lattices. A lookup past a table's end is undefined (NaN) on purpose: the
// cavern ceiling relies on it to stop at column 1900, and NaN fails every test.
constexpr int kLatticeW = 42;
// All three tables are filled from one seeded stream in the order a, b, g, and generate keeps
// drawing from that stream afterwards, so resizing a table shifts every later draw and changes
// every map.
struct NoiseTables {
  std::array<double, 14> a;
  std::array<double, 42> b;
  std::array<double, kLatticeW * kLatticeW> g;
};

// Smoothstep: 0 gives 0, 0.5 gives 0.5, 1 gives 1, with zero slope at both ends.
double smooth(double f) { return f * f * (3 - 2 * f); }

template <size_t N>
double noise1(const std::array<double, N>& t, double v) {
  double i = std::floor(v);
  // Both t[i] and t[i + 1] must exist: with N = 14, v = 12.7 reads t[12] and t[13], while v = 13.0
  // gives NaN.
  if (!(i >= 0 && i + 1 < double(N))) return kNaN;
  double s = smooth(v - i);
  double a = t[size_t(i)], b = t[size_t(i) + 1];
  return a + s * (b - a);
}

// One axis of the 2-D lattice: the cell and the smoothed fraction. Generation computes
// it once per column and once per row instead of once per cell.
struct Axis {
  double cell;
  double s;
};
Axis axis(double v) {
  double c = std::floor(v);
  return {c, smooth(v - c)};
}

// The column index is not wrapped into the lattice width: a column past 41 reads the
// next lattice row, as every build does.
double noise2(const NoiseTables& n, Axis u, Axis v) {
  double k = v.cell * kLatticeW + u.cell;
  // The four corners are k, k + 1, k + 42 and k + 43, so k + 43 must stay below the 1764 entries.
  if (!(k >= 0 && k + kLatticeW + 1 < double(n.g.size()))) return kNaN;
  size_t i = size_t(k);
  double c00 = n.g[i], c01 = n.g[i + 1], c10 = n.g[i + kLatticeW], c11 = n.g[i + kLatticeW + 1];
  double sx = u.s, sy = v.s;
  // Bilinear interpolation written out: sx = sy = 0 gives c00, and sx = sy = 1 gives c11.
  return c00 + sx * (c01 - c00) + sy * (c10 - c00) + sx * sy * (c00 - c01 - c10 + c11);
}

enum class Style { classic, islands, hills, caverns, towers, other };

Style style_of(std::string_view s) {
  // An empty style counts as classic. Unknown names become other: base 0.5, no gaps or towers, and
  // roughness and caves taken from cfg.
  if (s.empty() || s == "classic") return Style::classic;
  if (s == "islands") return Style::islands;
  if (s == "hills") return Style::hills;
  if (s == "caverns") return Style::caverns;
  if (s == "towers") return Style::towers;
  return Style::other;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

void generate(std::vector<uint8_t>& grid, uint32_t seed, const MapCfg& cfg) {
  uint32_t state = seed;
  auto draw = [&] { return util::mulberry32(state); };

  NoiseTables n;
  for (double& v : n.a) v = 2 * draw() - 1;
  for (double& v : n.b) v = 2 * draw() - 1;
  for (double& v : n.g) v = 2 * draw() - 1;

  const Style style = style_of(cfg.style);
  const bool classic = style == Style::classic;
  int gaps = 0;
  double gap_width = 0;
  if (classic) {
    gaps = 1 + int(std::floor(2 * draw()));
    gap_width = 90;
  } else if (style == Style::islands) {
    gaps = 3 + int(std::floor(2 * draw()));
    gap_width = 70;
  }
  // Classic ignores cfg.rough. For the other styles, rough 0.5 gives 0.5 * 1.3 + 0.35 = 1.0.
  const double amplitude = classic ? 1.0 : cfg.rough * 1.3 + 0.35;
  double cave_amplitude = cfg.caves * 1.6;
  if (classic) cave_amplitude = 0.85;
  if (style == Style::hills) cave_amplitude = cfg.caves * 0.5;
  double base = 0.5;
  if (style == Style::islands) base = 0.6;
  if (style == Style::hills) base = 0.52;
  if (style == Style::caverns) base = 0.62;
  if (style == Style::towers) base = 0.72;
  const bool caverns = style == Style::caverns;

  double gap_centre[4];
  for (int i = 0; i < gaps; ++i) gap_centre[i] = 500 + 1800 * draw();
  int towers = 0;
  double tower_x[6];
  if (style == Style::towers) {
    towers = 6;
    // Tower k is centred near 250 + 460k (250 up to 2550) and shifted by (draw - 0.5) * 160.
    for (int k = 0; k < towers; ++k) tower_x[k] = (250 + 460 * k) + (draw() - 0.5) * 160;
  }

  // Rows share their lattice coordinate across all columns.
  std::vector<Axis> rows(H);
  for (int y = 0; y < H; ++y) rows[y] = axis(double(y) / 110);

  for (int x = 0; x < W; ++x) {
    const double xd = x;
    // Larger y is deeper. With base 0.5 the surface starts near row 650. Gaps add up to 650 rows
    // (a dip), towers subtract up to 480 (a spike), and within 160 px of a side the surface sinks
    // 3 rows per px, for example +480 at x = 0.
    double surf = base * 1300 + amplitude * 230 * noise1(n.a, xd / 280) +
                  amplitude * 45 * noise1(n.b, xd / 75);
    for (int i = 0; i < gaps; ++i) {
      double q = (xd - gap_centre[i]) / gap_width;
      surf = surf + 650 * std::exp(-(q * q));
    }
    for (int i = 0; i < towers; ++i) {
      double q = (xd - tower_x[i]) / 45;
      surf = surf - 480 * std::exp(-(q * q));
    }
    double d = std::min(xd, W - xd);
    if (d < 160) surf = surf + 3 * (160 - d);

    // Rows above start stay 0 from the assign in make. Caverns scan from row 0 because their
    // ceiling rock lies above the surface.
    double start = caverns ? 0.0 : std::max(0.0, std::floor(surf - 220));
    if (!(start <= H - 1)) continue;
    const Axis u = axis(xd / 110);
    // Past column 1900 the ceiling reads beyond table A and stays NaN: no ceiling there.
    const double ceiling = caverns ? 140 + amplitude * 110 * noise1(n.a, xd / 190 + 3) : kNaN;
    uint8_t* cell = grid.data() + x;
    for (int y = int(start); y < H; ++y) {
      double cave = cave_amplitude * noise2(n, u, rows[y]);
      // With no cave noise, rock begins just below y = surf - 21, where (y - surf) / 140 + 0.15
      // reaches 0.
      bool rock = (y - surf) / 140 + cave + 0.15 > 0;
      // Ceiling rock fills where (ceiling - y) / 80 + 0.6 * cave > 0. A NaN ceiling fails this
      // test, so the cell stays open.
      if (caverns && !rock) rock = cave * 0.6 + (ceiling - y) / 80 > 0;
      cell[size_t(y) * W] = rock ? 1 : 0;
    }
  }

  // Classic always places 4 platforms; otherwise, for example, platforms 0.3 gives 3.6, which
  // rounds to 4.
  const double platforms = classic ? 4 : round_half_away(cfg.platforms * 12);
  for (double p = 0; p < platforms; ++p) {
    double cx = 300 + 2200 * draw();
    double cy = 250 + 300 * draw();
    double rx = 60 + 90 * draw();
    double ry = 14 + 14 * draw();
    // Each platform is a noisy ellipse whose squared radius varies as 1 ± 0.3 * noise. It only
    // adds rock over the finished columns, and cells outside the grid are dropped.
    for (double dy = -ry; dy < ry; dy = dy + 1) {
      for (double dx = -rx; dx < rx; dx = dx + 1) {
        double X = cx + dx, Y = cy + dy;
        double ex = dx / rx, ey = dy / ry;
        if (ex * ex + ey * ey < 1 + 0.3 * noise2(n, axis(X / 30), axis(Y / 30))) {
          double tx = std::trunc(X), ty = std::trunc(Y);
          if (tx >= 0 && tx < W && ty >= 0 && ty < H) grid[size_t(ty) * W + size_t(tx)] = 1;
        }
      }
    }
  }
}

}  // namespace

// Linear search for an exact name match; the first row is the fallback.
const Theme& theme_row(std::string_view name) {
  for (const Theme& t : kThemes)
    if (t.name == name) return t;
  return kThemes[0];
}

namespace {
// The last revision given to any terrain.
uint64_t last_revision = 0;
}  // namespace

std::vector<uint8_t>& Terrain::edit_grid() {
  // Every write to the grid from outside must go through here, so that revision() changes. The
  // counter is shared, so no two terrains get the same number.
  revision_ = ++last_revision;
  return grid_;
}

Terrain Terrain::make(uint32_t seed, std::string_view theme, std::shared_ptr<gfx::Image> texture,
                      const MapCfg& cfg, gfx::Graphics& graphics) {
  Terrain t;
  t.texture_ = std::move(texture);
  // Zeroing first means generate only has to write the cells it reaches.
  t.edit_grid().assign(kCells, 0);
  t.theme_ = &theme_row(theme);
  t.picture_ = graphics.make_surface(W, H);
  t.classic_ = style_of(cfg.style) == Style::classic;
  // generate writes grid_ directly. The strokes run before the full repaint so the picture matches
  // them.
  generate(t.grid_, seed, cfg);
  // Each stroke is x, y, radius, then an add flag read as true above 0.5.
  for (const auto& s : cfg.strokes) t.stroke(s[0], s[1], s[2], s[3] > 0.5);
  t.paint_region(0, 0, W, H);
  return t;
}

bool Terrain::solid(double x, double y) const { return solid_cell(grid_, x, y); }

std::optional<double> Terrain::surface_at(double x, double limit) const {
  // x is truncated below, so x = -0.5 reads column 0.
  if (!(limit > 30) || !(x > -1 && x < W)) return std::nullopt;
  const uint8_t* col = grid_.data() + int(x);
  auto rock = [&](int y) { return y >= 0 && y < H && col[size_t(y) * W] != 0; };
  // Open rows directly above the scanned row; rows above the map count as open, so a
  // column open from row 0 has all the headroom it needs.
  int open = 31;
  // open starts at 31, so rows above the map count as headroom. A column with no rock in rows 0 to
  // 29 arrives at row 30 with 61 open rows.
  for (int y = 0; y < 30; ++y) open = rock(y) ? 0 : open + 1;
  // Below the grid everything is open, so nothing past row 1299 can be ground.
  const double end = std::min(limit, double(H));
  for (int y = 30; y < end; ++y) {
    if (rock(y)) {
      // Returns the row just above the rock. For example, rock at 100 under open rows 69 to 99
      // gives 99.
      if (open >= 31) return double(y - 1);
      // Classic stops at the first rock that lacks headroom. Other styles reset the count and keep
      // looking below overhangs.
      if (classic_) return std::nullopt;
      open = 0;
    } else {
      ++open;
    }
  }
  return std::nullopt;
}

void Terrain::stroke(double x, double y, double r, bool add) {
  double y0 = std::floor(y - r), y1 = std::ceil(y + r);
  double x0 = std::floor(x - r), x1 = std::ceil(x + r);
  if (std::isnan(y0) || std::isnan(y1) || std::isnan(x0) || std::isnan(x1)) return;
  y0 = std::max(0.0, y0);
  x0 = std::max(0.0, x0);
  y1 = std::min(double(H - 1), y1);
  x1 = std::min(double(W - 1), x1);
  // A disc wholly off the grid returns without taking a new revision.
  if (y0 > y1 || x0 > x1) return;
  const double rr = r * r;
  const uint8_t v = add ? 1 : 0;
  // The revision changes once per stroke, even if no cell changes value.
  revision_ = ++last_revision;
  for (int cy = int(y0); cy <= int(y1); ++cy) {
    double ddy = cy - y;
    for (int cx = int(x0); cx <= int(x1); ++cx) {
      double ddx = cx - x;
      // The test uses integer cell coordinates: centre (10, 10) with r = 1 sets 5 cells.
      if (ddx * ddx + ddy * ddy <= rr) grid_[size_t(cy) * W + cx] = v;
    }
  }
}

}  // namespace terrain
