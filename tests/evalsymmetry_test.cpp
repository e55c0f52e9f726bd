// The colour-mirrored position must give the colour-mirrored tables, exactly.
// The passed-pawn spans are left out: they are unlike by design (pinned per
// colour in the pawn-fact tests).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "evalaccess.h"
#include "evalboard.h"
#include "pawnfacts.h"
#include "squarecontrol.h"
#include "weights.h"
#include "xray.h"

namespace {

// Only the piece placement and the castling field are kept. The side-to-move field is read from
// the file and then dropped.
struct Fen {
  std::string placement;
  std::string castling;
};

// Five hand-picked placements come first: full rights, partial rights, castled kings, a lone queen
// and the start position. Every hundredth line of positions.epd follows. If the file cannot be
// opened, only the five are returned, and the test's ASSERT_GE(20) then fails.
std::vector<Fen> testPositions() {
  std::vector<Fen> out = {
      {"r3k2r/pppq1ppp/2n1bn2/3pp3/3PP3/2N1BN2/PPPQ1PPP/R3K2R", "KQkq"},
      {"r3k2r/pp3ppp/8/3q4/8/2B5/PP3PPP/R3K2R", "Qk"},
      {"2kr3r/ppp2ppp/8/8/8/8/PPP2PPP/2KR3R", "-"},
      {"4k3/pp6/8/8/8/8/6PP/2Q1K3", "-"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "KQkq"},
  };
  std::ifstream in(std::string(VARNEL_DATA_DIR) + "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(in, line); n++) {
    if (n % 100 != 0) continue;
    std::istringstream fields(line);
    Fen fen;
    std::string side;
    // The EPD fields are read in order: placement, side to move, castling.
    fields >> fen.placement >> side >> fen.castling;
    out.push_back(fen);
  }
  return out;
}

// Swaps the case of each letter, so "Qk" becomes "qK". "-" has no case and stays "-". The cast to
// unsigned char keeps isupper defined for negative char values.
std::string mirrorCastling(const std::string& castling) {
  std::string out;
  for (char c : castling) out += std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
  return out;
}

// A White kind is indexed by its type. The Black kind of the same type sits at TYPE_KING - type,
// reflected about the king.
int kindCount(const Board& b, int colour, int type) { return b.kinds[colour == WHITE ? type : TYPE_KING - type].count; }

// Sums the types from knight to queen, so pawns and kings are left out.
int piecesOf(const Board& b, int colour) {
  int n = 0;
  for (int type = TYPE_KNIGHT; type <= TYPE_QUEEN; type++) n += kindCount(b, colour, type);
  return n;
}

// The king square for king safety, folded into the castled corners.
int foldedKingSquare(const Board& b, int colour, bool shortRight) {
  // At or below kingSafetyMaterial no king zone is prepared, for either colour.
  if (b.nonPawnMaterial <= kingSafetyMaterial) return NO_SQUARE;
  int home = colour == WHITE ? 0x00 : 0x70;
  // With the short-castling right the king is taken as already standing on g1 or g8 (home + 6).
  // Otherwise its real square is used. Squares are 0x88, with the rank in the high nibble.
  int sq = shortRight ? home + 6 : b.king(colour)->square;
  // r is the rank counted from that colour's own side, so both colours fold alike.
  int r = colour == WHITE ? rankOf(sq) : 7 - rankOf(sq), f = fileOf(sq);
  // On the first two ranks, files f to h fold to the g-file corner and files a to c to the b-file
  // corner. For example, a White king on h2 (0x17) has r = 1 and f = 7, giving 0x06 (g1). A Black
  // king on c8 (0x72) has r = 0 and f = 2, giving 0x71 (b8).
  if (r <= 1 && f >= 5) return home + 6;
  if (r <= 1 && f <= 2) return home + 1;
  return sq;
}

// The flags the middlegame preparation gives the two passes.
void setMiddlegameFlags(Board& b, const std::string& castling) {
  PreparedEval& pe = b.prepared;
  int wQ = kindCount(b, WHITE, TYPE_QUEEN), bQ = kindCount(b, BLACK, TYPE_QUEEN);
  int wPieces = piecesOf(b, WHITE), bPieces = piecesOf(b, BLACK);
  pe.queensOn = wQ + bQ > 0;
  // The queen phase needs a queen on the board, at least two rooks in all, and two or more pieces
  // on each side.
  pe.queensPhase = pe.queensOn && kindCount(b, WHITE, TYPE_ROOK) + kindCount(b, BLACK, TYPE_ROOK) >= 2 && wPieces >= 2 &&
                   bPieces >= 2;
  // Each side separately needs pawns plus pieces to reach 11.
  pe.crowdedBoard = kindCount(b, WHITE, TYPE_PAWN) + wPieces >= 11 && kindCount(b, BLACK, TYPE_PAWN) + bPieces >= 11;
  // The four centre squares are marked only with a queen on and full non-pawn material.
  if (pe.queensOn && b.nonPawnMaterial >= fullMaterial)
    for (const char* sq : {"d4", "e4", "d5", "e5"}) pe.centreSquares |= squareBit[squareOf(sq)];
  // Thin material needs no queen phase and less than full material. A side holding a queen must
  // have it as its only piece.
  b.thinMaterial = !pe.queensPhase && b.nonPawnMaterial < fullMaterial && (bQ == 0 || bPieces == 1) && (wQ == 0 || wPieces == 1);
  pe.whiteKingSquare = foldedKingSquare(b, WHITE, castling.find('K') != std::string::npos);
  pe.blackKingSquare = foldedKingSquare(b, BLACK, castling.find('k') != std::string::npos);
}

// The pawn files are reset before the open-file count and the pawn structure read them. The
// endgame branch fills its own square-control and x-ray tables. The middlegame branch builds the
// line blockers and flags before its square-control and x-ray passes.
void prepareTables(Board& b, const Fen& fen, bool endgame) {
  placePieces(b, fen.placement);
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
    setMiddlegameFlags(b, fen.castling);
    fillSquareControlTables(b);
    addMiddlegameXrayTables(b);
  }
}

// With one byte per rank, reversing the bytes swaps rank 1 with 8, rank 2 with 7, and so on,
// leaving the files in place.
uint64_t flip(uint64_t set) { return __builtin_bswap64(set); }

void expectMirrored(const PreparedEval& a, const PreparedEval& m, const std::string& what) {
  // Each entry pairs a White member with its Black counterpart. Colour-free sets are paired with
  // themselves.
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
  // Both directions are checked: White against the flipped Black, and Black against the flipped
  // White.
  for (auto [white, black] : pairs) {
    EXPECT_EQ(a.*white, flip(m.*black)) << what;
    EXPECT_EQ(a.*black, flip(m.*white)) << what;
  }
  // The file span and the open-file count carry no colour, so they must match unchanged.
  EXPECT_EQ(a.pawnFileSpan, m.pawnFileSpan) << what;
  EXPECT_EQ(a.openFileCount, m.openFileCount) << what;
  if (a.whiteKingSquare != 0) {  // an endgame preparation leaves it 0
    EXPECT_EQ(a.whiteKingSquare == NO_SQUARE ? NO_SQUARE : mirrorSquare(a.whiteKingSquare), m.blackKingSquare) << what;
    EXPECT_EQ(a.blackKingSquare == NO_SQUARE ? NO_SQUARE : mirrorSquare(a.blackKingSquare), m.whiteKingSquare) << what;
  }
  // Ten entries hold files a to h at indices 1 to 8, hence the f - 1 in the message. A rank
  // mirrors as 7 - r.
  for (int f = 0; f < 10; f++) {
    EXPECT_EQ(a.whitePawnFiles[f].rearRank, 7 - m.blackPawnFiles[f].rearRank) << what << " file " << f - 1;
    EXPECT_EQ(a.whitePawnFiles[f].frontRank, 7 - m.blackPawnFiles[f].frontRank) << what << " file " << f - 1;
    EXPECT_EQ(a.whitePawnFiles[f].passRank, 7 - m.blackPawnFiles[f].passRank) << what << " file " << f - 1;
  }
  // Reporting stops after five mismatches. "&& ++mismatches" counts only a mismatch and is then
  // always true, so the failure is still added.
  int mismatches = 0;
  // The 0x88 squares run up to 0x77 (119); onBoard skips the off-board half.
  for (int sq = 0; sq < 120 && mismatches < 5; sq++) {
    if (!onBoard(sq)) continue;
    int ms = mirrorSquare(sq);
    // A column for one colour at a square must equal the other colour's column at the mirrored
    // square.
    const int columns[4][2] = {{SC_WHITE_LINE, SC_BLACK_LINE},
                               {SC_BLACK_LINE, SC_WHITE_LINE},
                               {SC_WHITE_KNIGHT, SC_BLACK_KNIGHT},
                               {SC_BLACK_KNIGHT, SC_WHITE_KNIGHT}};
    for (auto [col, mcol] : columns)
      if (a.squareControl[sq + col] != m.squareControl[ms + mcol] && ++mismatches)
        ADD_FAILURE() << what << ": square control " << squareName(sq) << " column " << col << ": "
                      << a.squareControl[sq + col] << " against " << m.squareControl[ms + mcol];
    // Piece-square tables of colour c are compared with colour 1 - c at the mirrored square, kind
    // by kind.
    for (int c = 0; c < 2; c++)
      for (int k = 0; k < 6; k++)
        if (a.pieceSquareTables[c][k][sq] != m.pieceSquareTables[1 - c][k][ms] && ++mismatches)
          ADD_FAILURE() << what << ": table colour " << c << " kind " << k << " " << squareName(sq) << ": "
                        << a.pieceSquareTables[c][k][sq] << " against " << m.pieceSquareTables[1 - c][k][ms];
  }
}

// Both Boards are shared by every test. Only original is re-initialised and given weights in
// SetUp.
Board original, mirrored;

class EvalSymmetry : public ::testing::Test {
 protected:
  // The attack tables are built once for the whole suite.
  static void SetUpTestSuite() { initAttackTables(); }
  void SetUp() override {
    currentOptions = DEFAULT_OPTIONS;
    initBoard(&original);
    setMiddlegameWeights(original);
    setEndgameWeights();
  }
};

}  // namespace

TEST_F(EvalSymmetry, MirroredPositionGivesMirroredTables) {
  std::vector<Fen> positions = testPositions();
  ASSERT_GE(positions.size(), 20u);
  for (const Fen& fen : positions) {
    Fen mirror{mirrorPlacement(fen.placement), mirrorCastling(fen.castling)};
    // Each position and its mirror go through both passes on the same two Boards.
    for (bool endgame : {false, true}) {
      prepareTables(original, fen, endgame);
      prepareTables(mirrored, mirror, endgame);
      expectMirrored(original.prepared, mirrored.prepared, fen.placement + (endgame ? " (endgame)" : " (middlegame)"));
    }
  }
}

// The tables are more than zeros: the positions reach the king zones, both
// passes and the x-rays.
TEST_F(EvalSymmetry, PositionsExerciseThePasses) {
  // zones counts middlegame preparations that set a White king zone. changed counts non-zero White
  // piece-square entries over all kinds.
  int zones = 0, changed = 0;
  for (const Fen& fen : testPositions()) {
    prepareTables(original, fen, false);
    zones += original.prepared.whiteKingSquare != NO_SQUARE;
    for (int k = 0; k < 6; k++)
      for (int sq = 0; sq < 120; sq++) changed += original.prepared.pieceSquareTables[0][k][sq] != 0;
  }
  EXPECT_GE(zones, 10);
  EXPECT_GE(changed, 1000);
}
