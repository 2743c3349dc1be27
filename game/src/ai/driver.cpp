// The computer's turn, one tick at a time: a pause, a survey of the places within a short
// crawl, the walk to the best one, a careful plan there, then aiming and charging at a
// player's pace. During the retreat it backs away from a close enemy. It walks, takes up its
// weapon and uses it through input records as a player's keys and pointer do; its aim and its
// charge are its own (see carry_out).
#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "ai/ai.hpp"
#include "game/game.hpp"

namespace {

constexpr double AIM_SPEED = 0.03;      // radians per tick, as fast as a player turns
constexpr double CHARGE_RATE = tuning::CHARGE_RATE;  // power per tick, as a held fire key
constexpr int32_t STUCK_LIMIT = 20;
constexpr double HURRY_SECONDS = 12;
constexpr int32_t PAUSE_AFTER_PLAN = 25;
constexpr double SURVEY_REACH = 420;
constexpr double SPOT_SPACING = 45;
// The work done ahead per tick while thinking, surveying or walking, in ticks plus sub-steps
// of planned flights (about 2.5 ms in WebAssembly here): the survey's quick plans first, then
// the full plan. Whatever a turn needs fits in its thinking and surveying ticks.
constexpr int64_t WORK_AHEAD = 120'000;

}  // namespace

namespace ai {

std::optional<std::pair<double, double>> walk_step(const terrain::Terrain& t, double x, double y, double dir) {
  const double nx = x + tuning::WALK_STEP * dir;
  if (nx < tuning::WALK_EDGE || nx > tuning::WORLD_W - tuning::WALK_EDGE) return std::nullopt;
  const terrain::Stride step = terrain::stride(t.grid(), nx, y, tuning::CLIMB);
  // A real unit would start to fall where the step is a fall.
  if (step.result != terrain::Stride::Walk) return std::nullopt;
  if (t.solid(nx, step.y - 24) || t.solid(nx, step.y - 12)) return std::nullopt;
  return std::pair{nx, step.y};
}

}  // namespace ai

namespace {

using ai::CpuState;

// Uses the selected weapon now, on the target point if there is one.
void use_now(Game& g, size_t i, std::optional<Input::Point> target) {
  Input in;
  in.use = true;
  in.target = target;
  g.take_up(i, in);
}

// 1. Carry out the plan: strikes and in-place weapons at once, others after turning the
// aim towards it and charging to its power.
//
// The aim and the charge do not go through the held keys. The aim turns 0.03 a tick and
// lands on the planned angle exactly, where the keys turn it 0.025 and stop only at the
// ends. A player's charge spends its first tick at power 0 and is let go by the key, so it
// leaves a tick later than the computer's and only at whole steps of 1/75; the computer's
// charge gains its first step on the tick its aim arrives and lets go at the planned power
// exactly. Through the keys every computer shot would leave later and at another speed.
void carry_out(Game& g, const ai::Plan& plan, size_t i) {
  using weapons::Role;
  const Role role = weapons::at(plan.weapon % weapons::COUNT).plan.role;
  if (role == Role::Strike) {
    use_now(g, i, plan.tx && plan.ty ? std::optional(Input::Point{*plan.tx, *plan.ty}) : std::nullopt);
    return;
  }
  if (role == Role::Chain || role == Role::Quake) {
    use_now(g, i, std::nullopt);
    return;
  }
  Unit& u = g.units[i];
  const double gap = plan.aim - u.aim;
  if (std::abs(gap) > AIM_SPEED) {
    u.aim = u.aim + (gap > 0 ? AIM_SPEED : -AIM_SPEED);
    return;
  }
  u.aim = plan.aim;
  const size_t side = u.team < g.teams.size() ? u.team : g.cur;
  const size_t selected = side < g.teams.size() ? g.teams[side].weapon : 0;
  if (selected < weapons::COUNT && weapons::at(selected).mode == weapons::Mode::Charge) {
    if (!g.charging) {
      g.charging = true;
      g.power = CHARGE_RATE;
    } else {
      g.power = std::min(g.power + CHARGE_RATE, 1.0);
    }
    if (g.clock % 4 == 0) g.sfx("charge", g.power);
    if (g.power >= plan.power) {
      g.power = plan.power;
      g.fire(i, std::nullopt, std::nullopt);
    }
    return;
  }
  use_now(g, i, std::nullopt);
}

// One tick's walk a step the given way, as the walk keys would take it.
void step_towards(Game& g, size_t i, double dir) {
  Input in;
  in.left = dir < 0;
  in.right = dir > 0;
  g.steer(i, in);
}

// The places within a short crawl either way, a spot every SPOT_SPACING px, the unit's own first.
void list_spots(const Game& g, CpuState& c, const Unit& u) {
  c.spots.clear();
  c.spots.emplace_back(u.x, u.y);
  for (double dir : {-1.0, 1.0}) {
    double x = u.x, y = u.y, last = u.x;
    while (std::abs(x - u.x) < SURVEY_REACH) {
      const auto step = ai::walk_step(*g.terrain, x, y, dir);
      if (!step || step->second > g.water_y - 50) break;
      x = step->first;
      y = step->second;
      if (std::abs(x - last) >= SPOT_SPACING) {
        c.spots.emplace_back(x, y);
        last = x;
      }
    }
  }
}

// What standing at (sx, sy) is worth besides its shot: height, the walk, the brine, and what
// lies on the way there.
double spot_value(Game& g, const Unit& u, double sx, double sy) {
  double value = 4 * g.cosmetic();
  value += std::clamp((u.y - sy) / 25, -6.0, 8.0);  // higher ground is better
  value -= std::abs(sx - u.x) / 150;                 // a long walk costs
  if (sy > g.water_y - 110) value -= 12;
  const double lo = std::min(u.x, sx) - 20, hi = std::max(u.x, sx) + 20;
  for (const Ent& e : g.ents) {
    const bool on_way = e.x > lo && e.x < hi && std::abs(e.y - sy) < 60;
    const weapons::Motion motion = game::motion(e.kind);
    const bool mine = motion == weapons::Motion::Mine, crawler = motion == weapons::Motion::Crawl;
    if (mine && std::abs(e.x - sx) < 60 && std::abs(e.y - sy) < 50) {
      value -= 30;
    } else if ((mine || crawler) && on_way && std::hypot(e.x - u.x, e.y - u.y) > 30) {
      value -= 20;
    } else if (e.kind == EntKind::CrateHealth && e.rest && on_way) {
      value += u.hp < 60 ? 35 : 10;
    } else if (e.kind == EntKind::CrateWeapon && e.rest && on_way) {
      value += 14;
    }
  }
  return value;
}

// The quick plan at the survey's spot k: the one made ahead when nothing it read has changed
// since, otherwise made now.
ai::Plan quick_plan(Game& g, CpuState& c, size_t k, const Unit& there) {
  if (k < c.survey_plans.size()) {
    std::optional<ai::SpreadPlan> ahead = std::move(c.survey_plans[k]);
    c.survey_plans[k].reset();
    if (ahead && ahead->x() == there.x && ahead->y() == there.y && ahead->matches(g, there)) {
      c.survey_plans_used += 1;
      return ahead->finish(g, there);
    }
  }
  return ai::plan_shot(g, there, true);
}

// 2. The survey: every place within a short crawl, one quick plan per tick. False once it
// is over and the walk target is chosen.
bool survey(Game& g, CpuState& c, size_t i) {
  if (!c.best && c.next_spot == 0) list_spots(g, c, g.units[i]);
  if (c.next_spot >= 0 && size_t(c.next_spot) < c.spots.size()) {
    const Unit& u = g.units[i];
    const auto [sx, sy] = c.spots[size_t(c.next_spot)];
    c.next_spot += 1;
    Unit there = u;
    there.x = sx;
    there.y = sy;
    const ai::Plan p = quick_plan(g, c, size_t(c.next_spot - 1), there);
    const double total = p.score + spot_value(g, u, sx, sy);
    if (!c.best || total > c.best->value) c.best = ai::BestSpot{total, sx, p};
    return true;
  }
  c.walk_target = c.best ? c.best->x : g.units[i].x;
  c.stuck = 0;
  c.survey_plans.clear();
  return false;
}

// 3. Walk to the chosen place (false once there, out of time or stuck).
bool walk_to_target(Game& g, CpuState& c, size_t i) {
  Unit& u = g.units[i];
  const double target = *c.walk_target;
  if (!(std::abs(u.x - target) >= 1.5 && c.stuck <= STUCK_LIMIT && g.timer >= HURRY_SECONDS)) return false;
  if (!u.ground) return true;  // in the air: wait until it lands
  const double dir = target > u.x ? 1 : -1;
  const double x0 = u.x, y0 = u.y;
  step_towards(g, i, dir);
  const Unit& moved = g.units[i];
  c.stuck = std::hypot(moved.x - x0, moved.y - y0) < 0.5 ? c.stuck + 1 : 0;
  return true;
}

// 4. There: plan for real, choose the weapon, face the target, and pause before acting.
void plan_here(Game& g, CpuState& c, size_t i) {
  Unit& u = g.units[i];
  if (!u.ground) return;
  u.walking = 0;
  // The plan made over the last ticks is this tick's plan exactly when nothing it read has
  // changed since it started; otherwise the whole plan is made now.
  c.spread_used = c.spread && c.spread->matches(g, u);
  ai::Plan plan = c.spread_used ? c.spread->finish(g, u) : ai::plan_shot(g, u, false);
  c.spread.reset();
  Input choice;
  choice.weapon = plan.weapon;
  g.take_up(i, choice);
  Unit& me = g.units[i];
  if (weapons::at(plan.weapon).mode != weapons::Mode::Target) me.face = plan.face;
  plan.score = 0;  // only the shot is kept
  c.plan = plan;
  c.think = PAUSE_AFTER_PLAN;
}

// Where the walk to the chosen place will end, when this tick's step is still to come:
// walk_to_target stops within 1.5 px of the target or once the clock runs short (the clock
// loses a tick's time before every later step), and the steps it takes are walk_step's.
// Nothing when a step would be refused.
std::optional<std::pair<double, double>> walk_end(const Game& g, double x, double y, double target) {
  for (double timer = g.timer; std::abs(x - target) >= 1.5 && timer >= HURRY_SECONDS; timer -= tuning::TICK_SECONDS) {
    const auto step = ai::walk_step(*g.terrain, x, y, target > x ? 1 : -1);
    if (!step) return std::nullopt;
    std::tie(x, y) = *step;
  }
  return std::pair{x, y};
}

// Spends up to `budget` (ticks plus sub-steps of planned flights) on `plan` if it is still a
// plan for `there` in this world, otherwise starts it again. What is left of the budget.
int64_t step_ahead(const Game& g, std::optional<ai::SpreadPlan>& plan, const Unit& there, bool quick, int64_t budget) {
  if (!plan || plan->x() != there.x || plan->y() != there.y || !plan->matches(g, there)) plan.emplace(g, there, quick);
  if (plan->done()) return budget;
  const int64_t before = plan->work();
  plan->step(g, budget);
  return budget - (plan->work() - before);
}

// The plans the turn will need, a bounded slice per tick, each for where the unit expects to
// stand when it needs it: first the survey's quick plans for the places it will weigh, in
// its order, then the full plan for the unit's own place; once the survey has chosen, the
// full plan for where the walk there will end, or for where the unit stands while its
// steps go nowhere. A plan whose world has changed is started again; each plan checks the
// world once more when it is used.
void work_ahead(Game& g, CpuState& c, size_t i) {
  const Unit& u = g.units[i];
  int64_t budget = WORK_AHEAD;
  Unit there = u;
  if (!c.walk_target) {
    // Until the survey starts, the places it would list now.
    if (!c.best && c.next_spot == 0) list_spots(g, c, u);
    if (c.survey_plans.size() < c.spots.size()) c.survey_plans.resize(c.spots.size());
    for (size_t k = size_t(std::max(c.next_spot, 0)); k < c.spots.size() && budget > 0; ++k) {
      std::tie(there.x, there.y) = c.spots[k];
      budget = step_ahead(g, c.survey_plans[k], there, true, budget);
    }
    std::tie(there.x, there.y) = c.spots.empty() ? std::pair{u.x, u.y} : c.spots[0];
  } else if (c.stuck > 0) {
    // The last step went nowhere: the unit may stay here until it gives up walking.
  } else {
    if (!c.walk_end) {
      const auto end = walk_end(g, u.x, u.y, *c.walk_target);
      if (!end) return;  // the walk will not go as planned: the plan is made on the spot
      c.walk_end = *end;
    }
    std::tie(there.x, there.y) = *c.walk_end;
  }
  if (budget <= 0) return;
  step_ahead(g, c.spread, there, false, budget);
  c.spread_ticks += 1;
}

}  // namespace

namespace ai {

void Computer::turn_input(Game& g, size_t i) {
  if (i >= g.units.size()) return;
  CpuState& c = state;
  if (!c.plan) work_ahead(g, c, i);
  if (c.think > 0) {  // a short pause, as if thinking
    c.think -= 1;
    return;
  }
  if (c.plan) return carry_out(g, *c.plan, i);
  if (!c.walk_target && survey(g, c, i)) return;
  if (walk_to_target(g, c, i)) return;
  plan_here(g, c, i);
}

void Computer::retreat(Game& g, size_t i) {
  if (i >= g.units.size()) return;
  Unit& u = g.units[i];

  const Unit* nearest = nullptr;
  double best = 0;
  for (const Unit& e : g.units) {
    if (e.dead || !e.placed || e.team == u.team) continue;
    const double d = std::abs(e.x - u.x);
    if (!nearest || d < best) {
      nearest = &e;
      best = d;
    }
  }
  if (!nearest) {
    u.walking = 0;
    return;
  }
  if (std::abs(nearest->x - u.x) <= 170 && std::abs(nearest->y - u.y) <= 120) {
    const double dir = nearest->x > u.x ? -1 : 1;
    const auto step = ai::walk_step(*g.terrain, u.x, u.y, dir);
    if (step && u.ground && step->second < g.water_y - 60) {
      step_towards(g, i, dir);
      return;
    }
  }
  u.walking = 0;
}

}  // namespace ai
