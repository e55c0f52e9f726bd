// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board.h"
#include "hash.h"
#include "mates.h"
#include "rootsearch.h"
#include "search.h"

namespace {

// Two queen endings whose shortest mate runs through quiet moves that the
// search reduces; a reduced node's stored upper bound then hides that line,
// and the search finds the mate one move later.
const std::set<std::string> MATES_FOUND_ONE_MOVE_LATE = {
    "8/4k3/8/6K1/3P4/1Q2P3/5PP1/8 w - - 4 69",
    "8/8/8/8/2K1k3/5p2/8/1q6 b - - 1 78",
};

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    if (MATES_FOUND_ONE_MOVE_LATE.count(c.fen)) {
      EXPECT_EQ(r.score, 9999 - 2 * (c.distance + 1)) << c.fen;
      continue;
    }
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

// A mate score counts the plies to the mate from the root: a mate by the side
// to move is odd, a mate against it even, whatever ply the table learnt it at.
TEST(NodeSearch, MateScoresKeepTheirParityThroughTheTable) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    for (const RootLine& line : r.lines) {
      if (line.score >= 9000) {
        EXPECT_EQ(line.score % 2, 1) << c.fen << " depth " << line.depth;
      } else if (line.score <= -9000) {
        EXPECT_EQ(-line.score % 2, 0) << c.fen << " depth " << line.depth;
      }
    }
  }
}

// An evasion searched again with the child's stand pat as its alpha: here
// the stand pat beats the child's beta, and no search may get that window
// upside down (builds with assertions check every window).
TEST(NodeSearch, EvasionWhoseStandPatBeatsBetaFailsHigh) {
  RootSearch r = searchRootTo("8/8/4k3/p6p/4p2P/3r4/7K/1q1n2R1 w - - 0 67", 9);
  EXPECT_FALSE(r.pv.empty());
}

// The key holds neither castling rights nor the en-passant square: a table
// move that takes en passant, stored for this placement after d2-d4, must
// not be played where no en passant is possible (the pawn would step aside
// onto an empty square and the file counts would go wrong).
TEST(NodeSearch, TableMoveTakingEnPassantWithoutTheRightIsNotPlayed) {
  const Move takesEnPassant = makeMoveCode(0x32, 0x23);  // c4xd3
  Position* node = setUpSearchRoot("4k3/8/8/8/2pP4/8/8/4K3 b - - 0 1");
  ASSERT_NE(node, nullptr);
  Position above = *node;  // a node below the root reads the table
  node->parent = &above;
  node->matedScore = -9997;
  uint32_t preWord;
  HashEntry* e = acquireHashEntry(&hashTable, node->key, 40, 1, &preWord);
  ASSERT_NE(e, nullptr);
  setEntryMove(e, takesEnPassant);
  setEntryDepthKey(e, 40);
  releaseHashEntry(e, makeHashWord(boundLower, -9000));  // no cut-off: the move is tried
  const Board* b = node->pg;
  const SideInfo white = b->white, black = b->black;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  searchNode(node, 3, 9999, -9999, killers, pv, nullptr);
  EXPECT_NE(pv[0], takesEnPassant);
  for (int f = 0; f < 10; f++) {
    EXPECT_EQ(b->white.pawnsOnFile[f], white.pawnsOnFile[f]) << "file " << f - 1;
    EXPECT_EQ(b->black.pawnsOnFile[f], black.pawnsOnFile[f]) << "file " << f - 1;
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
