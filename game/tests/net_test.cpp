#include <gtest/gtest.h>

#include <deque>

#include "fixtures.hpp"

namespace {

// A host that queues what its engine sends, for the test to deliver to the peer in order.
struct QueueHost : RecordingHost {
  std::deque<std::string> outbox;
  void send(std::string_view message) override { outbox.emplace_back(message); }
};

struct Pair {
  QueueHost host_a, host_b;
  gfx::MemoryGraphics graphics;
  FixedRandom random;
  std::unique_ptr<Game> a, b;
  size_t sent_bytes = 0;

  explicit Pair(const std::string& config) {
    auto made_a = Game::create(config, "{}", Platform{&host_a, &graphics, &random});
    auto made_b = Game::create(config, "{}", Platform{&host_b, &graphics, &random});
    a = made_a.take();
    b = made_b.take();
    a->brain = std::make_unique<ai::Computer>();
    b->brain = std::make_unique<ai::Computer>();
    // Each side plays its own team by computer; the other team is the peer's.
    a->set_ctrl(0, "cpu");
    a->set_ctrl(1, "remote");
    b->set_ctrl(0, "remote");
    b->set_ctrl(1, "cpu");
  }
  void deliver() {
    while (!host_a.outbox.empty()) {
      sent_bytes += host_a.outbox.front().size();
      b->on_net(host_a.outbox.front());
      host_a.outbox.pop_front();
    }
    while (!host_b.outbox.empty()) {
      sent_bytes += host_b.outbox.front().size();
      a->on_net(host_b.outbox.front());
      host_b.outbox.pop_front();
    }
  }
};

std::string online_config(int seed, bool placement) {
  std::string text = versus_config(std::string(",\"online\":true") + (placement ? ",\"placement\":true" : ""));
  text.replace(text.find("\"seed\":12"), 9, "\"seed\":" + std::to_string(seed));
  return text;
}

}  // namespace

// The host's engine (team 0 is its own) begins; the guest's waits for the first snapshot.
TEST(Net, TwoEnginesPlayOneMatchInStep) {
  for (bool placement : {false, true}) {
    for (int seed : {3, 41}) {
      Pair p(online_config(seed, placement));
      // The host's page calls its own team "human"; the computer then plays it here.
      p.a->set_ctrl(0, "human");
      p.a->start();
      p.a->set_ctrl(0, "cpu");
      p.b->start();
      EXPECT_EQ(p.b->state, placement ? State::Place : State::Wait);
      auto strip = [](std::string s) {
        s.erase(s.find("\"auth\":"), s.find(',', s.find("\"auth\":")) - s.find("\"auth\":") + 1);
        return s;
      };
      int snapshots = 0;
      // Each side's messages reach the other before it ticks again, as over a prompt relay.
      auto exchange = [&] {
        bool snapshot = false;
        for (const auto& m : p.host_a.outbox) snapshot |= m.rfind("{\"k\":\"T\"", 0) == 0;
        for (const auto& m : p.host_b.outbox) snapshot |= m.rfind("{\"k\":\"T\"", 0) == 0;
        p.deliver();
        if (!snapshot) return;
        ++snapshots;
        // After every snapshot both sides agree on everything but authority.
        EXPECT_EQ(strip(p.a->debug()), strip(p.b->debug())) << "seed " << seed;
      };
      exchange();
      for (int t = 0; t < 200000 && !(p.a->state == State::Over && p.b->state == State::Over); ++t) {
        p.a->tick();
        exchange();
        p.b->tick();
        exchange();
      }
      ASSERT_EQ(p.a->state, State::Over) << "seed " << seed << " placement " << placement << " a: cur " << p.a->cur
                                         << " queue " << p.a->place_queue.size() << " debug " << p.a->debug()
                                         << " b: state " << int(p.b->state) << " cur " << p.b->cur << " queue "
                                         << p.b->place_queue.size() << " " << p.b->debug();
      ASSERT_EQ(p.b->state, State::Over);
      EXPECT_EQ(p.a->winner, p.b->winner);
      EXPECT_GT(snapshots, 2);
      // Every hole and slab reached the other side: the seabeds are equal cell for cell.
      EXPECT_TRUE(p.a->terrain->grid() == p.b->terrain->grid()) << "seed " << seed;
      for (int i = 0; i < 200; ++i) {
        p.a->tick();
        p.b->tick();
      }
      EXPECT_EQ(p.host_a.overs.size(), 1u);
      EXPECT_EQ(p.host_b.overs, p.host_a.overs);
    }
  }
}

TEST(Net, SnapshotRoundTripsAndOddSnapshotsAreRefused) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  // A guest's engine: it waits for the first turn, so this is the opening position.
  g->set_ctrl(0, "remote");
  g->start();
  const std::string state = g->full_state();
  Bench other;
  auto h = other.make(versus_config(",\"online\":true"));
  h->set_ctrl(0, "remote");
  h->on_net("{\"k\":\"T\",\"s\":" + state + "}");
  EXPECT_EQ(h->full_state(), state);
  EXPECT_FALSE(h->auth());

  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = state;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return "{\"k\":\"T\",\"s\":" + s + "}";
  };
  const std::string refused[] = {
      with(",\"winner\":-2", ""),                       // a key missing
      with("\"cur\":0", "\"cur\":0.0"),                 // an integer written as a fraction
      with("\"cur\":0", "\"cur\":5"),                   // no such team
      with("\"state\":\"wait\"", "\"state\":\"dance\""),// no such state
      with("\"weapon\":0", "\"weapon\":18"),            // no such weapon
      with("\"x\":", "\"x\":null,\"xx\":"),             // non-finite written as null
  };
  for (const std::string& msg : refused) {
    Bench fresh;
    auto f = fresh.make(versus_config(",\"online\":true"));
    const std::string before = f->full_state();
    f->on_net(msg);
    EXPECT_EQ(f->full_state(), before) << msg.substr(0, 200);
  }
}

TEST(Net, StreamRowsDefaultsAndRounding) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  g->set_ctrl(0, "remote");  // this engine mirrors team 0's turn
  g->units[3].x = 777;
  g->on_net(R"({"k":"s","u":[[12.3,40.5,87.9,-1,0.46,0,1,1,0,1,24],[1,2,3],null],"tm":12.5,"st":"retreat","wp":"nuke"})");
  EXPECT_EQ(g->units[0].x, 12.3);
  EXPECT_EQ(g->units[0].hp, 87);
  EXPECT_EQ(g->units[0].face, -1);
  EXPECT_EQ(g->units[0].aim, 0.46);
  EXPECT_TRUE(g->units[0].ground);
  EXPECT_EQ(g->units[0].anim, 24);
  EXPECT_EQ(g->units[1].y, 2);
  EXPECT_EQ(g->units[1].aim, 0);
  EXPECT_TRUE(g->units[1].placed);  // missing position 9 reads as placed
  EXPECT_EQ(g->units[2].x, 0);      // a row of null: every default
  EXPECT_EQ(g->units[2].hp, 0);
  EXPECT_FALSE(g->units[2].dead);
  EXPECT_EQ(g->units[3].x, 777);    // no row: untouched
  EXPECT_EQ(g->timer, 12.5);
  EXPECT_EQ(g->state, State::Retreat);
  EXPECT_EQ(g->teams[0].weapon, weapons::widx("nuke"));
  EXPECT_EQ(g->power, 0);
  EXPECT_FALSE(g->charging);
  EXPECT_EQ(g->fuse, 3);
  // The running engine ignores a stray stream.
  g->set_ctrl(0, "human");
  g->on_net(R"({"k":"s","u":[[5,5,5]]})");
  EXPECT_EQ(g->units[0].x, 12.3);
}

TEST(Net, StreamWritesRoundedPositionsAndAim) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  g->units[0].x = 12.25;
  g->units[0].aim = 0.456;
  g->units[0].hp = 87;
  g->send_stream();
  const std::string& sent = bench.host.calls.back();
  EXPECT_NE(sent.find("\"u\":[[12.3,"), std::string::npos) << sent;
  EXPECT_NE(sent.find(",87,1.0,0.46,0,"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"k\":\"s\""), std::string::npos);
}

TEST(Net, EntitiesKeepGlidingFromWhereTheyWereDrawn) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  g->set_ctrl(0, "remote");
  g->ents[0].rx = 111;
  g->ents[0].ry = 222;
  const std::string known = R"({"age":1,"armed":0.0,"bounce":0.0,"fuse":0.0,"id":)" + std::to_string(g->ents[0].id) +
                            R"(,"owner":0,"rest":true,"rot":0.0,"rx":5.0,"ry":5.0,"t":"mine","trig":false,"vx":0.0,"vy":0.0,"wind":false,"x":500.0,"y":600.0})";
  const std::string fresh = R"({"age":1,"armed":0.0,"bounce":0.0,"fuse":0.0,"id":999,"owner":3,"rest":false,"rot":0.0,"rx":5.0,"ry":5.0,"t":"torpedo","trig":false,"vx":1.0,"vy":0.0,"wind":true,"x":800.0,"y":300.0})";
  g->on_net(R"({"k":"s","e":[)" + known + "," + fresh + "]}");
  ASSERT_EQ(g->ents.size(), 2u);
  EXPECT_EQ(g->ents[0].rx, 111);
  EXPECT_EQ(g->ents[0].x, 500);
  EXPECT_EQ(g->ents[1].rx, 800);
  EXPECT_EQ(g->ents[1].ry, 300);
  // An entity list that does not decode leaves the entities alone.
  g->on_net(R"({"k":"s","e":[{"id":1}]})");
  EXPECT_EQ(g->ents.size(), 2u);
}

TEST(Net, JunkIsIgnored) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  g->set_ctrl(0, "remote");
  const std::string before = g->full_state();
  const std::string junk[] = {
      "", "not json", "[]", "{}", R"({"k":1})", R"({"k":"zz"})", R"({"k":"fx","f":"blind"})",
      R"({"k":"T"})", R"({"k":"T","s":[]})", std::string(2 << 20, ' ') + "{}", std::string(5000, '[') + "{}",
  };
  for (const std::string& m : junk) g->on_net(m);
  EXPECT_EQ(g->full_state(), before);
  EXPECT_EQ(g->view.blind, 0);
}

TEST(Net, OfflineEnginesIgnoreStreamsButApplyEffectsAndSnapshots) {
  Bench bench;
  auto g = bench.make(versus_config());
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->auth());
  g->on_net(R"({"k":"s","tm":99})");
  EXPECT_EQ(g->timer, 0);
  g->on_net(R"({"k":"fx","f":"blind","a":{}})");
  EXPECT_EQ(g->view.blind, 170);
}

TEST(Net, AnEffectCannotFloodTheParticleList) {
  Bench bench;
  auto g = bench.make(versus_config(",\"online\":true"));
  ASSERT_TRUE(g);
  g->on_net(R"({"k":"fx","f":"ink","a":{"n":4000000000,"x":1,"y":1}})");
  EXPECT_LE(g->view.particles.size(), 900u);
  g->view.particles.clear();
  g->on_net(R"({"k":"fx","f":"x","a":{"r":1e300,"x":100,"y":100}})");
  EXPECT_LE(g->view.particles.size(), 1000u);
  g->tick();
  EXPECT_LE(g->view.particles.size(), 900u);
}
