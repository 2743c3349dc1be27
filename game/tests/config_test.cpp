/*
 * Tests drive config::read_game_cfg and config::read_map_cfg with JSON text and check either the
 * parsed GameCfg or the exact error string. Most inputs are built from TEAM and with_team. Many
 * tests drop TEAM's final `}` with substr(0, size - 1) so they can splice extra team keys in
 * before closing it again. Error checks expect a ` at line L column C` suffix, where C is the
 * position just past the offending text.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "config/config.hpp"

namespace {

// A team object that holds only the required team fields, with no ammo, level or boss. It is all
// on one line, so error columns stay easy to compute.
const std::string TEAM =
    R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":100,"names":["A"]})";

// Wraps one team text in a complete game object with the required top-level fields seed, theme,
// teams, mines and turnTime, and no optional keys.
std::string with_team(const std::string& team) {
  return R"({"seed":1,"theme":"reef","teams":[)" + team + R"(],"mines":0,"turnTime":45})";
}

}  // namespace

// With only required keys given, the optional fields take empty defaults: flags are false, the map
// style is empty with no strokes, and ammo is absent.
TEST(Config, ReadsEveryFieldAndDefaultsTheOptionalOnes) {
  auto cfg = config::read_game_cfg(with_team(TEAM));
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  const GameCfg& g = cfg.value();
  EXPECT_EQ(g.theme, "reef");
  EXPECT_FALSE(g.online);
  EXPECT_FALSE(g.story);
  EXPECT_FALSE(g.placement);
  EXPECT_EQ(g.map.style, "");
  EXPECT_TRUE(g.map.strokes.empty());
  ASSERT_EQ(g.teams.size(), 1u);
  EXPECT_EQ(g.teams[0].size, 2u);
  EXPECT_FALSE(g.teams[0].ammo.has_value());
}

TEST(Config, UnknownKeysAreIgnoredAtEveryLevel) {
  // Unknown keys are skipped wherever they appear: at the top level with nested arrays and objects
  // (zzz), inside a team (extra), and inside map (foo).
  std::string text = R"({"seed":1,"zzz":[1,{"x":2}],"theme":"reef","teams":[)" + TEAM.substr(0, TEAM.size() - 1) +
                     R"(,"extra":true}],"mines":0,"turnTime":45,"map":{"style":"hills","foo":1}})";
  auto cfg = config::read_game_cfg(text);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg.value().map.style, "hills");
}

// Each bad text gives the reader's phrase, placed just after the text named in `after`
// (or at the end of the text when `after` is empty).
TEST(Config, ReadingRulesAndTheirMessages) {
  // For integer fields, any number written with a fraction or exponent is a type error even when
  // it is whole, and the value is echoed in normalised form, so 1e1 reads back as `10.0`. Negative
  // or out-of-range integers give an "invalid value" error instead.
  struct Case {
    std::string text, message, after;
  } cases[] = {
      {R"({"theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1})", "missing field `seed`", ""},
      {R"({"seed":1,"seed":2,"theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1})",
       "duplicate field `seed`", R"("seed":1,"seed")"},
      {R"({"seed":"1","theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1})",
       "invalid type: string \"1\", expected f64", R"("seed":"1")"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":1.5,"turnTime":1})",
       "invalid type: floating point `1.5`, expected u32", R"("mines":1.5)"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":3.0,"turnTime":1})",
       "invalid type: floating point `3.0`, expected u32", R"("mines":3.0)"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":1e1,"turnTime":1})",
       "invalid type: floating point `10.0`, expected u32", R"("mines":1e1)"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":-1,"turnTime":1})",
       "invalid value: integer `-1`, expected u32", R"("mines":-1)"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1,"online":1})",
       "invalid type: integer `1`, expected a boolean", R"("online":1)"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1,"map":[]})",
       "invalid type: sequence, expected struct MapCfg", R"("map":[])"},
      {R"({"seed":1,"theme":"reef","teams":[)" + TEAM + R"(],"mines":0,"turnTime":1,"map":{"strokes":[[1,2,3]]}})",
       "invalid length 3, expected an array of length 4", "[[1,2,3]"},
      {with_team(R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":1.5,"names":["A"]})"),
       "invalid type: floating point `1.5`, expected i32", R"("hp":1.5)"},
      {with_team(R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":3000000000,"names":["A"]})"),
       "invalid value: integer `3000000000`, expected i32", R"("hp":3000000000)"},
      {with_team(R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":1,"names":["A"],"ammo":{"jelly":2.5}})"),
       "invalid type: floating point `2.5`, expected i32", R"("jelly":2.5)"},
      {with_team(R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":1,"names":[7]})"),
       "invalid type: integer `7`, expected a string", R"("names":[7)"},
      {with_team(R"({"name":"Ink","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"names":["A"]})"),
       "missing field `hp`", R"("names":["A"]})"},
      {"[1]", "invalid type: sequence, expected struct GameCfg", "[1]"},
      {"{\"seed\":1", "EOF while parsing an object", ""},
  };
  for (const Case& c : cases) {
    auto cfg = config::read_game_cfg(c.text);
    ASSERT_FALSE(cfg.ok()) << c.text;
    // The column is the offset just past the first occurrence of `after`. For "[1]" that is 0 + 3
    // = 3. An empty `after` means the end of the text, as for the missing `seed`, which is
    // reported at the closing brace.
    size_t at = c.after.empty() ? c.text.size() : c.text.find(c.after) + c.after.size();
    // For EOF cases only the prefix is compared, and `continue` skips the full
    // message-and-position check.
    if (c.message.rfind("EOF", 0) == 0) {
      EXPECT_EQ(cfg.error().substr(0, 3), "EOF") << cfg.error();
      continue;
    }
    EXPECT_EQ(cfg.error(), c.message + " at line 1 column " + std::to_string(at)) << c.text;
  }
}

TEST(Config, ErrorPositionsCountLines) {
  auto cfg = config::read_game_cfg("{\n  \"seed\": 1,\n  \"seed\": 2\n}");
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error(), "duplicate field `seed` at line 3 column 8");
}

// An explicit null leaves ammo absent, the same as omitting it. An empty object makes ammo present
// but empty.
TEST(Config, AmmoMayBeNullOrAnObject) {
  auto null_ammo = config::read_game_cfg(with_team(TEAM.substr(0, TEAM.size() - 1) + R"(,"ammo":null})"));
  ASSERT_TRUE(null_ammo.ok()) << null_ammo.error();
  EXPECT_FALSE(null_ammo.value().teams[0].ammo.has_value());
  auto empty = config::read_game_cfg(with_team(TEAM.substr(0, TEAM.size() - 1) + R"(,"ammo":{}})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().teams[0].ammo.has_value());
}

// Shapes no page can produce are refused with a message instead of building something absurd.
TEST(Config, RefusesWhatNoPageProduces) {
  // Each text is well-formed JSON that is refused on its contents: no teams, a team size of 5000,
  // an empty names list, or 100000 mines. Each refusal must still carry a position.
  const char* cases[] = {
      R"({"seed":1,"theme":"reef","teams":[],"mines":0,"turnTime":45})",
      R"({"seed":1,"theme":"reef","teams":[{"name":"I","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":5000,"hp":100,"names":["A"]}],"mines":0,"turnTime":45})",
      R"({"seed":1,"theme":"reef","teams":[{"name":"I","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":100,"names":[]}],"mines":0,"turnTime":45})",
      R"({"seed":1,"theme":"reef","teams":[{"name":"I","color":"#f0f","hue":0,"kind":"squid","ctrl":"cpu","size":2,"hp":100,"names":["A"]}],"mines":100000,"turnTime":45})",
  };
  for (const char* text : cases) {
    auto cfg = config::read_game_cfg(text);
    EXPECT_FALSE(cfg.ok()) << text;
    EXPECT_NE(cfg.error().find(" at line 1 column "), std::string::npos) << cfg.error();
  }
  // A boss team of one needs no names.
  auto boss = config::read_game_cfg(
      R"({"seed":1,"theme":"reef","teams":[{"name":"I","color":"#f0f","hue":0,"kind":"lobster","ctrl":"cpu","size":1,"hp":100,"boss":true,"names":[]}],"mines":0,"turnTime":45})");
  EXPECT_TRUE(boss.ok()) << boss.error();
}

TEST(Config, MapConfigAloneRefusesTrailingText) {
  // read_map_cfg accepts a map object on its own. It refuses a second value after the object, and
  // it refuses a top level that is not an object.
  EXPECT_TRUE(config::read_map_cfg(R"({"style":"towers","platforms":0.5})").ok());
  EXPECT_FALSE(config::read_map_cfg(R"({"style":"towers"} {})").ok());
  EXPECT_FALSE(config::read_map_cfg(R"("towers")").ok());
  // Each platform is drawn in full, so an absurd share would take forever.
  auto many = config::read_map_cfg(R"({"platforms":1e9})");
  ASSERT_FALSE(many.ok());
  // Column 16 falls just past `1e9` in `{"platforms":1e9`.
  EXPECT_EQ(many.error(), "invalid value: floating point `1000000000.0`, expected a platform share of at most 10 at line 1 column 16");
}

TEST(Config, EachTeamHasALevelOfPlayNormalUnlessGiven) {
  struct Case {
    std::string extra;
    Level level;
  } cases[] = {{"", Level::Normal}, {R"(,"level":"easy")", Level::Easy}, {R"(,"level":"normal")", Level::Normal},
               {R"(,"level":"hard")", Level::Hard}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // An absent level falls back to Normal, and each of the three lowercase names maps to its
    // enumerator.
    auto cfg = config::read_game_cfg(with_team(TEAM.substr(0, TEAM.size() - 1) + c.extra + "}"));
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    EXPECT_EQ(cfg.value().teams[0].level, c.level);
  }
}

// Level names are case-sensitive. A null level is a type error, unlike ammo, where null means
// absent. A repeated level key is refused.
TEST(Config, ALevelOfPlayIsOneOfTheThreeNamesAndGivenOnce) {
  const std::string base = TEAM.substr(0, TEAM.size() - 1);
  struct Case {
    std::string team, message;
  } cases[] = {
      {base + R"(,"level":"Hard"})", "unknown variant `Hard`, expected one of `easy`, `normal`, `hard`"},
      {base + R"(,"level":"expert"})", "unknown variant `expert`"},
      {base + R"(,"level":2})", "invalid type: integer `2`, expected a string"},
      {base + R"(,"level":null})", "invalid type: null, expected a string"},
      {base + R"(,"level":"easy","level":"hard"})", "duplicate field `level`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.team);
    auto cfg = config::read_game_cfg(with_team(c.team));
    ASSERT_FALSE(cfg.ok());
    // Messages are matched as substrings, so the `expert` case passes whatever list of expected
    // variants follows it.
    EXPECT_NE(cfg.error().find(c.message), std::string::npos) << cfg.error();
  }
}
