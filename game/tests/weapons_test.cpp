#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_write.hpp"
#include "weapons/weapons.hpp"

TEST(Weapons, WidxFindsExactIdsAndFallsBackToTheTorpedo) {
  struct Case {
    const char* id;
    size_t index;
  } cases[] = {{"torpedo", 0}, {"nuke", 5}, {"skip", 17}, {"coral", 16}, {"Nuke", 0}, {"", 0}, {"nuke ", 0}};
  for (const Case& c : cases) EXPECT_EQ(weapons::widx(c.id), c.index) << c.id;
}

TEST(Weapons, FreeWeaponsAreExactlyTheUnlimitedOnes) {
  for (const auto& w : weapons::catalogue()) EXPECT_EQ(w.cost == 0, w.ammo == -1) << w.id;
}

TEST(Weapons, EachRoleOfTheComputersHasTheNumbersItReads) {
  using weapons::Role;
  for (const auto& w : weapons::catalogue()) {
    SCOPED_TRACE(w.id);
    switch (w.plan.role) {
      case Role::Thrown:
        EXPECT_EQ(w.mode, weapons::Mode::Charge);
        EXPECT_EQ(w.use, weapons::Use::Launch);
        EXPECT_FALSE(w.shot.kind.empty());
        EXPECT_GT(w.radius, 0);
        EXPECT_GT(w.damage, 0);
        EXPECT_GT(w.plan.gain, 0);
        break;
      case Role::Strike:
        EXPECT_EQ(w.mode, weapons::Mode::Target);
        EXPECT_GT(w.radius, 0);
        EXPECT_GT(w.damage, 0);
        EXPECT_GT(w.plan.gain, 0);
        break;
      case Role::Chain: EXPECT_GT(w.reach, 0); [[fallthrough]];
      case Role::Line:
      case Role::Slap:
      case Role::Quake:
        EXPECT_EQ(w.mode, weapons::Mode::Instant);
        EXPECT_GT(w.damage, 0);
        break;
      case Role::None: break;
    }
  }
}

TEST(Weapons, ModesAreWrittenAsThePageNamesThem) {
  std::vector<std::string_view> names;
  for (weapons::Mode m : {weapons::Mode::Charge, weapons::Mode::Instant, weapons::Mode::Target, weapons::Mode::Drop})
    names.push_back(weapons::mode_name(m));
  EXPECT_EQ(names, (std::vector<std::string_view>{"charge", "instant", "target", "drop"}));
}

TEST(Weapons, JsonListsTheCatalogueInIndexOrderWithThePagesKeys) {
  std::string text = weapons::weapons_json();
  EXPECT_EQ(text.rfind(
                R"([{"id":"torpedo","name":"Ink Torpedo","icon":"w_torpedo","desc":"Explodes on impact. The current pushes it around.","mode":"charge","ammo":-1,"cost":0,"radius":52.0,"damage":50.0},)",
                0),
            0u);
  EXPECT_NE(text.find(R"({"id":"skip","name":"Skip Turn","icon":"","desc":"Have a nap instead.","mode":"instant","ammo":-1,"cost":0,"radius":0.0,"damage":0.0}])"),
            std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 18);
}

// The page reads this text once at start (armory, weapon panel); it is kept byte for byte as
// it was saved from the engine before the catalogue was written as named declarations.
TEST(Weapons, JsonIsByteForByteTheSavedText) {
  std::ifstream in(KORVALLE_SOURCE_DIR "/game/tests/data/weapons.json", std::ios::binary);
  ASSERT_TRUE(in) << "game/tests/data/weapons.json is missing";
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(weapons::weapons_json(), saved);
}

namespace {

constexpr const char* ASSET_CATALOGUE = KORVALLE_SOURCE_DIR "/tools/assets/catalogue.json";

// What the asset scripts read of the catalogue: every weapon's id, icon (empty for none) and
// the squid's line after using it (empty when it says a generic one), one weapon a line.
std::string asset_catalogue() {
  std::string out = "[\n";
  for (size_t i = 0; i < weapons::COUNT; ++i) {
    const weapons::Weapon& w = weapons::at(i);
    out += "  {\"id\": ";
    json::write_string(out, w.id);
    out += ", \"icon\": ";
    json::write_string(out, w.icon);
    out += ", \"voice\": ";
    json::write_string(out, w.generic_voice ? std::string() : weapons::squid_line(w));
    out += i + 1 < weapons::COUNT ? "},\n" : "}\n";
  }
  return out + "]\n";
}

}  // namespace

// The asset scripts (tools/assets) take the weapons' pictures and voices from this file rather
// than from a list of their own; it must say what the catalogue says. After changing the
// catalogue, write it again with
//   build/native/core_tests --gtest_also_run_disabled_tests --gtest_filter='*WritesTheAssetCatalogue'
TEST(Weapons, TheAssetScriptsReadTheCatalogueAsItIs) {
  std::ifstream in(ASSET_CATALOGUE, std::ios::binary);
  ASSERT_TRUE(in) << ASSET_CATALOGUE << " is missing";
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, asset_catalogue()) << "tools/assets/catalogue.json is out of date; write it again (see above)";
}

TEST(WeaponsTool, DISABLED_WritesTheAssetCatalogue) {
  std::ofstream out(ASSET_CATALOGUE, std::ios::binary | std::ios::trunc);
  out << asset_catalogue();
  out.close();
  EXPECT_TRUE(out) << "could not write " << ASSET_CATALOGUE;
}
