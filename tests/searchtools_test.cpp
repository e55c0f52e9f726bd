// Small search questions: which table moves can be made in a position whose
// key they share (keys leave castling rights and the en-passant square out).
#include <gtest/gtest.h>

#include "game.h"
#include "perft.h"
#include "searchtools.h"

namespace {

// Squares use rank times 16 plus file, so A6 is 5*16+0 = 0x50 and B5 + 16 is one rank up from b5,
// the pawn's step to b6.
constexpr int A6 = 0x50, B5 = 0x41, C6 = 0x52, E1 = 0x04, G1 = 0x06, C1 = 0x02, D1 = 0x03;

// A table move and the position it is tried in; fits is what fitsCastlingAndEnPassant must answer.
// Each with/without pair shares its pieces, so only the FEN's castling or en-passant field
// differs.
struct TableMoveCase {
  const char* why;
  const char* fen;
  Move move;
  bool fits;
};

const TableMoveCase CASES[] = {
    {"en passant with the right", "4k3/8/8/pP6/8/8/8/4K3 w - a6", makeMoveCode(B5, A6), true},
    {"en passant without it", "4k3/8/8/pP6/8/8/8/4K3 w - -", makeMoveCode(B5, A6), false},
    {"a pawn taking a piece", "4k3/8/2n5/1P6/8/8/8/4K3 w - -", makeMoveCode(B5, C6), true},
    {"a pawn step", "4k3/8/8/1P6/8/8/8/4K3 w - -", makeMoveCode(B5, B5 + 16), true},
    {"castling with the right", "4k3/8/8/8/8/8/8/R3K2R w KQ -", makeMoveCode(E1, G1), true},
    {"castling without it", "4k3/8/8/8/8/8/8/R3K2R w Q -", makeMoveCode(E1, G1), false},
    {"long castling with the right", "4k3/8/8/8/8/8/8/R3K2R w Q -", makeMoveCode(E1, C1), true},
    {"long castling without it", "4k3/8/8/8/8/8/8/R3K2R w K -", makeMoveCode(E1, C1), false},
    {"a king step", "4k3/8/8/8/8/8/8/R3K2R w - -", makeMoveCode(E1, D1), true},
};

// Each case runs twice: as written, and with the FEN and move mirrored, so Black's rights and
// squares must give the same answer.
TEST(SearchTools, TableMovesFitOnlyWhereTheirRightsHold) {
  initMoveTestTables();
  for (const TableMoveCase& c : CASES) {
    // setUpGame must return 0 before gamePosition is read; ASSERT ends the test rather than
    // probing a stale position.
    ASSERT_EQ(setUpGame(c.fen), 0) << c.why;
    EXPECT_EQ(fitsCastlingAndEnPassant(&gamePosition, c.move), c.fits) << c.why;
    const std::string mirrored = mirrorFen(c.fen);
    ASSERT_EQ(setUpGame(mirrored.c_str()), 0) << c.why;
    EXPECT_EQ(fitsCastlingAndEnPassant(&gamePosition, mirrorMove(c.move)), c.fits) << c.why << ", mirrored";
  }
}

}  // namespace
