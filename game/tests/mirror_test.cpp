// A mirroring engine (the other player, a watcher, a replay) fed the running engine's texts
// hears, sees and shakes as the runner does, on hand-made seabeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"

namespace {

// The runner plays both teams by computer online, so it runs every turn and speaks; the
// mirror calls both teams remote, as a watcher's engine does, and only listens.
struct RunnerAndMirror {
  Bench runner_bench, mirror_bench;
  std::unique_ptr<Game> runner, mirror;
  size_t delivered = 0;

  RunnerAndMirror() {
    const std::string cfg = versus_config(",\"online\":true" + EMPTY_SEA);
    runner = runner_bench.make(cfg);
    mirror = mirror_bench.make(cfg);
    mirror->set_ctrl(0, "remote");
    mirror->set_ctrl(1, "remote");
    for (Game* g : {runner.get(), mirror.get()}) {
      g->ents.clear();
      for (Unit& u : g->units) u.dead = true;
      g->water_y = 1230;
    }
  }
  // Every text the runner said since the last delivery, handed to the mirror in order.
  void deliver() {
    const auto& calls = runner_bench.host.calls;
    for (; delivered < calls.size(); ++delivered)
      if (calls[delivered].rfind("send:", 0) == 0) mirror->on_net(calls[delivered].substr(5));
  }
  // What each side played: sounds, voices and banners, in order.
  static std::vector<std::string> heard(const Bench& b) {
    std::vector<std::string> out;
    for (const std::string& c : b.host.calls)
      if (c.rfind("send:", 0) != 0) out.push_back(c);
    return out;
  }
  std::vector<std::string> runner_heard() const { return heard(runner_bench); }
  std::vector<std::string> mirror_heard() const { return heard(mirror_bench); }
};

std::vector<std::pair<ParticleKind, std::string>> looks(const Game& g) {
  std::vector<std::pair<ParticleKind, std::string>> out;
  for (const Particle& p : g.view.particles) out.emplace_back(p.kind, p.color);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Each entity's own moment, run on the runner entity pass by entity pass and delivered after each.
TEST(Mirror, HearsAndShakesAsTheRunnerDoesAtEveryEntitysMoment) {
  struct Case {
    const char* name;
    const char* kind;
    double fuse;
    int passes;
    std::string must_hear;
  } cases[] = {
      {"a whirlpool's last tick", "whirl", 1, 1, "sfx:splash"},
      {"a tentacle's drop and strike", "tentacle", 0, 36, "sfx:drop"},
      {"an abyssal bomb's blast", "nuke", 1, 1, "sfx:boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerAndMirror p;
    Ent& e = put_ent(*p.runner, kind_of(c.kind), 1400, 900);
    e.fuse = c.fuse;
    e.rest = true;
    for (int i = 0; i < c.passes; ++i) {
      p.runner->entity_pass();
      p.deliver();
    }
    const auto heard = p.runner_heard();
    EXPECT_NE(std::find(heard.begin(), heard.end(), c.must_hear), heard.end());
    EXPECT_EQ(p.mirror_heard(), heard);
    EXPECT_GT(p.runner->view.shake, 0);
    EXPECT_EQ(p.mirror->view.shake, p.runner->view.shake);
    EXPECT_EQ(p.mirror->view.blind, p.runner->view.blind);
    EXPECT_EQ(p.mirror->water_y, p.runner->water_y);
  }
}

TEST(Mirror, TheAbyssalBombRaisesTheMirrorsBrineAtOnce) {
  RunnerAndMirror p;
  Ent& nuke = put_ent(*p.runner, EntKind::Nuke, 1400, 900);
  nuke.fuse = 1;
  nuke.rest = true;
  p.runner->entity_pass();
  p.deliver();
  EXPECT_EQ(p.runner->water_y, 1190);
  EXPECT_EQ(p.mirror->water_y, 1190);
  EXPECT_EQ(p.mirror->view.shake, 30);
  EXPECT_EQ(p.mirror->view.blind, 170);
}

// Trails and swirls: the mirror makes them from the entities the stream shows it.
TEST(Mirror, MakesTheTrailsAndSwirlsOfTheEntitiesItIsShown) {
  struct Case {
    const char* name;
    const char* kind;
    double vx;
    uint64_t clock;  // a tick on which the look is made
    ParticleKind look;
  } cases[] = {
      {"torpedo trail", "torpedo", 4, 2, ParticleKind::Puff},
      {"whirlpool swirl", "whirl", 0, 3, ParticleKind::Bubble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerAndMirror p;
    Ent& e = put_ent(*p.runner, kind_of(c.kind), 1400, 300, c.vx, 0);
    e.fuse = 200;
    p.runner->clock = c.clock;
    p.runner->entity_pass();
    p.runner->send_stream();
    p.deliver();
    ASSERT_EQ(p.mirror->ents.size(), 1u);
    p.mirror->clock = c.clock - 1;
    p.mirror->tick();  // the mirror's own tick c
    ASSERT_EQ(p.mirror->clock, c.clock);
    const auto made = looks(*p.runner);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, c.look);
    EXPECT_EQ(looks(*p.mirror), made);
    // On other ticks neither side makes one.
    p.mirror->view.particles.clear();
    p.mirror->tick();
    EXPECT_TRUE(p.mirror->view.particles.empty());
  }
}

// A squid falling fast flails; the stream carries the fall speed so the mirror draws it too.
TEST(Mirror, TheStreamCarriesTheFallSpeed) {
  RunnerAndMirror p;
  stage_unit(*p.runner, 0, 1400, 600, false).vy = 6.25;
  p.runner->send_stream();
  p.deliver();
  EXPECT_EQ(p.mirror->units[0].vy, 6.25);
  // A row from an engine that does not send it leaves the fall speed as it was.
  p.mirror->on_net(R"({"k":"s","u":[[12.3,40.5,87,-1,0.46,0,0,0,0,1,0]]})");
  EXPECT_EQ(p.mirror->units[0].x, 12.3);
  EXPECT_EQ(p.mirror->units[0].vy, 6.25);
}

// Refusals and the fuse setting are shown to whoever watches the player, not only the player.
TEST(Mirror, BannersOfTheRunnersControlsReachTheMirror) {
  RunnerAndMirror p;
  p.runner->set_ctrl(0, "human");
  stand_unit(*p.runner, 0, 1400, 700).dead = false;
  p.runner->units[0].placed = true;
  turn_of(*p.runner, 0);
  p.runner->press("3", true);
  p.runner->select_weapon("coral");
  p.runner->fire(0, 1400, 690);  // onto the shooter itself
  p.deliver();
  const auto heard = p.runner_heard();
  EXPECT_EQ(heard, (std::vector<std::string>{"banner:Fuse: 3 seconds", "sfx:select", "banner:Too crowded for coral!"}));
  EXPECT_EQ(p.mirror_heard(), heard);
}
