// korvalle-map: renders a battle map to a PNG so a person can look at it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "gfx/memory_picture.hpp"
#include "png_io.hpp"
#include "terrain/preview.hpp"
#include "terrain/terrain.hpp"
#include "util/rng.hpp"

namespace {

constexpr const char* kHelp =
    R"(usage: korvalle-map -o OUT.png [options]

Builds the battle terrain for a seed, a theme and a map configuration, paints it
the way the game does, draws the brine below the water line and writes a PNG.

options:
  -o, --out FILE      the PNG to write (required)
  --seed N            map seed, a number as in the match configuration (default 1)
  --theme NAME        reef, wreck, trench, vent, kelp, ice, atlantis or toxic
                      (default reef; an unknown name paints as reef)
  --map FILE          a map configuration as JSON, for example
                      {"style":"islands","rough":0.4,"caves":0.6,"platforms":0.5,
                       "water":0.2,"strokes":[[1400,600,40,1]]}
  --style NAME        classic (default), islands, hills, caverns or towers
  --rough X           surface roughness, 0 to 1
  --caves X           cave strength, 0 to 1
  --platforms X       floating platforms, 0 to 1 (12 at 1)
  --water X           water level, 0 (line at 1230) to 1 (line at 880)
  --texture FILE.png  terrain texture; without it the flat rock colour is used
  --scale N           shrink the picture N times (whole number, default 1)
  -h, --help          show this text

The flags --style, --rough, --caves, --platforms and --water override the
same keys of --map. Exit status 0 on success, 1 on bad input.
)";

// This returns exit status 1, so callers can write `return fail(...)` straight from main.
int fail(const std::string& message) {
  std::fprintf(stderr, "korvalle-map: %s\n", message.c_str());
  return 1;
}

// A value is accepted only when strtod consumes the whole text and the result is finite, so
// "1.5x", "" and "inf" are rejected and out is left unchanged. The copy gives strtod the
// terminating null that a string_view may lack.
bool parse_number(std::string_view text, double& out) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A file that opens reads as success unless the stream reports badbit, and an empty file gives an
// empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

struct Rgb {
  double r, g, b;
};

// This moves RGB linearly toward c by weight a and leaves alpha alone. For example, p=100, c=200
// and a=0.5 give 150.
void blend(uint8_t* p, Rgb c, double a) {
  p[0] = uint8_t(std::lround(p[0] + (c.r - p[0]) * a));
  p[1] = uint8_t(std::lround(p[1] + (c.g - p[1]) * a));
  p[2] = uint8_t(std::lround(p[2] + (c.b - p[2]) * a));
}

// Open sea behind the rock, the rock picture over it, then the brine below the water line.
std::vector<uint8_t> compose(const std::vector<uint8_t>& rock, double water_y) {
  // rock is read as W*H RGBA bytes in the same row-major layout as out.
  const int w = terrain::W, h = terrain::H;
  std::vector<uint8_t> out(size_t(w) * h * 4);
  const Rgb sea_top{40, 110, 150}, sea_bottom{10, 35, 70};
  const Rgb brine{70, 190, 150}, brine_edge{190, 255, 225};
  for (int y = 0; y < h; ++y) {
    // t runs from 0 on the top row to 1 on the bottom row, so the sea fades from sea_top to
    // sea_bottom.
    const double t = double(y) / (h - 1);
    const Rgb sea{sea_top.r + (sea_bottom.r - sea_top.r) * t, sea_top.g + (sea_bottom.g - sea_top.g) * t,
                  sea_top.b + (sea_bottom.b - sea_top.b) * t};
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 4;
      uint8_t* p = &out[i];
      p[0] = uint8_t(sea.r), p[1] = uint8_t(sea.g), p[2] = uint8_t(sea.b), p[3] = 255;
      // The rock's alpha is the blend weight, so transparent rock leaves the sea showing.
      blend(p, {double(rock[i]), double(rock[i + 1]), double(rock[i + 2])}, rock[i + 3] / 255.0);
      // Rows at or below the possibly fractional water_y get brine. The first three of those rows
      // get brine_edge at 0.8, which makes a bright edge, and later rows get 0.55. With water_y
      // 1230, rows 1230 to 1232 are edge and rows from 1233 down are plain brine.
      if (y >= water_y) blend(p, y < water_y + 3 ? brine_edge : brine, y < water_y + 3 ? 0.8 : 0.55);
    }
  }
  return out;
}

// This averages each n×n block per channel and drops the leftover w%n columns and h%n rows. Adding
// n*n/2 rounds to nearest: with n=2, the values 10, 11, 11 and 11 sum to 43, and (43+2)/4 gives
// 11. At n=64 the sum is at most 255*4096, which fits in unsigned.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& in, int w, int h, int n, int& ow, int& oh) {
  ow = w / n;
  oh = h / n;
  std::vector<uint8_t> out(size_t(ow) * oh * 4);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x)
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) sum += in[((size_t(y) * n + j) * w + size_t(x) * n + i) * 4 + c];
        out[(size_t(y) * ow + x) * 4 + c] = uint8_t((sum + n * n / 2) / (n * n));
      }
  return out;
}

}  // namespace

// Arguments are read as flag/value pairs. The map file is loaded and the flags override it, then
// the terrain is built, composed over the sea, optionally shrunk, and written.
int main(int argc, char** argv) {
  std::string out_path, map_path, texture_path, theme = "reef";
  double seed = 1, scale = 1;
  // set records whether a flag was given, so only flags that were given replace values from the
  // map file.
  struct Override {
    const char* flag;
    double value;
    bool set;
  } rough{"--rough", 0, false}, caves{"--caves", 0, false}, platforms{"--platforms", 0, false},
      water{"--water", 0, false};
  Override* numeric[] = {&rough, &caves, &platforms, &water};
  std::string style;
  bool style_set = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Every option except help takes a value, so a lone last argument fails here even when it is
    // unknown.
    if (i + 1 >= argc) return fail("unknown option or missing value: " + std::string(arg) + " (see --help)");
    const std::string_view val = argv[++i];
    bool known = true;
    if (arg == "-o" || arg == "--out") {
      out_path = val;
    } else if (arg == "--map") {
      map_path = val;
    } else if (arg == "--texture") {
      texture_path = val;
    } else if (arg == "--theme") {
      theme = val;
    } else if (arg == "--style") {
      style = val;
      style_set = true;
    } else if (arg == "--seed") {
      if (!parse_number(val, seed)) return fail("--seed wants a number, got \"" + std::string(val) + "\"");
    } else if (arg == "--scale") {
      // The floor comparison accepts only whole numbers, so 2.5 fails.
      if (!parse_number(val, scale) || scale < 1 || scale > 64 || scale != std::floor(scale))
        return fail("--scale wants a whole number from 1 to 64, got \"" + std::string(val) + "\"");
    } else {
      known = false;
      // known becomes true only if arg matches one of the four flags. A repeated flag keeps its
      // last value.
      for (Override* o : numeric) {
        if (arg != o->flag) continue;
        if (!parse_number(val, o->value))
          return fail(std::string(o->flag) + " wants a number, got \"" + std::string(val) + "\"");
        o->set = known = true;
      }
    }
    if (!known) return fail("unknown option " + std::string(arg) + " (see --help)");
  }
  if (out_path.empty()) return fail("no output file: give -o OUT.png (see --help)");

  MapCfg cfg;
  if (!map_path.empty()) {
    std::string text;
    if (!read_file(map_path, text)) return fail("cannot read map file " + map_path);
    auto read = config::read_map_cfg(text);
    if (!read.ok()) return fail(map_path + ": " + read.error());
    cfg = read.take();
  }
  // The map file is applied first and the flags after it, so the flags win.
  if (style_set) cfg.style = style;
  if (rough.set) cfg.rough = rough.value;
  if (caves.set) cfg.caves = caves.value;
  if (platforms.set) cfg.platforms = platforms.value;
  if (water.set) cfg.water = water.value;
  // The negated comparison also rejects NaN, because any comparison with NaN is false. Values up
  // to about 83.3 pass, since 83.3*12 is at most 1000, and negative values pass too.
  if (!(cfg.platforms * 12 <= 1000)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", cfg.platforms);
    return fail(std::string("platforms ") + text + " is far outside 0..1 (the editor gives at most 1)");
  }

  std::shared_ptr<gfx::Image> texture;
  if (!texture_path.empty()) {
    auto read = png_io::read_png(texture_path);
    if (!read.ok()) return fail("texture " + read.error());
    texture = std::make_shared<gfx::MemoryImage>(read.take());
  }

  gfx::MemoryGraphics graphics;
  auto t = terrain::Terrain::make(util::seed_from_number(seed), theme, texture, cfg, graphics);
  const double water_y = terrain::water_line(cfg.water);
  // The cast relies on terrain drawn through MemoryGraphics producing a MemorySurface, whose RGBA
  // bytes compose reads.
  auto& surface = static_cast<gfx::MemorySurface&>(t.picture());
  std::vector<uint8_t> pixels = compose(surface.rgba(), water_y);

  int w = terrain::W, h = terrain::H;
  // shrink sets w and h to W/scale and H/scale, rounded down.
  if (scale > 1) pixels = shrink(pixels, terrain::W, terrain::H, int(scale), w, h);
  // A filled optional holds the error text.
  if (auto err = png_io::write_png(out_path, w, h, pixels.data())) return fail("cannot write " + *err);
  // The summary goes to stdout, and errors go to stderr through fail.
  std::printf("%s: seed %u, theme %s, style \"%s\", water line %g, %dx%d\n", out_path.c_str(),
              util::seed_from_number(seed), std::string(t.theme().name).c_str(), cfg.style.c_str(), water_y,
              w, h);
  return 0;
}
