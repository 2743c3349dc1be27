/*
 * Tests the renderer and camera by drawing frames into a recording command list and comparing its
 * described drawing calls with expected lines. A Scene fixture builds a match through Game::create
 * from four parts. A picture host serves plain coloured rectangles and logs each request. A
 * graphics back end makes surfaces that count pixel read-backs. The other two are a fixed random
 * source and a screen of fixed size whose text measure is seven pixels per character. Each test
 * adjusts the match, then calls frame(), which begins a frame, renders the scene and returns the
 * description, or calls one render, camera or tick function directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "fixtures.hpp"
#include "gfx/command_list.hpp"
#include "gfx/memory_picture.hpp"
#include "render/parts.hpp"
#include "render/scene.hpp"
#include "render/sheet.hpp"

namespace {

// A page whose pictures are plain coloured rectangles of chosen sizes; it notes every request.
struct PictureHost : RecordingHost {
  // The transparent std::less<> lets find take the string_view key from image() without building a
  // std::string.
  std::map<std::string, std::shared_ptr<gfx::Image>, std::less<>> pictures;
  // Every requested key is logged, misses included, so a test can check that a backdrop was looked
  // up even when no picture exists for it.
  std::vector<std::string> asked;
  // Adding a name that is already present replaces its picture, which the backdrop test relies on
  // to swap sizes between two frames.
  void add(const std::string& name, int w, int h, std::array<uint8_t, 4> rgba = {200, 40, 90, 255}) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Writes the four RGBA bytes into each pixel in turn, so the whole picture is one colour.
    for (size_t i = 0; i < px.size(); i += 4) std::copy(rgba.begin(), rgba.end(), px.begin() + long(i));
    pictures[name] = std::make_shared<gfx::MemoryImage>(w, h, std::move(px));
  }
  // Unknown keys give nullptr, which lets tests run the paths where a picture is absent, such as a
  // missing backdrop or unit sheet.
  std::shared_ptr<gfx::Image> image(std::string_view key) override {
    asked.emplace_back(key);
    auto it = pictures.find(key);
    return it == pictures.end() ? nullptr : it->second;
  }
};

// Surfaces that count how often their pixels are read back.
struct CountingGraphics : gfx::Graphics {
  // One counter is shared by every surface this object makes; each Counted holds a reference to
  // it, so the graphics object must outlive its surfaces.
  int reads = 0;
  struct Counted : gfx::MemorySurface {
    Counted(int w, int h, int& reads) : MemorySurface(w, h), reads_(reads) {}
    // Counts calls, not pixels: one read of any rectangle adds one.
    void get_pixels(int x, int y, int w, int h, uint8_t* out) override {
      ++reads_;
      MemorySurface::get_pixels(x, y, w, h, out);
    }
    int& reads_;
  };
  std::unique_ptr<gfx::Surface> make_surface(int w, int h) override { return std::make_unique<Counted>(w, h, reads); }
};

// Members are destroyed in reverse order, so g and scene, which may hold surfaces and pictures, go
// before graphics and host. Platform is given the addresses of host, graphics, random and screen.
struct Scene {
  PictureHost host;
  CountingGraphics graphics;
  FixedRandom random;
  gfx::CommandList screen;
  std::unique_ptr<Game> g;
  render::Scene scene;

  // With 7 pixels per character whatever the font, label widths are predictable: "-7" measures 14.
  explicit Scene(const std::string& config = versus_config(), double w = 1050, double h = 700) {
    screen.set_size(w, h);
    screen.set_measure([](std::string_view, std::string_view text) { return 7.0 * double(text.size()); });
    // The manifest gives squid_idle four frames of 126 × 160; no other sheet has an entry.
    auto made = Game::create(config, "{\"squid_idle\":{\"frames\":4,\"w\":126,\"h\":160}}",
                             Platform{&host, &graphics, &random, &screen});
    EXPECT_TRUE(made.ok()) << made.error();
    g = made.take();
    g->brain = std::make_unique<ai::Computer>();
    // Keeping every unit grounded means no unit counts as a faller unless a test makes it one,
    // which the camera follow test relies on.
    for (Unit& u : g->units) u.ground = true;  // standing where they spawned
  }
  // begin_frame clears the previous frame's commands, so the description holds only this frame.
  std::vector<std::string> frame() {
    screen.begin_frame();
    scene.render(*g);
    return screen.describe();
  }
  // Sets state, active unit and current team together. The charge dots, crosshair and turn arrow
  // are drawn only from this state.
  void turn_of(size_t unit) {
    g->state = State::Turn;
    g->active_id = g->units[unit].id;
    g->cur = g->units[unit].team;
  }
};

size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}
// Counts lines that start with prefix, for markers whose tail varies, such as the hue of a charge
// dot.
size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return size_t(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(prefix); }));
}
// Index of the first line at or after `from` starting with `prefix`, or the end.
size_t find_from(const std::vector<std::string>& lines, size_t from, const std::string& prefix) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].starts_with(prefix)) return i;
  return lines.size();
}

}  // namespace

// Builds a frame that has something in every layer: a backdrop, both unit sheets, a mine picture,
// a particle and a veil.
TEST(RenderFrame, LayersComeInTheirOrder) {
  Scene s;
  s.host.add("bg_reef", 400, 200);
  s.host.add("squid_idle", 504, 160);
  s.host.add("lobster_idle", 592, 160);
  s.host.add("w_mine", 20, 20);
  s.turn_of(0);
  // The veil's alpha follows blind / 90, so 45 gives the 0.5 in the veil marker.
  s.g->view.blind = 45;
  Particle p;
  p.kind = ParticleKind::Spark;
  p.life = p.max_life = 10;
  p.size = 3;
  // A colour used by nothing else makes the particle layer's fillStyle easy to find.
  p.color = "#abcdef";
  s.g->view.particles.push_back(p);
  auto lines = s.frame();
  // Each marker must come after the one before it.
  const std::vector<std::string> order = {
      "drawImage image:400x200",                 // 1 backdrop
      "fillStyle rgba(",                         // 2 tint
      "composite lighter",                       // 3 light rays
      "translate 525 350",                       // 4 camera (no shake)
      "fillStyle rgba(200,240,255,0.35)",        // 5 motes
      "linear 0 1222 0 1500 0:rgba(255,120,40,0.55)",  // 6 back brine
      "drawImage surface:2800x1300 0 0 2800 1300",      // 7 terrain
      "drawImage image:20x20",                   // 8 entities (mines)
      "drawImagePart surface:504x160",           // 9 units
      "fillStyle #abcdef",                       // 11 particles
      "globalAlpha 1",
      "linear 0 1230 0 1500 0:rgba(255,150,60,0.85)",  // 12 front brine
      "strokeStyle #ff5fb0",                     // 13 aiming aids (torpedo crosshair)
      "font bold 12px \"Lilita One\", sans-serif",  // 14 labels
      "restore",                                 // 15 camera ends
      "fillStyle rgba(12,0,22,0.5)",             // 16 veil
  };
  // Each search starts just past the previous match, so a marker that only appears before an
  // earlier one is reported as missing.
  size_t at = 0;
  for (const std::string& marker : order) {
    size_t found = find_from(lines, at, marker);
    ASSERT_LT(found, lines.size()) << "missing, or out of order: " << marker;
    at = found + 1;
  }
  // The frame ends with the veil's fill.
  EXPECT_EQ(lines.back().substr(0, 4), "fill");
}

TEST(RenderFrame, MissingBackdropFillsDarkBlueUnderTheTint) {
  // Replaces the six characters "reef" with its quotes, so the backdrop key becomes bg_nowhere,
  // which the host cannot supply.
  Scene s(versus_config().replace(versus_config().find("\"reef\""), 6, "\"nowhere\""));
  auto lines = s.frame();
  ASSERT_GE(lines.size(), 4u);
  // With no backdrop picture, the first two commands paint the whole 1050 × 700 screen dark blue,
  // and the theme's tint is set straight after them.
  EXPECT_EQ(lines[0], "fillStyle #0a2a4a");
  EXPECT_EQ(lines[1], "fillRect 0 0 1050 700");
  EXPECT_EQ(lines[2], "fillStyle " + std::string(terrain::theme_row("reef").tint));
  EXPECT_EQ(count_of(s.host.asked, "bg_nowhere"), 1u);
}

TEST(RenderFrame, BackdropSlidesAgainstTheCamera) {
  Scene s;
  // Scaled to 840 tall, the 2000 × 700 picture keeps its proportions: 2000 × 840 / 700 = 2400
  // wide.
  s.host.add("bg_reef", 2000, 700);  // 1.2 screens tall: 840, and 2400 wide
  s.g->view.cam_x = 1400;
  s.g->view.cam_y = 650;
  auto lines = s.frame();
  // dx = -0.5 × (2400 − 1050), dy = -0.5 × (840 − 700)
  EXPECT_EQ(lines[0], "drawImage image:2000x700 -675 -70 2400 840");
  // Scaled to 840 tall this picture would be 480 wide, less than the 1050 screen, so it is drawn
  // at x 0 across the full width while dy stays −70.
  s.host.add("bg_reef", 400, 700);  // narrower than the screen: stretched across
  lines = s.frame();
  EXPECT_EQ(lines[0], "drawImage image:400x700 0 -70 1050 840");
}

// Screen size, zoom and starting camera, then the camera expected once camera_step has clamped it.
struct CameraCase {
  const char* what;
  double w, h, zoom, cam_x, cam_y, want_x, want_y;
};

TEST(RenderCamera, ClampsKeepTheViewInsideTheWorldWithSkyAbove) {
  // Scale is zoom × min(h / 700, w / 1050). At zoom 2 the half view is 1050 / 2 / 2 = 262.5 wide,
  // so x clamps to 2800 − 262.5. A half height of 350 lets the view's top reach 200 above the
  // world, giving a lowest cam_y of 150; the bottom clamps at 1300 − 350 = 950. A view wider than
  // the 2800 world is centred at 1400.
  const CameraCase cases[] = {
      {"wider than the world", 6000, 700, 1, 300, 700, 1400, 700},
      {"taller than the world", 1050, 3000, 0.5, 1000, 200, 1050, 650},
      {"sky margin at the top", 1050, 700, 1, 1400, -500, 1400, 150},
      {"bottom edge", 1050, 700, 1, 1400, 5000, 1400, 950},
      {"left edge", 1050, 700, 1, -50, 600, 525, 600},
      {"zoomed in, right edge", 1050, 700, 2, 2790, 600, 2800 - 262.5, 600},
  };
  for (const auto& c : cases) {
    Scene s(versus_config(), c.w, c.h);
    s.g->state = State::Place;  // no follow: only the clamp acts
    s.g->view.user_zoom = c.zoom;
    s.g->view.cam_x = c.cam_x;
    s.g->view.cam_y = c.cam_y;
    s.g->camera_step();
    // The scale is recomputed from screen size and user zoom on every step.
    EXPECT_DOUBLE_EQ(s.g->view.scale, c.zoom * std::min(c.h / 700, c.w / 1050)) << c.what;
    EXPECT_DOUBLE_EQ(s.g->view.cam_x, c.want_x) << c.what;
    EXPECT_DOUBLE_EQ(s.g->view.cam_y, c.want_y) << c.what;
  }
}

TEST(RenderCamera, FollowsTheLatestProjectileThenFallersThenTheActiveUnit) {
  Scene s;
  s.turn_of(0);
  Unit& active = s.g->units[0];
  s.g->ents.clear();
  // Each step starts again from (1400, 600) and must move 7 percent of the way towards the
  // expected target.
  auto step_towards = [&](double tx, double ty) {
    s.g->view.cam_x = 1400;
    s.g->view.cam_y = 600;
    s.g->camera_step();
    EXPECT_DOUBLE_EQ(s.g->view.cam_x, 1400 + (tx - 1400) * 0.07);
    EXPECT_DOUBLE_EQ(s.g->view.cam_y, 600 + (ty - 600) * 0.07);
  };
  // The active unit is followed at a point 60 above its drawn position.
  step_towards(active.rx, active.ry - 60);
  Unit& faller = s.g->units[1];
  faller.ground = false;
  faller.vx = 1.2;
  faller.vy = 1.0;  // 1.56 a tick: fast enough
  // A moving unit off the ground outranks the active unit.
  step_towards(faller.rx, faller.ry);
  s.g->add_ent(EntKind::Torpedo, 1000, 500, 0, 0);
  s.g->add_ent(EntKind::Grave, 1200, 500, 0, 0);
  s.g->add_ent(EntKind::Urchin, 1500, 700, 0, 0);
  s.g->add_ent(EntKind::CrateHealth, 1600, 500, 0, 0);
  // Of the four entities only the torpedo and the urchin are shots; the urchin, added last, wins
  // over the earlier torpedo and over the faller.
  step_towards(1500, 700);
  // Over: only shots and fallers lead the camera.
  s.g->ents.clear();
  faller.vx = faller.vy = 0;
  // Once the match is over, with no shots or fallers the camera does not move, even though a unit
  // was active.
  s.g->state = State::Over;
  s.g->view.cam_x = 1400;
  s.g->view.cam_y = 600;
  s.g->camera_step();
  EXPECT_DOUBLE_EQ(s.g->view.cam_x, 1400);
  EXPECT_DOUBLE_EQ(s.g->view.cam_y, 600);
}

TEST(RenderCamera, HoldsStillAfterAPanThenGlidesBack) {
  Scene s;
  s.turn_of(0);
  // While cam_hold is positive, each step only counts it down and the camera stays put.
  s.g->view.cam_hold = 2;
  s.g->view.cam_x = 1000;
  s.g->view.cam_y = 600;
  s.g->camera_step();
  s.g->camera_step();
  EXPECT_EQ(s.g->view.cam_hold, 0);
  EXPECT_DOUBLE_EQ(s.g->view.cam_x, 1000);
  s.g->camera_step();
  // After the hold, the glide resumes at 7 percent towards the active unit.
  EXPECT_DOUBLE_EQ(s.g->view.cam_x, 1000 + (s.g->units[0].rx - 1000) * 0.07);
}

TEST(RenderCamera, ShakeDecaysEveryTick) {
  Scene s;
  s.g->view.shake = 10;
  s.g->tick();
  // One tick multiplies shake by 0.88.
  EXPECT_DOUBLE_EQ(s.g->view.shake, 8.8);
}

TEST(RenderMotes, RiseSwayAndStartAgainAtTheBrine) {
  Scene s;
  // With every random draw at 0.25, a restarted mote lands at 0.25 × 2800 = 700.
  s.random.value = 0.25;
  Particle& m = s.g->view.motes[0];
  m.x = 100;
  m.y = 400;
  m.vy = -0.5;
  Particle& top = s.g->view.motes[1];
  top.x = 100;
  top.y = 0.2;
  top.vy = -0.5;
  // m rises by its vy and sways by 0.2 × sin(y / 40) at its new height; top rises past the top of
  // the world and starts again 5 above the water line.
  s.g->mote_drift();
  EXPECT_DOUBLE_EQ(m.y, 399.5);
  EXPECT_DOUBLE_EQ(m.x, 100 + 0.2 * std::sin(399.5 / 40));
  EXPECT_DOUBLE_EQ(top.y, s.g->water_y - 5);
  EXPECT_DOUBLE_EQ(top.x, 700);
}

TEST(RenderAids, ChargeDotsFollowThePower) {
  // The cases match power × 14 rounded up: 0.51 × 14 = 7.14 gives 8 dots.
  const std::pair<double, size_t> cases[] = {{0, 0}, {0.5, 7}, {0.51, 8}, {1.0, 14}};
  for (auto [power, dots] : cases) {
    Scene s;
    s.turn_of(0);
    s.g->power = power;
    auto lines = s.frame();
    EXPECT_EQ(count_prefix(lines, "fillStyle hsl("), dots) << power;
    // At full power the hues step down by 18 from 300 for the first dot to 66 for the fourteenth.
    if (dots == 14) {
      EXPECT_EQ(count_of(lines, "fillStyle hsl(300,100%,60%)"), 1u);
      EXPECT_EQ(count_of(lines, "fillStyle hsl(282,100%,60%)"), 1u);
      EXPECT_EQ(count_of(lines, "fillStyle hsl(66,100%,60%)"), 1u);
    }
  }
}

TEST(RenderAids, CrosshairSitsSeventyFiveAlongTheAim) {
  Scene s;
  s.turn_of(0);
  Unit& u = s.g->units[0];
  u.aim = 0;
  u.face = -1;
  u.rx = 1000;
  u.ry = 512;
  auto lines = s.frame();
  // Facing left with aim 0, the centre is 75 left of rx: 1000 − 75 = 925; its y is 12 above ry.
  EXPECT_EQ(count_of(lines, "arc 925 500 8 0 6.283185307179586"), 1u);
  EXPECT_EQ(count_of(lines, "lineWidth 2.5"), 1u);
}

TEST(RenderVeil, StaysDarkestThenFadesAfterABlind) {
  Scene s;
  s.g->view.blind = 170;
  // Returns the alpha text after the veil's colour prefix, or "none" when no veil is drawn.
  auto veil = [&]() {
    auto lines = s.frame();
    size_t i = find_from(lines, 0, "fillStyle rgba(12,0,22,");
    return i < lines.size() ? lines[i].substr(std::string("fillStyle rgba(12,0,22,").size()) : std::string("none");
  };
  EXPECT_EQ(veil(), "0.93)");
  // blind drops by one a tick: 170 − 86 = 84.
  for (int i = 0; i < 86; ++i) s.g->tick();
  EXPECT_EQ(s.g->view.blind, 84);
  EXPECT_EQ(veil(), "0.93)");
  s.g->tick();
  // The values fit blind / 90 capped at 0.93: 84 / 90 is above the cap, 83 / 90 = 0.9222 and 45 /
  // 90 = 0.5.
  EXPECT_EQ(veil(), "0.9222222222222223)");
  for (int i = 0; i < 38; ++i) s.g->tick();
  EXPECT_EQ(veil(), "0.5)");
  for (int i = 0; i < 45; ++i) s.g->tick();
  EXPECT_EQ(veil(), "none");
}

TEST(RenderLabels, TurnArrowOnlyInTheFirst240Ticks) {
  for (auto [elapsed, arrow] : std::vector<std::pair<uint64_t, bool>>{{0, true}, {239, true}, {240, false}}) {
    Scene s;
    s.turn_of(0);
    // Elapsed time is clock − turn_clock; the arrow shows while it is below 240.
    s.g->turn_clock = 1000;
    s.g->clock = 1000 + elapsed;
    auto lines = s.frame();
    EXPECT_EQ(count_of(lines, "strokeStyle #000"), arrow ? 1u : 0u) << elapsed;
    // The five light rays each close a path; the arrow's outline closes one more.
    EXPECT_EQ(count_of(lines, "closePath"), 5u + (arrow ? 1u : 0u)) << elapsed;  // five light rays
  }
}

TEST(RenderLabels, NameAndHealthBoxSizedByTheMeasuredText) {
  Scene s;
  Unit& u = s.g->units[0];
  u.rx = 500;
  u.ry = 600;
  u.hp = -7;
  auto lines = s.frame();
  // The name sits 70 above ry and the health box's top 66 above.
  EXPECT_EQ(count_of(lines, "fillText \"A\" 500 530"), 1u);
  // Health text "-7" measures 14, so the box is 24 wide and centred on x 500: 500 − 12 = 488.
  EXPECT_EQ(count_of(lines, "fillRect 488 534 24 15"), 1u);  // "-7": 14 wide + 10
  EXPECT_EQ(count_of(lines, "fillText \"-7\" 500 546"), 1u);
}

// The unit's state, the team kind and the expected sheet and frame.
struct PictureCase {
  const char* what;
  bool boss, ground, hurt, active;
  double vy, anim, walking, idle;
  bool squid;
  std::string sheet;
  double frame;  // at clock 120 (t = 2), unit id 1
};

TEST(RenderSprites, UnitPictureTableRows) {
  const PictureCase cases[] = {
      {"boss", true, true, false, false, 0, 0, 0, 0, false, "baron", 0},
      {"flailing squid", false, false, false, false, 6, 0, 0, 0, true, "squid_flail", 28},
      {"falling lobster never flails", false, false, false, false, 6, 0, 0, 0, false, "lobster_jump", 0},
      {"hurt in the air", false, false, true, false, 1, 0, 0, 0, false, "lobster_hurt", 0},
      {"jumping squid", false, false, false, false, 1, 0, 0, 0, true, "squid_jump", 0},
      {"throwing squid", false, true, false, false, 0, 12, 0, 0, true, "squid_throw", 2},
      {"bored squid", false, true, false, true, 0, 0, 0, 421, true, "squid_bored", 8},
      {"not yet bored", false, true, false, true, 0, 0, 0, 420, true, "squid_idle", 11},
      {"idle lobster", false, true, false, true, 0, 12, 0, 999, false, "lobster_idle", 11},
      {"walking", false, true, false, false, 0, 0, 1, 0, true, "squid_walk", 18},
  };
  for (const auto& c : cases) {
    Scene s;
    s.g->cfg.teams[0].kind = c.squid ? "squid" : "lobster";
    s.g->state = State::Turn;
    s.g->clock = 120;
    Unit& u = s.g->units[0];
    // Unit 0 gets id 1, so active_id 99 makes it not the active unit.
    u.id = 1;
    s.g->active_id = c.active ? 1 : 99;
    u.boss = c.boss;
    u.ground = c.ground;
    u.hurt = c.hurt;
    u.vy = c.vy;
    u.anim = c.anim;
    u.walking = c.walking;
    s.g->view.idle = c.idle;
    auto pic = render::unit_picture(*s.g, u);
    EXPECT_EQ(pic.sheet, c.sheet) << c.what;
    EXPECT_DOUBLE_EQ(pic.frame, c.frame) << c.what;
  }
  Scene s;
  s.g->state = State::Over;
  s.g->winner = 1;
  // After the match, a unit on the winning team shows its win sheet.
  EXPECT_EQ(render::unit_picture(*s.g, s.g->units[3]).sheet, "lobster_win");
}

TEST(RenderSprites, SheetKeysCarryTheHueOfSquidsOnly) {
  Scene s;
  // Both teams have hue 210; only the squids use it.
  for (TeamCfg& team : s.g->cfg.teams) team.hue = 210;
  s.host.add("squid_idle", 504, 160);
  s.host.add("lobster_idle", 592, 160);
  s.frame();
  std::vector<std::string> keys;
  for (auto& [k, v] : s.scene.sheets) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"lobster_idle:0", "squid_idle:210"}));
  EXPECT_EQ(render::sheet_key("squid_walk", 37.5), "squid_walk:37.5");
  EXPECT_DOUBLE_EQ(s.scene.sheets.at("squid_idle:210").w, 126);       // from the manifest
  // Without a manifest entry a sheet is one frame at the picture's natural width.
  EXPECT_DOUBLE_EQ(s.scene.sheets.at("lobster_idle:0").w, 592);       // no entry: the natural size
  EXPECT_DOUBLE_EQ(s.scene.sheets.at("lobster_idle:0").frames, 1);
}

TEST(RenderSprites, FrameChoiceTakesTheFloorModuloTheFrames) {
  Scene s;
  s.host.add("squid_idle", 504, 160);
  const render::Sheet* sheet = s.scene.sheet(*s.g, "squid_idle", 0);
  ASSERT_NE(sheet, nullptr);
  // Frames are floored and wrapped over the sheet's four: 5.9 gives 5, then 1. Negative and NaN
  // frames give 0, and 8 wraps to 0.
  const std::pair<double, size_t> cases[] = {{5.9, 1}, {-0.5, 0}, {3.99, 3}, {std::nan(""), 0}, {8, 0}};
  for (auto [frame, index] : cases) EXPECT_EQ(sheet->frame_index(frame), index) << frame;
  s.screen.begin_frame();
  // Frame 1 starts at 126 in the strip. At scale 0.5 the 126 × 160 frame draws 63 × 80 with its
  // bottom centre on the anchor, and true mirrors it through scale −1 1.
  sheet->draw(s.screen, 5.9, 100, 200, 0.5, true);
  EXPECT_EQ(s.screen.describe(), (std::vector<std::string>{"save", "translate 100 200", "scale -1 1",
                                                           "drawImagePart surface:504x160 126 0 126 160 -31.5 -80 63 80",
                                                           "restore"}));
}

TEST(RenderSprites, UnitWithoutItsSheetKeepsItsLabel) {
  Scene s;
  auto lines = s.frame();
  // No unit pictures were added, so no sprite is drawn, while the labels still are.
  EXPECT_EQ(count_prefix(lines, "drawImagePart"), 0u);
  EXPECT_EQ(count_prefix(lines, "fillText \""), 12u);  // name and health of six units
}

TEST(RenderSprites, HueZeroCopiesTheStripWithoutAPixelPass) {
  Scene s;
  s.host.add("squid_idle", 8, 4, {200, 40, 90, 255});
  // Terrain building may already have read pixels back, so counts are taken relative to this
  // point.
  const int before = s.graphics.reads;  // the terrain's own read-backs
  ASSERT_NE(s.scene.sheet(*s.g, "squid_idle", 0), nullptr);
  EXPECT_EQ(s.graphics.reads, before);
  // A hue of 360 takes one pixel read-back to rotate the strip, and a second request hits the
  // cache.
  ASSERT_NE(s.scene.sheet(*s.g, "squid_idle", 360), nullptr);
  EXPECT_EQ(s.graphics.reads, before + 1);
  ASSERT_NE(s.scene.sheet(*s.g, "squid_idle", 360), nullptr);  // cached
  EXPECT_EQ(s.graphics.reads, before + 1);
  auto& plain = static_cast<gfx::MemorySurface&>(*s.scene.sheets.at("squid_idle:0").canvas);
  auto& full = static_cast<gfx::MemorySurface&>(*s.scene.sheets.at("squid_idle:360").canvas);
  EXPECT_EQ(plain.rgba()[0], 200);
  // A full turn of hue gives back the original colours within one step of rounding.
  for (size_t i = 0; i < plain.rgba().size(); ++i) EXPECT_NEAR(full.rgba()[i], plain.rgba()[i], 1) << i;
}

TEST(RenderSprites, HueRotationMatrixClampsAndRounds) {
  // 180 degrees: red turns to a dim cyan; alpha is left alone.
  uint8_t px[] = {255, 0, 0, 77, 10, 20, 30, 255};
  // Rotates two RGBA pixels in place.
  render::hue_rotate(px, 2, 180);
  EXPECT_EQ(px[0], 0);    // 0.213 - 0.787 is negative: clamped
  EXPECT_EQ(px[1], 109);  // 0.426 × 255 = 108.63
  EXPECT_EQ(px[2], 109);
  EXPECT_EQ(px[3], 77);
  EXPECT_EQ(px[7], 255);
}

TEST(RenderEntities, CrateHangsFromAParachuteUntilItRests) {
  Scene s;
  s.host.add("crate_health", 60, 40);
  s.g->ents.clear();
  s.g->add_ent(EntKind::CrateHealth, 700, 400, 0, 0);
  auto lines = s.frame();
  // A crate that is not resting hangs under a half-ellipse canopy 56 above it.
  EXPECT_EQ(count_of(lines, "ellipse 0 -56 30 16 0 3.141592653589793 6.283185307179586"), 1u);
  // The 60 × 40 picture is drawn at 30 × 20 with its top left at (−15, −18) from the crate.
  EXPECT_EQ(count_of(lines, "drawImage image:60x40 -15 -18 30 20"), 1u);
  s.g->ents[0].rest = true;
  lines = s.frame();
  EXPECT_EQ(count_prefix(lines, "ellipse"), 0u);
}

TEST(RenderEntities, MineCountdownFlashesAndIdleLightBlinks) {
  Scene s;
  s.host.add("w_mine", 22, 22);
  s.g->ents.clear();
  s.g->add_ent(EntKind::Mine, 700, 400, 0, 0);
  Ent& mine = s.g->ents[0];
  s.g->clock = 30;  // floor(2t) = 1: the light is on
  auto lines = s.frame();
  // The armed countdown text is absent before the mine is triggered.
  EXPECT_EQ(count_prefix(lines, "fillText"), 12u);  // labels only
  EXPECT_EQ(count_of(lines, "fillStyle rgba(255,40,40,0.8)"), 1u);
  s.g->clock = 60;  // floor(2t) = 2: off
  EXPECT_EQ(count_of(s.frame(), "fillStyle rgba(255,40,40,0.8)"), 0u);
  mine.trig = true;
  mine.fuse = 180;  // 180 mod 14 = 12: white
  lines = s.frame();
  // The countdown is written 18 above the mine.
  EXPECT_EQ(count_of(lines, "fillText \"3\" 700 382"), 1u);
  EXPECT_EQ(count_of(lines, "fillStyle #fff"), 1u);
  mine.fuse = 170;  // 170 mod 14 = 2: red
  lines = s.frame();
  EXPECT_EQ(count_of(lines, "fillStyle #ff3030"), 1u);
  // Once triggered, the idle light is no longer drawn.
  EXPECT_EQ(count_of(lines, "fillStyle rgba(255,40,40,0.8)"), 0u);
}

TEST(RenderEntities, TentacleStretchesDownHoldsAndWithdraws) {
  const std::pair<int64_t, double> cases[] = {{0, 0}, {18, 0.25}, {36, 1}, {55, 1}, {56, 1}, {68, 0.5}, {80, 0}, {99, 0}};
  // The stretch eases up to 1 by age 36 (half the time gives 0.25), holds to 56, then falls
  // linearly to 0 by 80, with 68 halfway down.
  for (auto [age, stretch] : cases) EXPECT_DOUBLE_EQ(render::tentacle_stretch(double(age)), stretch) << age;
  Scene s;
  s.host.add("tentacle", 110, 400);
  s.g->ents.clear();
  s.g->add_ent(EntKind::Tentacle, 900, 500, 0, 0);
  // The 560-tall picture is centred on x 900 (845 + 55). Full stretch puts its lower end at −60 +
  // 560 = 500, the entity's height.
  const std::pair<int64_t, std::string> drawn[] = {
      {0, "drawImage image:110x400 845 -620 110 560"},  // wholly above the world
      {36, "drawImage image:110x400 845 -60 110 560"},  // lower end at the struck height
      {56, "drawImage image:110x400 845 -60 110 560"},
      {80, "drawImage image:110x400 845 -620 110 560"},
  };
  for (auto& [age, line] : drawn) {
    s.g->ents[0].age = age;
    EXPECT_EQ(count_of(s.frame(), line), 1u) << age;
  }
}

TEST(RenderParticles, BoltIsThreeStrokesOfJaggedLine) {
  Scene s;
  // A random value of 0.5 gives no kink, so the points fall on the straight line.
  s.random.value = 0.5;  // no kinks: the points fall on the straight line
  Particle p;
  p.kind = ParticleKind::Bolt;
  p.x = 0;
  p.y = 0;
  p.x2 = 90;
  p.y2 = 180;
  p.life = 5;
  p.max_life = 10;
  s.g->view.particles = {p};
  s.screen.begin_frame();
  render::draw_particle(s.g->view.particles[0], s.screen, s.random);
  auto lines = s.screen.describe();
  // Alpha, then three passes of 14 lines each: style, width, beginPath, moveTo, nine lineTo and
  // stroke.
  ASSERT_EQ(lines.size(), 1u + 3u * 14u);
  // The alpha is the life fraction 5 / 10.
  EXPECT_EQ(lines[0], "globalAlpha 0.5");
  const std::pair<std::string, std::string> passes[] = {
      {"strokeStyle rgba(255,240,120,0.35)", "lineWidth 6"}, {"strokeStyle #fff36b", "lineWidth 2.5"},
      {"strokeStyle #ffffff", "lineWidth 1"}};
  for (size_t k = 0; k < 3; ++k) {
    // Each pass repeats the same path, with the points a ninth of the way apart: the first goes to
    // (10, 20).
    size_t at = 1 + k * 14;
    EXPECT_EQ(lines[at], passes[k].first);
    EXPECT_EQ(lines[at + 1], passes[k].second);
    EXPECT_EQ(lines[at + 2], "beginPath");
    EXPECT_EQ(lines[at + 3], "moveTo 0 0");
    EXPECT_EQ(lines[at + 4], "lineTo 10 20");
    EXPECT_EQ(lines[at + 12], "lineTo 90 180");
    EXPECT_EQ(lines[at + 13], "stroke");
  }
  // With kinks, e = (0.9 − 0.5) × 22 = 8.8: x = 10 + 0.3e − 4e × 180 / 200, y = 20 + e.
  s.random.value = 0.9;
  s.screen.begin_frame();
  render::draw_particle(s.g->view.particles[0], s.screen, s.random);
  EXPECT_EQ(s.screen.describe()[5], "lineTo -19.040000000000003 28.8");
}

TEST(RenderParticles, EachKindDrawsByItsRecipe) {
  struct Case {
    ParticleKind kind;
    double life, max_life;
    std::vector<std::string> lines;
  };
  // A life of −1 gives alpha 0 rather than a negative value.
  const Case cases[] = {
      {ParticleKind::Puff, 5, 10, {"globalAlpha 0.425", "fillStyle #123", "beginPath", "arc 10 20 4 0 6.283185307179586", "fill"}},
      {ParticleKind::Bubble, 1, 10, {"globalAlpha 0.13999999999999999", "strokeStyle #dff6ff", "lineWidth 1.2", "beginPath",
                                      "arc 10 20 5 0 6.283185307179586", "stroke"}},
      {ParticleKind::Debris, -1, 10, {"globalAlpha 0", "fillStyle #123", "fillRect 8 18 4 4"}},
      {ParticleKind::Ring, 5, 10, {"globalAlpha 0.5", "strokeStyle #123", "lineWidth 2", "beginPath",
                                    "arc 10 20 7 0 6.283185307179586", "stroke"}},
      {ParticleKind::Streak, 10, 10, {"globalAlpha 1", "strokeStyle #123", "lineWidth 4", "beginPath", "moveTo 10 20",
                                       "lineTo 30 40", "stroke"}},
      {ParticleKind::Text, 2, 10, {"globalAlpha 0.4", "font bold 20px \"Lilita One\", sans-serif", "textAlign center",
                                    "strokeStyle #000", "lineWidth 4", "strokeText \"-25\" 10 20", "fillStyle #123",
                                    "fillText \"-25\" 10 20"}},
      {ParticleKind::Flash, 5, 10, {"globalAlpha 0.5",
                                     "radial 10 20 0 10 20 4 0:#fff 0.3:#ffb3f0 0.7:rgba(160,60,220,0.6) 1:rgba(80,0,120,0)",
                                     "beginPath", "arc 10 20 4 0 6.283185307179586", "fill"}},
  };
  for (const Case& c : cases) {
    Scene s;
    Particle p;
    p.kind = c.kind;
    p.x = 10;
    p.y = 20;
    p.x2 = 30;
    p.y2 = 40;
    p.size = 4;
    p.life = c.life;
    p.max_life = c.max_life;
    p.color = "#123";
    p.text = "-25";
    s.screen.begin_frame();
    render::draw_particle(p, s.screen, s.random);
    // Each kind draws on a fresh scene and list, so the expected lines are the whole output.
    EXPECT_EQ(s.screen.describe(), c.lines) << int(c.kind);
  }
  // A flash that cannot have a gradient is skipped.
  Scene s;
  Particle p;
  p.kind = ParticleKind::Flash;
  // An infinite size cannot give a gradient, and nothing at all is emitted, not even the alpha.
  p.size = std::numeric_limits<double>::infinity();
  p.life = p.max_life = 1;
  s.screen.begin_frame();
  render::draw_particle(p, s.screen, s.random);
  EXPECT_TRUE(s.screen.describe().empty());
}

TEST(RenderCommandList, TextsAreInternedOnceAndReplayedByIndex) {
  gfx::CommandList list;
  // The same string twice is stored once, and both ops refer to index 0.
  list.fill_style("#fff");
  list.fill_style("#fff");
  list.fill_text("hello", 1, 2);
  EXPECT_EQ(list.strings(), (std::vector<std::string>{"#fff", "hello"}));
  // Ops are doubles: an opcode, then its string index; fill_text adds its x and y.
  EXPECT_EQ(list.ops(), (std::vector<double>{double(gfx::Op::FillStyle), 0, double(gfx::Op::FillStyle), 0,
                                             double(gfx::Op::FillText), 1, 1, 2}));
  // After mark_sent and begin_frame the ops start over but the strings stay, so "#000" gets index
  // 2 and only strings from 2 on are still to be sent.
  list.mark_sent();
  list.begin_frame();
  list.fill_style("#000");
  EXPECT_EQ(list.unsent_from(), 2u);
  EXPECT_EQ(list.ops(), (std::vector<double>{double(gfx::Op::FillStyle), 2}));
  // The measured font follows save and restore.
  std::string seen;
  list.set_measure([&](std::string_view font, std::string_view) {
    seen = font;
    return 1.0;
  });
  list.font("bold 12px x");
  list.save();
  list.font("bold 20px y");
  list.restore();
  // Measuring after restore uses the font in force before save.
  list.measure_text("a");
  EXPECT_EQ(seen, "bold 12px x");
}

// A peer's blast far off the surface (beyond any int) carves nothing and returns at once; one on
// it still carves.
TEST(MemorySurface, BlastsFarAwayCarveNothing) {
  gfx::MemorySurface t(8, 8);
  t.fill_rect_color(0, 0, 8, 8, "#ffffff");
  const auto before = t.rgba();
  // Centres far off the 8 × 8 surface, including ones beyond any int, leave every pixel as it was.
  for (double x : {1.67e50, -1.67e50, 1e12, -200.0}) {
    t.carve_circle(x, 4, 99);
    t.carve_circle(4, x, 99);
  }
  EXPECT_EQ(t.rgba(), before);
  // A huge but finite circle covering the surface clears alpha from the first pixel to the last.
  t.carve_circle(1e9, 1e9, 1e10);  // huge but finite, covering the surface
  EXPECT_EQ(t.rgba()[3], 0);
  EXPECT_EQ(t.rgba()[(8 * 8 - 1) * 4 + 3], 0);
}
