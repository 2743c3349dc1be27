#pragma once
// The computer opponent: shot planning by simulated flight, and the turn driver's state.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "game/brain.hpp"
#include "terrain/terrain.hpp"

class Game;
struct Unit;

namespace ai {

// A shot the computer means to take.
struct Plan {
  std::optional<double> tx, ty;  // the target point of a targeted weapon, px
  double face = 1;               // +1 right, -1 left
  double aim = 0;                // radians above the horizontal
  double power = 0.1;            // charge to fire at, 0 to 1
  uint32_t weapon = 0;           // catalogue row
  double score = 0;              // what the planner thinks it is worth
};

// The best place found by the survey so far.
struct BestSpot {
  double value = 0;  // its shot's score plus what standing there is worth
  double x = 0;      // px
  Plan plan;         // the quick plan made there
};

// A plan for a spot chosen in advance (the full plan, or the survey's quick one), made a
// bounded number of candidate shots at a time over the ticks the computer spends thinking,
// surveying and walking. Its plan is the one-tick plan's exactly as long as nothing the plan
// reads has changed since it started: `matches` says so by comparing every input (the
// units, wind, brine and ammunition, and the grid's revision).
class SpreadPlan {
 public:
  // Starts the plan for `there`: the planner as it will stand when the plan is needed.
  SpreadPlan(const Game& g, const Unit& there, bool quick = false);
  // Weighs more candidate shots until their flights have cost `budget` (ticks plus
  // sub-steps flown); true once every thrown shot is weighed. Weighs nothing once the grid
  // has changed.
  bool step(const Game& g, int64_t budget);
  bool done() const;
  int64_t work() const;     // ticks plus sub-steps flown so far
  double x() const;         // where the planner was assumed to stand, px
  double y() const;
  // Whether `g`, with `unit` as the planner, is still the world the plan started from.
  bool matches(const Game& g, const Unit& unit) const;
  // The plan for `unit` as plan_shot(g, unit, quick) makes it, weighing whatever is left.
  // Only valid when `matches(g, unit)`.
  Plan finish(const Game& g, const Unit& unit);

 private:
  struct Work;
  std::shared_ptr<Work> work_;
};

// The computer's working state for one turn; reset at every turn start.
struct CpuState {
  int32_t think = 20;                             // ticks of pause left before the next phase
  std::optional<double> walk_target;              // x of the chosen place, px, once the survey is done
  std::optional<Plan> plan;                       // the shot, once planned at the chosen place
  std::optional<BestSpot> best;                   // the best place surveyed so far
  std::vector<std::pair<double, double>> spots;   // places within a short crawl (x, y of the feet), px
  int32_t next_spot = 0;                          // the next of `spots` to survey
  int32_t stuck = 0;                              // walking ticks in a row that moved less than half a px
  std::optional<std::pair<double, double>> walk_end;  // where the walk to `walk_target` will end (x, y), px
  std::vector<std::optional<SpreadPlan>> survey_plans;  // quick plans made ahead for `spots`, by index
  std::optional<SpreadPlan> spread;               // the full plan under way for where it expects to stand
  int32_t spread_ticks = 0;                       // ticks that weighed shots for it (for tests)
  bool spread_used = false;                       // the last full plan came from the spread work (for tests)
  int32_t survey_plans_used = 0;                  // survey spots whose quick plan was made ahead (for tests)
};

// The computer player: one tick of its turn at a time, as a player would take it.
class Computer final : public Brain {
 public:
  void begin_turn() override { state = CpuState{}; }
  void turn_input(Game& g, size_t unit) override;
  void retreat(Game& g, size_t unit) override;

  CpuState state;
};

// What to fire from the unit's (possibly hypothetical) spot. Quick plans use the coarse grid.
Plan plan_shot(const Game& g, const Unit& unit, bool quick);

// The same plan, found either the fast way (a remembered normal per cell, bouncing shots
// stopped once their motion provably repeats) or by flying every shot through step_body for
// its whole time. Both must give the same plan; tests compare them.
enum class Search : uint8_t { fast, exhaustive };
Plan plan_shot(const Game& g, const Unit& unit, bool quick, Search search);

// Where one planned thrown shot ends (a weapon whose role is Thrown, by catalogue index),
// or nothing when it is lost in the brine or off the world.
std::optional<std::pair<double, double>> shot_end(const Game& g, const Unit& unit, size_t weapon, double face,
                                                  double aim, double power, Search search);

// Where one step of walking would take a unit standing at (x, y), or nothing when the
// step is refused or walks off an edge.
std::optional<std::pair<double, double>> walk_step(const terrain::Terrain& t, double x, double y, double dir);

}  // namespace ai
