#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "evalaccess.h"
#include "evalboard.h"
#include "pawnfacts.h"
#include "weights.h"

namespace {

Board board;

uint64_t setOf(std::initializer_list<const char*> squares) {
  uint64_t set = 0;
  for (const char* sq : squares) set |= squareBit[squareOf(sq)];
  return set;
}

std::string namesOf(uint64_t set) {
  std::string out;
  for (int sq = 0; sq < 120; sq++)
    if (onBoard(sq) && (set & squareBit[sq])) out += squareName(sq) + " ";
  return out;
}

void collect(const std::string& placement, bool endgame) {
  placePieces(board, placement);
  resetPawnFiles(board);
  board.prepared.openFileCount = countOpenFiles(board);
  collectPawnStructure(board, endgame);
  buildLineBlockers(board.prepared);
}

#define EXPECT_SET(actual, ...) EXPECT_EQ(namesOf(actual), namesOf(setOf({__VA_ARGS__})))

}  // namespace

TEST(PawnFacts, NoPawns) {
  collect("4k3/8/8/8/8/8/8/R3K3", false);
  const PreparedEval& pe = board.prepared;
  EXPECT_EQ(pe.pawnFileSpan, -9);
  EXPECT_EQ(pe.openFileCount, 8);
  for (int f = -1; f <= 8; f++) {
    const PawnFile& w = pe.whitePawnFiles[f + 1];
    const PawnFile& b = pe.blackPawnFiles[f + 1];
    EXPECT_EQ(w.rearRank, 7);
    EXPECT_EQ(w.frontRank, 0);
    EXPECT_EQ(w.passRank, 0);  // every rank counts as passed
    EXPECT_EQ(b.rearRank, 0);
    EXPECT_EQ(b.frontRank, 7);
    EXPECT_EQ(b.passRank, 7);
  }
  EXPECT_EQ(pe.whitePawnReach | pe.blackPawnReach | pe.whitePawnCover | pe.blackPawnCover, 0u);
}

TEST(PawnFacts, PawnFileRecords) {
  // White a2, a4, c3; Black b5, c6, h7.
  collect("4k3/7p/2p5/1p6/P7/2P5/P7/4K3", false);
  PreparedEval& pe = board.prepared;
  struct Row {
    int colour;
    int file;
    PawnFile expected;
  };
  const Row rows[] = {
      {WHITE, 0, {1, 3, 3}},   // own a2, a4; Black b5 one rank lower
      {WHITE, 1, {7, 0, 4}},   // Black b5 on the file
      {WHITE, 2, {2, 2, 5}},   // Black c6 on the file
      {WHITE, 3, {7, 0, 4}},   // Black c6 on c, one rank lower
      {WHITE, 6, {7, 0, 5}},   // Black h7, one rank lower
      {WHITE, 7, {7, 0, 6}},
      {WHITE, 8, {7, 0, 5}},   // the sentinel records take neighbours too
      {BLACK, 0, {0, 7, 1}},   // White a2 on the file
      {BLACK, 1, {4, 4, 2}},   // White a2 one rank higher
      {BLACK, 2, {5, 5, 2}},   // White c3 on the file
      {BLACK, 3, {0, 7, 3}},
      {BLACK, 7, {6, 6, 6}},
      {BLACK, -1, {0, 7, 2}},
  };
  for (const Row& r : rows) {
    const PawnFile& got = pawnFile(pe, r.colour, r.file);
    EXPECT_EQ(got.rearRank, r.expected.rearRank) << r.colour << " file " << r.file;
    EXPECT_EQ(got.frontRank, r.expected.frontRank) << r.colour << " file " << r.file;
    EXPECT_EQ(got.passRank, r.expected.passRank) << r.colour << " file " << r.file;
  }
  EXPECT_EQ(pe.pawnFileSpan, 7);
  EXPECT_EQ(pe.openFileCount, 4);
}

TEST(PawnFacts, AttacksZonesReachAndCover) {
  collect("4k3/8/8/2p5/8/8/PP6/4K3", true);
  const PreparedEval& pe = board.prepared;
  EXPECT_SET(pe.whitePawnAttacks, "a3", "b3", "c3");
  EXPECT_SET(pe.blackPawnAttacks, "b4", "d4");
  EXPECT_SET(pe.whitePawnZone, "a2", "b2", "a3", "b3", "c3");
  EXPECT_SET(pe.blackPawnZone, "c5", "b4", "d4");
  EXPECT_SET(pe.whiteFixedPawns, "a2", "b2");
  EXPECT_SET(pe.blackFixedPawns, "c5");
  // b2 stops at b4, which the c5 pawn attacks; a2 runs its full two steps.
  EXPECT_SET(pe.whitePawnReach, "b3", "b4", "b5", "a3", "c3", "a4", "c4");
  EXPECT_SET(pe.blackPawnReach, "b4", "d4", "b3", "d3");
  EXPECT_SET(pe.whitePawnCover, "b4", "d4", "a4", "a3", "a2", "b5", "b3", "b2", "c4", "c3", "c2");
  EXPECT_SET(pe.blackPawnCover, "a3", "b3", "c3", "b4", "b5", "b6", "b7", "d3", "d4", "d5", "d6", "d7");
}

TEST(PawnFacts, PieceSetsSourcesAndTargets) {
  const char* placement = "r3k3/8/2b5/3p4/4N3/8/P7/R2QK3";
  for (bool endgame : {false, true}) {
    collect(placement, endgame);
    const PreparedEval& pe = board.prepared;
    EXPECT_SET(pe.whitePieces, "a1", "d1", "e4");
    EXPECT_SET(pe.blackPieces, "a8", "c6");
    // Knights and pawns are never sources.
    EXPECT_SET(pe.xraySources, "a1", "d1", "e1", "a8", "e8", "c6");
    if (endgame)
      EXPECT_SET(pe.xrayTargets, "a1", "d1", "e1", "e4", "a2", "a8", "e8", "c6", "d5");
    else
      EXPECT_SET(pe.xrayTargets, "a1", "d1", "e1", "e4", "a8", "e8", "c6");
  }
}

// For White's lines a Black piece that its pawns do not guard, and a White
// piece under pawn attack, are no blockers; likewise for Black.
TEST(PawnFacts, LineBlockers) {
  // White knight e4 attacked by d5; Black bishop c6 unguarded; Black knight
  // e6 guarded by f7; White bishop g3 guarded by h2; White rook b1 loose.
  collect("4k3/5p2/2b1n3/3p4/4N3/6B1/7P/1R2K3", false);
  const PreparedEval& pe = board.prepared;
  EXPECT_SET(pe.whiteLineBlockers, "e8", "f7", "e6", "d5", "g3", "h2", "b1", "e1");
  EXPECT_SET(pe.blackLineBlockers, "e8", "f7", "c6", "e6", "d5", "g3", "h2", "e1");
}

namespace {

struct SpanCase {
  const char* what;
  const char* placement;
  // {square, column, amount} per side
  std::vector<std::tuple<int, const char*, int, int>> entries;
};

void expectSpans(const SpanCase& c, int share, const int* passerBonus) {
  placePieces(board, c.placement);
  resetPawnFiles(board);
  collectPawnStructure(board, false);
  board.prepared.passerBonus = passerBonus;
  projectPassedPawnSpans(board, share);
  int16_t expected[2][128] = {};
  for (auto [colour, sq, column, amount] : c.entries) expected[colour == WHITE ? 0 : 1][squareOf(sq) + column] += amount;
  for (int side = 0; side < 2; side++) {
    const SideInfo& info = side == 0 ? board.white : board.black;
    for (int i = 0; i < 128; i++)
      EXPECT_EQ(info.sqBonus[i], expected[side][i])
          << c.what << ": " << (side == 0 ? "White " : "Black ") << squareName(i & 0x77) << " slot " << (i & 8);
  }
}

}  // namespace

// Spans of sqBonus with passerBonusEndgame (8 8 33 82 87 135): share 49 gives
// 6 for rank 1, 25 for rank 3 and 63 for rank 4.
TEST(PawnFacts, PassedPawnSpans) {
  const SpanCase cases[] = {
      {"enemy pawn ahead on the right-hand file only", "4k3/8/8/8/1p6/8/P7/4K3",
       {{BLACK, "b3", 0, 6}, {BLACK, "b4", 0, 6}, {BLACK, "b5", 0, 6}, {BLACK, "b6", 0, 6}, {BLACK, "b7", 0, 6},
        {WHITE, "a2", 0, 63}, {WHITE, "a3", 0, 63}}},
      {"enemy pawn ahead on the own file only", "4k3/8/8/p7/8/8/P7/4K3",
       {{BLACK, "a3", 8, 6}, {BLACK, "a4", 8, 6}, {BLACK, "a5", 8, 6}, {BLACK, "a6", 8, 6}, {BLACK, "a7", 8, 6},
        {WHITE, "a2", 8, 25}, {WHITE, "a3", 8, 25}, {WHITE, "a4", 8, 25}}},
      {"enemy pawns ahead on two files: nothing for White", "4k3/8/8/p7/1p6/8/P7/4K3",
       {{WHITE, "a2", 8, 25}, {WHITE, "a3", 8, 25}, {WHITE, "a4", 8, 25}, {WHITE, "a2", 0, 63}, {WHITE, "a3", 0, 63}}},
  };
  for (const SpanCase& c : cases) expectSpans(c, 49, passerBonusEndgame);
}

// Deliberately unlike the colours: White's left-file span starts one rank
// later than its other spans, Black's do not. One fixture per colour.
TEST(PawnFacts, LeftFileSpanDiffersByColour) {
  expectSpans({"White pawn b2, Black pawn a5", "4k3/8/8/p7/8/8/1P6/4K3",
               {{BLACK, "a4", 0, 6}, {BLACK, "a5", 0, 6}, {BLACK, "a6", 0, 6}, {BLACK, "a7", 0, 6},
                {WHITE, "b2", 0, 25}, {WHITE, "b3", 0, 25}, {WHITE, "b4", 0, 25}}},
              49, passerBonusEndgame);
  expectSpans({"Black pawn b7, White pawn a4", "4k3/1p6/8/8/P7/8/8/4K3",
               {{WHITE, "a2", 0, 6}, {WHITE, "a3", 0, 6}, {WHITE, "a4", 0, 6}, {WHITE, "a5", 0, 6}, {WHITE, "a6", 0, 6},
                {BLACK, "b5", 0, 25}, {BLACK, "b6", 0, 25}, {BLACK, "b7", 0, 25}}},
              49, passerBonusEndgame);
}

TEST(PawnFacts, EndgameShareOfFiftyThree) {
  // (8 x 53 + 32) >> 6 = 7 and (82 x 53 + 32) >> 6 = 68.
  expectSpans({"right-hand file, endgame share", "4k3/8/8/8/1p6/8/P7/4K3",
               {{BLACK, "b3", 0, 7}, {BLACK, "b4", 0, 7}, {BLACK, "b5", 0, 7}, {BLACK, "b6", 0, 7}, {BLACK, "b7", 0, 7},
                {WHITE, "a2", 0, 68}, {WHITE, "a3", 0, 68}}},
              53, passerBonusEndgame);
}

TEST(PawnFacts, FileSpanOutsideTheBoardAddsNothing) {
  placePieces(board, "4k3/8/8/8/8/8/8/4K3");
  resetPawnFiles(board);
  addFileSpanBonus(board, WHITE, 6, -1, 5);
  addFileSpanBonus(board, BLACK, 1, 8, -5);
  addFileSpanBonus(board, WHITE, 1, 3, 5);  // ranks 1..0: empty
  addFileSpanBonus(board, BLACK, 6, 3, 5);  // ranks 7..6: empty
  for (int i = 0; i < 128; i++) {
    EXPECT_EQ(board.white.sqBonus[i], 0);
    EXPECT_EQ(board.black.sqBonus[i], 0);
  }
}
