// Seats that leave an online match for good. The match goes on without their teams: whichever
// engine runs the current turn sinks them, as the brine would, and its mirrors follow its
// effects. A mirror only remembers the departure; when the departed team itself was running
// the turn, nobody else runs it, so the page named to take over does, from what it mirrored.
#include <algorithm>

#include "game/game.hpp"

void Game::team_left(uint32_t team, bool take_over) {
  if (!cfg.online || team >= cfg.teams.size()) return;
  departed.insert(team);
  takes_over = take_over;
  mind_departures();
}

bool Game::team_alive(uint32_t team) const {
  return std::any_of(units.begin(), units.end(), [&](const Unit& u) { return u.team == team && !u.dead; });
}

// Called whenever something may have changed who runs the turn: a notice, and every tick.
void Game::mind_departures() {
  if (departed.empty() || state == State::Over) return;
  if (takes_over && departed.count(cur) && cfg.teams[cur].ctrl == Ctrl::Remote) take_turn_over();
  // Before the first turn a running engine has nothing to sink into yet.
  if (!auth() || state == State::Wait || state == State::Over) return;
  for (uint32_t team : departed)
    if (team_alive(team)) sink_team(team);
}

// The departed team's engine stopped mid-turn: this one runs that turn from here. What the
// mirrors and this engine hold differs only in what no stream carries, so a snapshot first
// makes every mirror agree; the departed team's turn ends where it stands.
void Game::take_turn_over() {
  cfg.teams[cur].ctrl = Ctrl::Nobody;
  // Ids given out since the turn began reached this engine only on the entities streamed.
  for (const Ent& e : ents) next_id = std::max(next_id, e.id + 1);
  charging = false;
  power = 0;
  if (state == State::Turn || state == State::Retreat || state == State::Settle) enter_settle();
  send_snapshot();
  for (uint32_t team : departed)
    if (team_alive(team)) sink_team(team);
  // It never began the first turn: this engine does, with the teams that are still here.
  if (state == State::Wait) next_turn(true);
}

// Swept away: each living unit drowns where it stands, then the team leaves the placement queue.
void Game::sink_team(uint32_t team) {
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].team == team && !units[i].dead) drown(i);
  fx(fx::Gone{team});
}
