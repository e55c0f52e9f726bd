// The colour-mirrored position must give the colour-mirrored tables, exactly.
// The passed-pawn spans are left out: they are unlike by design (pinned per
// colour in the pawn-fact tests).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "evalaccess.h"
#include "evalboard.h"
#include "middlegame_fixture.h"
#include "pawnfacts.h"
#include "squarecontrol.h"
#include "weights.h"
#include "xray.h"

namespace {

// Whole FENs: the five made-up ones and every hundredth real-game position.
std::vector<std::string> testPositions() {
  std::vector<std::string> out = {
      "r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R w KQkq",
      "r3k2r/pp3ppp/8/3q4/8/2B5/PP3PPP/R3K2R w Qk",
      "2kr3r/ppp2ppp/8/8/8/8/PPP2PPP/2KR3R w -",
      "4k3/pp6/8/8/8/8/6PP/2Q1K3 w -",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
  };
  std::ifstream in(std::string(VARNEL_DATA_DIR) + "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(in, line); n++) {
    if (n % 100 != 0) continue;
    std::istringstream fields(line);
    std::string placement, side, castling;
    fields >> placement >> side >> castling;
    out.push_back(placement + " " + side + " " + castling);
  }
  return out;
}

int kindCount(const Board& b, int colour, int type) { return b.kinds[colour == WHITE ? type : TYPE_KING - type].count; }

int piecesOf(const Board& b, int colour) {
  int n = 0;
  for (int type = TYPE_KNIGHT; type <= TYPE_QUEEN; type++) n += kindCount(b, colour, type);
  return n;
}

// The king square for king safety, folded into the castled corners.
int foldedKingSquare(const Board& b, int colour, bool shortRight) {
  if (b.nonPawnMaterial <= kingSafetyMaterial) return NO_SQUARE;
  int home = colour == WHITE ? 0x00 : 0x70;
  int sq = shortRight ? home + 6 : b.king(colour)->square;
  int r = colour == WHITE ? rankOf(sq) : 7 - rankOf(sq), f = fileOf(sq);
  if (r <= 1 && f >= 5) return home + 6;
  if (r <= 1 && f <= 2) return home + 1;
  return sq;
}

// The flags the middlegame preparation gives the two passes.
void setMiddlegameFlags(Board& b, int32_t positionFlags) {
  PreparedEval& pe = b.prepared;
  int wQ = kindCount(b, WHITE, TYPE_QUEEN), bQ = kindCount(b, BLACK, TYPE_QUEEN);
  int wPieces = piecesOf(b, WHITE), bPieces = piecesOf(b, BLACK);
  pe.queensOn = wQ + bQ > 0;
  pe.queensPhase = pe.queensOn && kindCount(b, WHITE, TYPE_ROOK) + kindCount(b, BLACK, TYPE_ROOK) >= 2 && wPieces >= 2 &&
                   bPieces >= 2;
  pe.crowdedBoard = kindCount(b, WHITE, TYPE_PAWN) + wPieces >= 11 && kindCount(b, BLACK, TYPE_PAWN) + bPieces >= 11;
  if (pe.queensOn && b.nonPawnMaterial >= fullMaterial)
    for (const char* sq : {"d4", "e4", "d5", "e5"}) pe.centreSquares |= squareBit[squareOf(sq)];
  b.thinMaterial = !pe.queensPhase && b.nonPawnMaterial < fullMaterial && (bQ == 0 || bPieces == 1) && (wQ == 0 || wPieces == 1);
  pe.whiteKingSquare = foldedKingSquare(b, WHITE, positionFlags & PF_WHITE_SHORT);
  pe.blackKingSquare = foldedKingSquare(b, BLACK, positionFlags & PF_BLACK_SHORT);
}

// Sets the FEN up as slot 5 does, clears the prepared block as the root
// preparation does, then runs the pawn facts and the two passes.
void prepareTables(mgtest::Prepared& p, const std::string& fen, bool endgame) {
  ASSERT_TRUE(mgtest::setUp(p, fen)) << fen;
  Board& b = *p.board;
  std::memset(static_cast<void*>(&b.prepared), 0, sizeof b.prepared);
  b.prepared.occupied = p.pos->allBits;
  b.thinMaterial = 0;
  PreparedEval& pe = b.prepared;
  resetPawnFiles(b);
  pe.openFileCount = countOpenFiles(b);
  collectPawnStructure(b, endgame);
  if (endgame) {
    pe.queensOn = kindCount(b, WHITE, TYPE_QUEEN) + kindCount(b, BLACK, TYPE_QUEEN) > 0;
    fillEndgameSquareControlTables(b);
    addXrayTables(b);
  } else {
    buildLineBlockers(pe);
    setMiddlegameFlags(b, p.flags);
    fillSquareControlTables(b);
    addMiddlegameXrayTables(b);
  }
}

uint64_t flip(uint64_t set) { return __builtin_bswap64(set); }

void expectMirrored(const PreparedEval& a, const PreparedEval& m, const std::string& what) {
  const std::pair<uint64_t PreparedEval::*, uint64_t PreparedEval::*> pairs[] = {
      {&PreparedEval::occupied, &PreparedEval::occupied},
      {&PreparedEval::whiteFixedPawns, &PreparedEval::blackFixedPawns},
      {&PreparedEval::whitePawnAttacks, &PreparedEval::blackPawnAttacks},
      {&PreparedEval::whitePieces, &PreparedEval::blackPieces},
      {&PreparedEval::whiteLineBlockers, &PreparedEval::blackLineBlockers},
      {&PreparedEval::whitePawnZone, &PreparedEval::blackPawnZone},
      {&PreparedEval::whitePawnReach, &PreparedEval::blackPawnReach},
      {&PreparedEval::whitePawnCover, &PreparedEval::blackPawnCover},
      {&PreparedEval::xrayTargets, &PreparedEval::xrayTargets},
      {&PreparedEval::xraySources, &PreparedEval::xraySources},
      {&PreparedEval::centreSquares, &PreparedEval::centreSquares},
  };
  for (auto [white, black] : pairs) {
    EXPECT_EQ(a.*white, flip(m.*black)) << what;
    EXPECT_EQ(a.*black, flip(m.*white)) << what;
  }
  EXPECT_EQ(a.pawnFileSpan, m.pawnFileSpan) << what;
  EXPECT_EQ(a.openFileCount, m.openFileCount) << what;
  if (a.whiteKingSquare != 0) {  // an endgame preparation leaves it 0
    EXPECT_EQ(a.whiteKingSquare == NO_SQUARE ? NO_SQUARE : mirrorSquare(a.whiteKingSquare), m.blackKingSquare) << what;
    EXPECT_EQ(a.blackKingSquare == NO_SQUARE ? NO_SQUARE : mirrorSquare(a.blackKingSquare), m.whiteKingSquare) << what;
  }
  for (int f = 0; f < 10; f++) {
    EXPECT_EQ(a.whitePawnFiles[f].rearRank, 7 - m.blackPawnFiles[f].rearRank) << what << " file " << f - 1;
    EXPECT_EQ(a.whitePawnFiles[f].frontRank, 7 - m.blackPawnFiles[f].frontRank) << what << " file " << f - 1;
    EXPECT_EQ(a.whitePawnFiles[f].passRank, 7 - m.blackPawnFiles[f].passRank) << what << " file " << f - 1;
  }
  int mismatches = 0;
  for (int sq = 0; sq < 120 && mismatches < 5; sq++) {
    if (!onBoard(sq)) continue;
    int ms = mirrorSquare(sq);
    const int columns[4][2] = {{SC_WHITE_LINE, SC_BLACK_LINE},
                               {SC_BLACK_LINE, SC_WHITE_LINE},
                               {SC_WHITE_KNIGHT, SC_BLACK_KNIGHT},
                               {SC_BLACK_KNIGHT, SC_WHITE_KNIGHT}};
    for (auto [col, mcol] : columns)
      if (a.squareControl[sq + col] != m.squareControl[ms + mcol] && ++mismatches)
        ADD_FAILURE() << what << ": square control " << squareName(sq) << " column " << col << ": "
                      << a.squareControl[sq + col] << " against " << m.squareControl[ms + mcol];
    for (int c = 0; c < 2; c++)
      for (int k = 0; k < 6; k++)
        if (a.pieceSquareTables[c][k][sq] != m.pieceSquareTables[1 - c][k][ms] && ++mismatches)
          ADD_FAILURE() << what << ": table colour " << c << " kind " << k << " " << squareName(sq) << ": "
                        << a.pieceSquareTables[c][k][sq] << " against " << m.pieceSquareTables[1 - c][k][ms];
  }
}

class EvalSymmetry : public ::testing::Test {
 protected:
  void SetUp() override {
    currentOptions = DEFAULT_OPTIONS;
    setMiddlegameWeights(*original.board);
    setEndgameWeights();
  }
  mgtest::Prepared original, mirrored;
};

}  // namespace

TEST_F(EvalSymmetry, MirroredPositionGivesMirroredTables) {
  std::vector<std::string> positions = testPositions();
  ASSERT_GE(positions.size(), 20u);
  for (const std::string& fen : positions) {
    for (bool endgame : {false, true}) {
      prepareTables(original, fen, endgame);
      prepareTables(mirrored, mgtest::mirrorFen(fen), endgame);
      expectMirrored(original.pe(), mirrored.pe(), fen + (endgame ? " (endgame)" : " (middlegame)"));
    }
  }
}

// The tables are more than zeros: the positions reach the king zones, both
// passes and the x-rays.
TEST_F(EvalSymmetry, PositionsExerciseThePasses) {
  int zones = 0, changed = 0;
  for (const std::string& fen : testPositions()) {
    prepareTables(original, fen, false);
    zones += original.pe().whiteKingSquare != NO_SQUARE;
    for (int k = 0; k < 6; k++)
      for (int sq = 0; sq < 120; sq++) changed += original.pe().pieceSquareTables[0][k][sq] != 0;
  }
  EXPECT_GE(zones, 10);
  EXPECT_GE(changed, 1000);
}
