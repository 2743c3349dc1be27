/*
 * Tests for the effect records a match plays and may send to a peer: how each record is written to
 * JSON and read back, and what applying one changes in the game. `read` parses text with the JSON
 * reader and then converts it, so a test can feed in raw wire text. `empty_sea` builds a match
 * whose map is wiped by one huge erasing stroke, so any terrain a test checks is terrain it made.
 * Tests that apply effects then look at the view's particles, shake and blind counters, the
 * terrain grid and picture, and the calls the recording host saw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "game/fx.hpp"
#include "util/json.hpp"

namespace {

// Empty when the text is not JSON or when `fx_from_json` refuses the value, so tests cannot tell
// the two apart.
std::optional<Fx> read(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok()) return std::nullopt;
  return fx_from_json(v.value());
}

// Splices the same erasing stroke as `EMPTY_SEA` ahead of `extra`, so `extra` must begin with a
// comma.
std::unique_ptr<Game> empty_sea(Bench& bench, const std::string& extra = "") {
  return bench.make(versus_config(",\"map\":{\"strokes\":[[1400,650,4000,0]]}" + extra));
}

}  // namespace

// Writing puts every key in alphabetical order at both levels. Fields held as doubles always get a
// fractional part (52 becomes 52.0), while counts, ids and teams are written as integers. A
// missing banner colour is written as null.
TEST(Fx, EveryVariantIsWrittenWithSortedKeysAndReadsBack) {
  const std::pair<Fx, const char*> cases[] = {
      {fx::X{100, 200.5, 52}, R"({"a":{"r":52.0,"x":100.0,"y":200.5},"f":"x"})"},
      {fx::Sfx{"boom", 1.5}, R"({"a":{"n":"boom","s":1.5},"f":"sfx"})"},
      {fx::V{"sq_hurt", 1.12, false}, R"({"a":{"f":false,"p":"sq_hurt","pitch":1.12},"f":"v"})"},
      {fx::Txt{1, 2, "-25", "#ff5fb0"}, R"({"a":{"c":"#ff5fb0","t":"-25","x":1.0,"y":2.0},"f":"txt"})"},
      {fx::Ban{"Anchors away!", std::nullopt}, R"({"a":{"c":null,"t":"Anchors away!"},"f":"ban"})"},
      {fx::Ban{"SUDDEN", std::string("#ff7a2a")}, R"({"a":{"c":"#ff7a2a","t":"SUDDEN"},"f":"ban"})"},
      {fx::Ln{1, 2, 3, 4}, R"({"a":{"x":1.0,"x2":3.0,"y":2.0,"y2":4.0},"f":"ln"})"},
      {fx::Ink{5, 6, 30}, R"({"a":{"n":30,"x":5.0,"y":6.0},"f":"ink"})"},
      {fx::Splash{12.25}, R"({"a":{"x":12.25},"f":"splash"})"},
      {fx::Zap{1, 2, 3, 4}, R"({"a":{"x":1.0,"x2":3.0,"y":2.0,"y2":4.0},"f":"zap"})"},
      {fx::Blind{}, R"({"a":{},"f":"blind"})"},
      {fx::Quake{}, R"({"a":{},"f":"quake"})"},
      {fx::Build{700, 400}, R"({"a":{"x":700.0,"y":400.0},"f":"build"})"},
      {fx::Place{7, 10.5, 20}, R"({"a":{"id":7,"x":10.5,"y":20.0},"f":"place"})"},
      {fx::Shake{22}, R"({"a":{"s":22.0},"f":"shake"})"},
      {fx::Brine{1190.5}, R"({"a":{"y":1190.5},"f":"brine"})"},
      {fx::Gone{3}, R"({"a":{"team":3},"f":"gone"})"},
  };
  // Each case is checked both ways: the record gives the exact text, and that text, read back and
  // written again, gives the same text.
  for (const auto& [effect, text] : cases) {
    EXPECT_EQ(fx_to_json(effect), text);
    auto back = read(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(fx_to_json(*back), text);
  }
  // The optional second argument adds a "k" key, which still sorts after "f".
  EXPECT_EQ(fx_to_json(fx::Blind{}, "fx"), R"({"a":{},"f":"blind","k":"fx"})");
}

// Each refused text breaks exactly one rule: a missing or wrong-typed field, a null where a finite
// number is needed, or an integer field given a fraction, a sign or more than 32 bits. The last
// case is not an object at all.
TEST(Fx, ReadingIsStrict) {
  const char* refused[] = {
      R"({"f":"blind"})",                                  // no "a"
      R"({"a":[],"f":"blind"})",                           // "a" not an object
      R"({"a":{},"f":"boom"})",                            // unknown tag
      R"({"a":{},"f":7})",                                 // tag not a string
      R"({"a":{"x":1,"y":2},"f":"x"})",                    // missing r
      R"({"a":{"x":1,"y":2,"r":"3"},"f":"x"})",            // r a string
      R"({"a":{"x":1,"y":2,"r":null},"f":"x"})",           // non-finite written as null
      R"({"a":{"n":1.5,"x":1,"y":2},"f":"ink"})",          // n must be an integer
      R"({"a":{"n":-1,"x":1,"y":2},"f":"ink"})",           // and not negative
      R"({"a":{"id":4294967296,"x":1,"y":2},"f":"place"})",// id beyond 32 bits
      R"({"a":{"id":3.0,"x":1,"y":2},"f":"place"})",       // id written as a fraction
      R"({"a":{"p":"x","pitch":1,"f":1},"f":"v"})",        // f must be a boolean
      R"({"a":{"t":"x","c":5},"f":"ban"})",                // c must be a string or null
      R"({"a":{},"f":"shake"})",                           // no strength
      R"({"a":{"y":null},"f":"brine"})",                   // a non-finite level
      R"({"a":{"y":"1190"},"f":"brine"})",                 // a level as text
      R"({"a":{},"f":"gone"})",                            // no team
      R"({"a":{"team":-1},"f":"gone"})",                   // a team is never negative
      R"({"a":{"team":1.5},"f":"gone"})",                  // nor a fraction
      R"([1,2])",
  };
  // The `<< text` names the failing case in the test output.
  for (const char* text : refused) EXPECT_FALSE(read(text).has_value()) << text;
  // Extra keys are ignored; a banner may leave out its colour.
  EXPECT_TRUE(read(R"({"a":{"t":"hi","extra":1},"f":"ban","zz":0})").has_value());
}

// Particle counts are checked on a fresh list for each radius: 42 at r = 0, 57 at r = 30 and 58 at
// r = 31.
TEST(Fx, ExplosionCarvesTheDiscAndCountsItsParticles) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  struct Case {
    double r;
    size_t particles;
  } cases[] = {{30, 57}, {31, 58}, {0, 42}};
  for (const Case& c : cases) {
    g->view.particles.clear();
    g->apply_fx(fx::X{1400, 600, c.r});
    EXPECT_EQ(g->view.particles.size(), c.particles) << c.r;
  }
  // The whole grid is turned to rock first, so each later solid check shows only what the blasts
  // cleared.
  auto& grid = g->terrain->edit_grid();
  std::fill(grid.begin(), grid.end(), 1);
  g->apply_fx(fx::X{100, 100, 10});
  EXPECT_FALSE(g->terrain->solid(100, 100));
  EXPECT_FALSE(g->terrain->solid(110, 100));
  EXPECT_TRUE(g->terrain->solid(111, 100));
  // The disc includes its rim: with r = 10, (107, 107) is 7² + 7² = 98 from the centre and is
  // cleared, while (108, 108) is 128 > 100 and stays rock.
  EXPECT_FALSE(g->terrain->solid(107, 107));  // 49 + 49 <= 100
  EXPECT_TRUE(g->terrain->solid(108, 108));
  // Over the edge: only the part inside the world is carved, nothing breaks.
  g->apply_fx(fx::X{2, 1298, 20});
  EXPECT_FALSE(g->terrain->solid(0, 1299));
  // Non-finite blasts carve nothing.
  g->apply_fx(fx::X{std::nan(""), 500, 20});
  g->apply_fx(fx::X{500, 500, INFINITY});
  EXPECT_TRUE(g->terrain->solid(500, 500));
}

TEST(Fx, ShakeIsCappedButAQuakeSetsItHigher) {
  Bench bench;
  auto g = empty_sea(bench);
  ASSERT_TRUE(g);
  // Five radius-52 blasts would add up past the limit, so the shake stops at 18.
  for (int i = 0; i < 5; ++i) g->apply_fx(fx::X{1000, 600, 52});
  EXPECT_EQ(g->view.shake, 18);
  g->apply_fx(fx::Quake{});
  EXPECT_EQ(g->view.shake, 30);
  g->apply_fx(fx::Blind{});
  EXPECT_EQ(g->view.blind, 170);
  // A blind effect restores the full 170 even when some is still left.
  g->view.blind = 20;
  g->apply_fx(fx::Blind{});
  EXPECT_EQ(g->view.blind, 170);
}

// A shake record sets the strength outright, calmer or not; the brine record moves the line.
TEST(Fx, ShakeAndBrineSetWhatTheRunnerSet) {
  Bench bench;
  auto g = empty_sea(bench);
  ASSERT_TRUE(g);
  // The blast makes the shake nonzero first, so the shake record is seen lowering it to 12 and not
  // only raising it.
  g->apply_fx(fx::X{1000, 600, 52});
  g->apply_fx(fx::Shake{12});
  EXPECT_EQ(g->view.shake, 12);
  g->apply_fx(fx::Shake{30});
  EXPECT_EQ(g->view.shake, 30);
  const double level = g->water_y;
  g->apply_fx(fx::Brine{level - 40});
  EXPECT_EQ(g->water_y, level - 40);
  // Nothing non-finite gets in (a peer cannot write one; a malformed call could).
  g->apply_fx(fx::Shake{std::nan("")});
  g->apply_fx(fx::Brine{INFINITY});
  EXPECT_EQ(g->view.shake, 30);
  EXPECT_EQ(g->water_y, level - 40);
  // The blast's "sfx:boom" is the only host call, so shake and brine records make no sound and
  // send nothing.
  EXPECT_TRUE(bench.host.calls.size() == 1 && bench.host.calls[0] == "sfx:boom");
}

TEST(Fx, RockChunksTakeTheThemeRimColourInShortestDigits) {
  // The kelp colour keeps a non-integer channel written with the shortest digits that read back as
  // the same double, not rounded to an integer.
  for (auto [theme, color] : {std::pair{"reef", "rgb(84,138,66)"}, {"kelp", "rgb(118.99999999999999,126,42)"}}) {
    Bench bench;
    std::string text = versus_config();
    // Swaps the theme in place; 14 is the length of the `"theme":"reef"` text being replaced.
    text.replace(text.find("\"theme\":\"reef\""), 14, std::string("\"theme\":\"") + theme + "\"");
    auto g = bench.make(text);
    ASSERT_TRUE(g) << bench.error;
    g->apply_fx(fx::X{1400, 600, 20});
    size_t debris = 0;
    for (const Particle& p : g->view.particles)
      if (p.kind == ParticleKind::Debris) {
        EXPECT_EQ(p.color, color);
        ++debris;
      }
    // A radius-20 blast throws exactly ten debris chunks.
    EXPECT_EQ(debris, 10u);
  }
}

TEST(Fx, HostFacingEffects) {
  Bench bench;
  auto g = empty_sea(bench);
  ASSERT_TRUE(g);
  g->apply_fx(fx::Ban{"plain", std::nullopt});
  g->apply_fx(fx::Ban{"red", std::string("#f00")});
  g->apply_fx(fx::Sfx{"tick", 1});
  g->apply_fx(fx::V{"an_n3", 1, true});
  g->apply_fx(fx::Splash{500});
  // The host sees the calls in the order the effects were applied. A coloured banner gets
  // "|colour" from the recording host, and a forced voice gets "!".
  EXPECT_EQ(bench.host.calls, (std::vector<std::string>{"banner:plain", "banner:red|#f00", "sfx:tick",
                                                        "voice:an_n3!", "sfx:splash"}));
  // The splash also drops 26 orange debris particles, each starting exactly at the water line.
  size_t drops = std::count_if(g->view.particles.begin(), g->view.particles.end(), [&](const Particle& p) {
    return p.kind == ParticleKind::Debris && p.y == g->water_y && p.color == "#ffae5a";
  });
  EXPECT_EQ(drops, 26u);
}

TEST(Fx, BuildGrowsTheSlab) {
  Bench bench;
  auto g = empty_sea(bench);
  ASSERT_TRUE(g);
  // The slab reaches 54 cells either side of x = 700 and down through y = 409, and nothing past
  // that.
  g->apply_fx(fx::Build{700, 400});
  EXPECT_TRUE(g->terrain->solid(700, 400));
  EXPECT_TRUE(g->terrain->solid(700 - 54, 400));
  EXPECT_TRUE(g->terrain->solid(700 + 54, 400));
  EXPECT_FALSE(g->terrain->solid(700 - 55, 400));
  EXPECT_TRUE(g->terrain->solid(700, 409));
  EXPECT_FALSE(g->terrain->solid(700, 410));
  // The only particles are the six from the ink burst, since the empty sea has nothing else making
  // them.
  EXPECT_EQ(g->view.particles.size(), 6u);  // the ink burst
  // The picture follows: rock is opaque, the water beside it clear.
  uint8_t px[4];
  g->terrain->picture().get_pixels(700, 400, 1, 1, px);
  EXPECT_EQ(px[3], 255);
  g->terrain->picture().get_pixels(700, 420, 1, 1, px);
  EXPECT_EQ(px[3], 0);
  g->apply_fx(fx::Build{NAN, 400});  // builds nothing, breaks nothing
}

TEST(Fx, PlaceMovesTheUnitAndAdvancesTheQueueEvenForUnknownIds) {
  Bench bench;
  auto g = bench.make(versus_config(",\"placement\":true"));
  ASSERT_TRUE(g);
  g->start();
  // The placement queue alternates teams, units 1–3 being team 0 and 4–6 team 1, so after unit 1
  // is placed the turn passes to unit 4 and team 1.
  ASSERT_EQ(g->place_queue, (std::vector<uint32_t>{1, 4, 2, 5, 3, 6}));
  g->apply_fx(fx::Place{1, 500, 300});
  EXPECT_TRUE(g->units[0].placed);
  EXPECT_EQ(g->units[0].x, 500);
  EXPECT_EQ(g->units[0].ry, 300);
  EXPECT_FALSE(g->units[0].ground);
  EXPECT_EQ(g->active_id, 4u);
  EXPECT_EQ(g->cur, 1u);
  // An id that is not at the front of the queue leaves the queue where it is.
  g->apply_fx(fx::Place{999, 1, 1});  // nobody has it: front is 4, so the queue stays
  EXPECT_EQ(g->place_queue.front(), 4u);
  // A non-finite spot for the front unit moves nobody, yet the queue still advances to 2.
  g->apply_fx(fx::Place{4, NAN, 1});  // a peer's nonsense spot moves nobody but still counts
  EXPECT_FALSE(g->units[3].placed);
  EXPECT_EQ(g->place_queue.front(), 2u);
}

TEST(Fx, OfflineMatchesNeverSendAndOnlineOnlyWhileRunningTheTurn) {
  Bench bench;
  auto offline = empty_sea(bench);
  ASSERT_TRUE(offline);
  // Offline the effect only plays locally: one host call and no send.
  offline->fx(fx::Sfx{"tick", 1});
  EXPECT_EQ(bench.host.calls, (std::vector<std::string>{"sfx:tick"}));

  Bench online_bench;
  auto online = empty_sea(online_bench, ",\"online\":true");
  ASSERT_TRUE(online);
  // Online with authority, the effect first plays locally and is then sent tagged "k":"fx". Once
  // team 0's control is remote the game has no authority, and the next effect only plays locally.
  online->fx(fx::Sfx{"tick", 1});
  online->set_ctrl(0, "remote");
  online->fx(fx::Sfx{"tick", 2});
  EXPECT_EQ(online_bench.host.calls,
            (std::vector<std::string>{"sfx:tick", R"(send:{"a":{"n":"tick","s":1.0},"f":"sfx","k":"fx"})", "sfx:tick"}));
}
