#include <gtest/gtest.h>

#include <algorithm>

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
