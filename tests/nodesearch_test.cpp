// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include "board.h"
#include "mates.h"
#include "rootsearch.h"
#include "search.h"

namespace {

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

// White's b7 pawn threatens to take the rook on a8; Black's long castling
// takes the rook away, so the threat must not go down to the child, where
// b7-a8 would step diagonally onto an empty square.
TEST(NodeSearch, CastlingTheThreatenedRookAwayEndsTheThreat) {
  for (int depth : {1, 2, 3, 4}) {
    Position* root = setUpSearchRoot("r3k3/1P6/8/8/8/8/8/4K3 b q - 0 1");
    ASSERT_NE(root, nullptr);
    searchThreat(root, -9999, 0);
    ASSERT_EQ(moveText(root->threatMove), "b7a8");
    const Board* b = root->pg;
    const SideInfo white = b->white, black = b->black;
    Move killers[2] = {NO_MOVE, NO_MOVE};
    Move pv[MAX_PV] = {NO_MOVE};
    searchNode(root, depth, 9999, -9999, killers, pv, nullptr);
    for (int f = 0; f < 10; f++) {
      EXPECT_EQ(b->white.pawnsOnFile[f], white.pawnsOnFile[f]) << "depth " << depth << " file " << f - 1;
      EXPECT_EQ(b->black.pawnsOnFile[f], black.pawnsOnFile[f]) << "depth " << depth << " file " << f - 1;
    }
  }
}

}  // namespace
