// The move step on its own: excluded moves are skipped without counting,
// and moves whose square the opponent wins are settled before any search
// (a king: illegal; at a reduced node: pruned) or searched on captures only.
#include <gtest/gtest.h>

#include <string>

#include "engine.h"
#include "game.h"
#include "history.h"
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
// (no table move; the threat handed to the child is the given one), into
// child, which keeps what the step set on it.
StepResult stepMoveInto(Position* pos, int depth, int beta, int alpha, Move move, Position* child,
                        Move childThreat = NO_MOVE, Move* exclusions = nullptr) {
  pos->hashMove = NO_MOVE;
  MoveStepResult r = runMoveStepWith(pos, depth, move, child, beta, alpha, childThreat, 0, exclusions);
  return {r.alpha, r.movesSearched, r.best};
}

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

// A promoted pawn is its new piece for the whole step, from the move on.
// With a promotion that gives check (the knight's check a queen on e8 would
// not give), the child's threat is the check and the move is extended; when
// it cuts off at a node of all quiet moves at once, the history rewards the
// new piece's row, never the pawn's.
TEST(MoveStepPromotion, APromotionThatGivesCheckIsTheNewPiece) {
  constexpr int WHITE_PAWN = 7;
  struct {
    const char* root;  // Black to move; a7-a6 leads into the node
    const char* promotion;
    int pieceCode;
    int kingSquare;
  } cases[] = {
      {"8/p3P3/8/7k/8/8/8/4K3 b - - 0 1", "e7e8", 11, 0x47},   // the queen checks h5
      {"8/p3P3/5k2/8/8/8/8/4K3 b - - 0 1", "e7e8n", 8, 0x55},  // the knight checks f6
  };
  for (const auto& c : cases) {
    Position* root = prepareTestRoot(c.root);
    ASSERT_NE(root, nullptr) << c.root;
    NodeBelow below(root, "a7a6");
    Position* node = &below.node;
    const Move m = moveByText(node, c.promotion);
    ASSERT_NE(m, NO_MOVE) << c.promotion;
    const int to = moveToSquare(m);
    const int madeFlags = node->nodeFlags;
    node->nodeFlags = madeFlags | NF_ALL_QUIETS;
    Position child;
    const int depth = 2;
    const int alpha = node->evaluation;  // the promotion beats it by far
    StepResult r = stepMoveInto(node, depth, alpha + 1, alpha, m, &child);
    node->nodeFlags = madeFlags;
    EXPECT_GE(r.alpha, alpha + 1) << c.promotion;  // a cut-off
    EXPECT_TRUE(child.nodeFlags & NF_THREAT_FOUND) << c.promotion;
    EXPECT_EQ(child.threatMove, makeMoveCode(to, c.kingSquare)) << c.promotion;
    EXPECT_TRUE(child.nodeFlags & NF_EXTENDED) << c.promotion;
    EXPECT_EQ(historyValue(&historyTable, c.pieceCode, to), depth * depth) << c.promotion;
    EXPECT_EQ(historyValue(&historyTable, WHITE_PAWN, to), 0) << c.promotion;
  }
}

// With Black's threat on the bishop standing, the child of e7-e8 takes its
// threat from the new queen: the rook on c6, a threat of class 1 (a queen
// against a rook may be answered), where a pawn's would be class 0.
TEST(MoveStepPromotion, APromotedQueenThreatensAsAQueen) {
  Position* root = prepareTestRoot("8/p3P3/2r4k/8/8/8/1n6/3BK3 b - - 0 1");
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "a7a6");
  Position* node = &below.node;
  const Move knightTakesBishop = makeMoveCode(0x11, 0x03);  // b2xd1
  node->nodeFlags |= NF_THREAT_FOUND;
  node->threatMove = knightTakesBishop;
  node->threatenedPiece = mainBoard.at(0x03);
  node->threatClass = 0;
  Position child;
  // Above any score here: the move fails low at once, and the child keeps
  // what its first pass set (a pass searched again runs the threat search).
  const int alpha = 9000;
  stepMoveInto(node, 4, 9999, alpha, moveByText(node, "e7e8"), &child, knightTakesBishop);
  EXPECT_EQ(child.inheritedThreat, knightTakesBishop);
  EXPECT_EQ(child.threatMove, makeMoveCode(0x74, 0x52));
  EXPECT_EQ(child.threatClass, 1);
}

}  // namespace
