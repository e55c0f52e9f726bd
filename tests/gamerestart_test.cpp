// Where a game longer than the record starts again.
#include "gamerestart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A game of that many plies whose listed plies are captures or pawn moves.
std::vector<bool> game(int plies, const std::vector<int>& irreversiblePlies) {
  std::vector<bool> irreversible(size_t(plies), false);
  for (int ply : irreversiblePlies) irreversible[size_t(ply - 1)] = true;
  return irreversible;
}

}  // namespace

TEST(ChooseRestartPly, AfterTheLastIrreversiblePlyElseTheLastReversibleOnes) {
  struct Case {
    int plies;
    std::vector<int> irreversible;
    int restart;
  };
  const std::vector<Case> cases = {
      // A game the record holds is never restarted.
      {1, {1}, 0},
      {GAME_HISTORY_SIZE, {}, 0},
      {GAME_HISTORY_SIZE, {599}, 0},
      // After the latest capture or pawn move whose rest fits with room to spare.
      {601, {10}, 10},
      {601, {2}, 2},
      {601, {10, 300, 580}, 580},
      {700, {50, 300, 699}, 699},
      {900, {100, 400, 899}, 899},
      // The last ply is played after the restart, so that it is classified.
      {700, {650, 700}, 650},
      {700, {699, 700}, 699},
      // Whatever comes after the restart must fit below the record's size.
      {601, {1}, 601 - RESTART_REVERSIBLE_PLIES},
      {700, {100}, 700 - RESTART_REVERSIBLE_PLIES},
      {700, {101}, 101},
      {700, {700}, 700 - RESTART_REVERSIBLE_PLIES},
      {900, {}, 900 - RESTART_REVERSIBLE_PLIES},
      {1400, {200, 700}, 1400 - RESTART_REVERSIBLE_PLIES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plies) + " plies");
    EXPECT_EQ(chooseRestartPly(game(c.plies, c.irreversible)), c.restart);
  }
}
