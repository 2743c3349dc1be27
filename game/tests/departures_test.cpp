// Seats that leave an online match of three or four for good: who sinks their team, and what a
// mirror does when it only hears of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "fixtures.hpp"

namespace {

// An online room of `seats` teams of two, every team remote until `seat` names the page's own.
std::string room_config(int seats, bool placement = false) {
  std::string teams;
  for (int i = 0; i < seats; ++i) {
    if (i) teams += ',';
    teams += "{\"name\":\"Squad " + std::to_string(i) +
             "\",\"color\":\"#ff5fb0\",\"hue\":0,\"kind\":\"squid\",\"ctrl\":\"remote\",\"size\":2,\"hp\":100,"
             "\"names\":[\"A\",\"B\"]}";
  }
  return "{\"seed\":12,\"theme\":\"reef\",\"teams\":[" + teams + "],\"mines\":0,\"turnTime\":45,\"online\":true" +
         (placement ? ",\"placement\":true" : "") + "}";
}

// The engine of the page whose own team is `own`, played by the computer.
std::unique_ptr<Game> seat(Bench& bench, int seats, uint32_t own, bool placement = false) {
  auto g = bench.make(room_config(seats, placement));
  if (g) g->set_ctrl(own, "cpu");
  return g;
}

bool sank(const Game& g, uint32_t team) {
  return std::all_of(g.units.begin(), g.units.end(), [&](const Unit& u) { return u.team != team || (u.dead && u.hp == 0); });
}

std::vector<std::string> sent(const RecordingHost& host) {
  std::vector<std::string> out;
  for (const std::string& c : host.calls)
    if (c.rfind("send:", 0) == 0) out.push_back(c.substr(5));
  return out;
}

const std::string GONE_2 = R"({"a":{"team":2},"f":"gone","k":"fx"})";

}  // namespace

// Whatever plays team 0 on a page (a person or, in tests, the computer), that page begins.
TEST(Departures, TheFirstTurnBeginsOnTheEngineOfTeamZero) {
  for (const char* ctrl : {"human", "cpu"}) {
    Bench bench;
    auto g = bench.make(room_config(3));
    ASSERT_TRUE(g);
    g->set_ctrl(0, ctrl);
    g->start();
    EXPECT_EQ(g->state, State::Turn) << ctrl;
    EXPECT_TRUE(g->auth());
  }
  Bench bench;
  auto guest = seat(bench, 3, 2);
  guest->start();
  EXPECT_EQ(guest->state, State::Wait);
  EXPECT_TRUE(sent(bench.host).empty());
}

// The engine running the turn sinks the departed team at once: each unit drowns where it stands,
// then the team's "gone" record; mirrors apply that record and nothing else happens there.
TEST(Departures, TheRunningEngineSinksTheTeamAndItsMirrorsFollow) {
  Bench bench;
  auto runner = seat(bench, 3, 0);
  runner->start();
  ASSERT_TRUE(runner->auth());
  bench.host.calls.clear();
  runner->team_left(2, false);
  EXPECT_TRUE(sank(*runner, 2));
  EXPECT_FALSE(sank(*runner, 1));
  EXPECT_EQ(runner->state, State::Turn);  // someone else's unit drowned: the turn goes on
  const auto said = sent(bench.host);
  ASSERT_EQ(said.size(), 5u);
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.find("\"splash\"") != std::string::npos; }), 2);
  EXPECT_EQ(said.back(), GONE_2);

  Bench other;
  auto mirror = seat(other, 3, 1);
  mirror->start();
  for (const std::string& m : said) mirror->on_net(m);
  EXPECT_TRUE(sank(*mirror, 2));
  EXPECT_TRUE(sent(other.host).empty());
}

// A page that is not running the turn only remembers; it sinks the team when it next runs one,
// unless the team is gone by then.
TEST(Departures, AMirrorRemembersAndSinksWhenItRunsTheNextTurn) {
  Bench bench;
  auto g = seat(bench, 3, 1);
  g->start();
  g->team_left(2, false);
  g->tick();
  EXPECT_FALSE(sank(*g, 2));
  EXPECT_TRUE(sent(bench.host).empty());

  turn_of(*g, 2);  // this page's own team's turn begins (unit 2 is its first unit)
  g->tick();
  EXPECT_TRUE(sank(*g, 2));
  auto said = sent(bench.host);
  EXPECT_NE(std::find(said.begin(), said.end(), GONE_2), said.end());

  // Already sunk by whoever ran the turn before: nothing more is said.
  Bench later;
  auto h = seat(later, 3, 1);
  h->start();
  h->team_left(2, false);
  h->apply_fx(fx::Gone{2});
  turn_of(*h, 2);
  h->tick();
  said = sent(later.host);
  EXPECT_EQ(std::find(said.begin(), said.end(), GONE_2), said.end());
}

// The departed team was running the turn: only the page named to take over does, from what it
// mirrored. A snapshot of the turn under way comes first, the turn ends where it stands, and the
// ids its engine gave out are not given out again.
TEST(Departures, ThePageNamedTakesADepartedTurnOver) {
  for (bool take_over : {false, true}) {
    Bench bench;
    auto g = seat(bench, 3, 0);
    ASSERT_TRUE(g);
    turn_of(*g, 4);  // team 2's turn, run by its own page
    ASSERT_FALSE(g->auth());
    Ent& shot = put_ent(*g, EntKind::Torpedo, 800, 100, 3, 0);
    shot.id = g->next_id + 10;  // streamed by the departed engine, which gave out more ids
    const uint32_t streamed = shot.id;
    g->team_left(2, take_over);
    const auto said = sent(bench.host);
    if (!take_over) {
      EXPECT_FALSE(g->auth());
      EXPECT_FALSE(sank(*g, 2));
      EXPECT_TRUE(said.empty());
      continue;
    }
    EXPECT_TRUE(g->auth());
    EXPECT_TRUE(sank(*g, 2));
    EXPECT_EQ(g->state, State::Settle);
    EXPECT_GT(g->next_id, streamed);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said.front().rfind("{\"k\":\"T\"", 0), 0u);
    EXPECT_NE(said.front().find("\"state\":\"settle\""), std::string::npos);
    EXPECT_EQ(said.back(), GONE_2);
  }
}

// A snapshot of a turn under way sets the record straight without announcing a turn.
TEST(Departures, ASnapshotOfATurnUnderWayAnnouncesNothing) {
  Bench bench;
  auto runner = seat(bench, 3, 0);
  runner->start();
  const std::string state = runner->full_state();
  for (const auto& [from, to, banners] : {std::tuple{"\"turn\"", "\"turn\"", 1}, std::tuple{"\"turn\"", "\"settle\"", 0}}) {
    Bench other;
    auto mirror = seat(other, 3, 1);
    std::string s = state;
    s.replace(s.find(from), std::string(from).size(), to);
    mirror->on_net("{\"k\":\"T\",\"s\":" + s + "}");
    EXPECT_EQ(mirror->full_state(), s);
    EXPECT_EQ(std::count_if(other.host.calls.begin(), other.host.calls.end(),
                            [](const std::string& c) { return c.rfind("banner:", 0) == 0; }),
              banners)
        << to;
  }
}

// The seat of team 0 left before the first turn: the page taking over begins it with the next team.
TEST(Departures, ADepartedTeamZeroNeverGetsTheFirstTurn) {
  Bench bench;
  auto g = seat(bench, 3, 1);
  g->start();
  ASSERT_EQ(g->state, State::Wait);
  g->team_left(0, true);
  EXPECT_TRUE(sank(*g, 0));
  EXPECT_EQ(g->state, State::Turn);
  EXPECT_EQ(g->cur, 1u);
  EXPECT_TRUE(g->auth());
}

// During placement the departed team's units leave the queue; when one of them was to place
// next, the next placer's turn comes on every engine alike.
TEST(Departures, GoneLeavesThePlacementQueue) {
  Bench bench;
  auto g = seat(bench, 3, 1, true);
  g->start();
  ASSERT_EQ(g->place_queue, (std::vector<uint32_t>{1, 3, 5, 2, 4, 6}));
  g->apply_fx(fx::Gone{2});  // not placing now: the queue loses its units only
  EXPECT_EQ(g->place_queue, (std::vector<uint32_t>{1, 3, 2, 4}));
  EXPECT_EQ(g->cur, 0u);
  g->apply_fx(fx::Gone{0});  // placing now: team 1 places next
  EXPECT_EQ(g->place_queue, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(g->cur, 1u);
  EXPECT_EQ(g->active_id, 3u);
  EXPECT_TRUE(sank(*g, 0));
  EXPECT_TRUE(sank(*g, 2));
  g->apply_fx(fx::Gone{7});  // no such team: nothing changes
  EXPECT_EQ(g->place_queue, (std::vector<uint32_t>{3, 4}));
}

// Offline matches, and teams the match does not have, ignore the notice.
TEST(Departures, NoticesOutsideAnOnlineMatchAreIgnored) {
  Bench bench;
  auto offline = bench.make(versus_config());
  offline->start();
  offline->team_left(1, true);
  EXPECT_FALSE(sank(*offline, 1));
  EXPECT_TRUE(offline->departed.empty());
  auto online = seat(bench, 3, 0);
  online->start();
  online->team_left(3, true);
  online->team_left(4000000000u, true);
  EXPECT_TRUE(online->departed.empty());
}
