// The move step on its own: excluded moves are skipped without counting,
// and moves whose square the opponent wins are settled before any search
// (a king: illegal; at a reduced node: pruned) or searched on captures only.
#include <gtest/gtest.h>

#include <string>

#include "engine.h"
#include "game.h"
#include "moves.h"
#include "rootsearch.h"
#include "search.h"

namespace {

constexpr int ILLEGAL = 9999;
constexpr int PRUNED = 9998;

// The move step's effect on the node for one move.
struct StepResult {
  int alpha;
  int movesSearched;
  Move best;
};

// One move at pos, a node as the node search leaves it before its move loop
// (no table move, no threat).
StepResult stepMove(Position* pos, int depth, Move move, Move* exclusions = nullptr) {
  pos->hashMove = NO_MOVE;
  Position child;
  MoveStepResult r = runMoveStep(pos, depth, move, &child, 9999, -9999, exclusions);
  return {r.alpha, r.movesSearched, r.best};
}

// White to move: the queen is lost on a4 (bxa4), the king may not step onto
// the rook's rank, Kf1 and Qd5 are safe.
const char* const ROOT = "4k3/8/8/1p6/8/8/7r/3QK3 b - - 0 1";
const char* const INTO_NODE = "e8f7";

class MoveStep : public ::testing::Test {
 protected:
  void SetUp() override {
    root = prepareTestRoot(ROOT);
    ASSERT_NE(root, nullptr);
  }
  Position* root = nullptr;
};

// An excluded move scores 9999 for the child: it raises nothing and does not
// count. The list is read backwards from its last entry to the sentinel.
TEST_F(MoveStep, ExcludedMovesAreSkippedUncounted) {
  NodeBelow below(root, INTO_NODE);
  Position* node = &below.node;
  const Move safe = moveByText(node, "d1d5"), other = moveByText(node, "e1f1");
  Move listed[3] = {NO_MOVE, safe, other};
  Move beyondSentinel[3] = {safe, NO_MOVE, other};
  struct {
    const char* name;
    Move* exclusions;
    bool skipped;
  } cases[] = {
      {"no list", nullptr, false},
      {"in the list", &listed[2], true},
      {"before the sentinel", &beyondSentinel[2], false},
  };
  for (const auto& c : cases) {
    StepResult r = stepMove(node, 3, safe, c.exclusions);
    if (c.skipped) {
      EXPECT_EQ(r.alpha, -9999) << c.name;
      EXPECT_EQ(r.movesSearched, 0) << c.name;
      EXPECT_EQ(r.best, NO_MOVE) << c.name;
    } else {
      EXPECT_GT(r.alpha, -9000) << c.name;
      EXPECT_EQ(r.movesSearched, 1) << c.name;
      EXPECT_EQ(r.best, safe) << c.name;
    }
  }
}

// The losing-move rule, by node and move: a king onto an attacked square is
// illegal (9999, uncounted); at a reduced node any other losing move is
// pruned (9998, counted) unless it is the inherited threat; elsewhere the
// losing move is searched.
TEST_F(MoveStep, LosingMovesBeforeAnySearch) {
  NodeBelow below(root, INTO_NODE);
  Position* node = &below.node;
  const int madeFlags = node->nodeFlags;
  struct {
    const char* name;
    const char* move;
    bool reduced;
    bool inheritedThreat;  // the move is the node's inherited threat
    int childScore;        // 0: searched
  } cases[] = {
      {"king onto the rook's rank", "e1e2", false, false, ILLEGAL},
      {"king onto the rook's rank, reduced", "e1e2", true, false, ILLEGAL},
      {"lost queen, reduced", "d1a4", true, false, PRUNED},
      {"lost queen, reduced, the inherited threat", "d1a4", true, true, 0},
      {"lost queen", "d1a4", false, false, 0},
      {"safe king move, reduced", "e1f1", true, false, 0},
  };
  for (int depth : {3, 6}) {
    for (const auto& c : cases) {
      const Move m = moveByText(node, c.move);
      ASSERT_NE(m, NO_MOVE) << c.move;
      node->nodeFlags = madeFlags | (c.reduced ? NF_REDUCED : 0);
      node->inheritedThreat = c.inheritedThreat ? m : NO_MOVE;
      StepResult r = stepMove(node, depth, m);
      const std::string where = std::string(c.name) + " at depth " + std::to_string(depth);
      if (c.childScore == ILLEGAL) {
        EXPECT_EQ(r.alpha, -9999) << where;
        EXPECT_EQ(r.movesSearched, 0) << where;
      } else if (c.childScore == PRUNED) {
        EXPECT_EQ(r.alpha, -PRUNED) << where;
        EXPECT_EQ(r.movesSearched, 1) << where;
      } else {
        EXPECT_GT(r.alpha, -9000) << where;
        EXPECT_EQ(r.movesSearched, 1) << where;
      }
    }
  }
  node->nodeFlags = madeFlags;
  node->inheritedThreat = NO_MOVE;
}

}  // namespace
