// Single-pawn draw recognition: which positions mark the pawn's side as
// unable to win, for both colours, with draw recognition on and off.
#include <gtest/gtest.h>

#include <string>

#include "engine.h"
#include "game.h"
#include "perft.h"
#include "search.h"

namespace {

// Both cannot-win bits together; marksOf masks with it, so other position flags never enter a
// comparison.
constexpr int CANNOT_WIN = PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN;

struct PawnDrawCase {
  const char* why;
  const char* fen;  // White holds the single pawn; each case is played mirrored too
  int marks;        // cannot-win bits checkPawnDraw sets
  bool byOption;    // marked only while draw recognition is on
};

// Most cases pair a marked position with a neighbour that changes one feature and must stay
// unmarked, such as the king in front with and without the pawn on the last rank.
const PawnDrawCase CASES[] = {
    {"king in front, White to move", "8/8/8/4k3/4P3/4K3/8/8 w - -", PF_WHITE_CANNOT_WIN, false},
    {"king in front, Black to move", "8/8/8/4k3/4P3/4K3/8/8 b - -", PF_WHITE_CANNOT_WIN, false},
    {"king in front on the last rank", "4k3/4P3/8/4K3/8/8/8/8 b - -", 0, false},
    {"king two ahead", "8/8/4k3/8/4P3/8/8/4K3 w - -", PF_WHITE_CANNOT_WIN, false},
    {"king two ahead on the last rank", "4k3/8/4P3/8/8/8/8/4K3 w - -", 0, false},
    {"king two ahead with a defending pawn", "8/p7/4k3/8/4P3/8/8/4K3 w - -", 0, false},
    {"king beside the pawn", "8/8/8/8/3kP3/8/8/4K3 b - -", 0, false},
    {"pawn a pawn can take", "8/8/8/3pk3/4P3/4K3/8/8 w - -", 0, false},
    {"rook pawn, king in the corner", "7k/8/8/8/8/7P/8/6K1 w - -", PF_WHITE_CANNOT_WIN, false},
    {"rook pawn, king on the next file", "6k1/8/8/8/8/7P/8/6K1 w - -", PF_WHITE_CANNOT_WIN, false},
    {"rook pawn, king two files off, own king ahead of it", "5k2/8/8/8/7K/7P/8/8 w - -", PF_WHITE_CANNOT_WIN,
     false},
    {"rook pawn, king two files off, own king off the file", "5k2/8/8/8/8/7P/8/6K1 w - -", 0, false},
    {"rook pawn, king two files off, own king behind", "5k2/8/8/8/8/7P/7K/8 w - -", 0, false},
    {"rook pawn, king level with it", "8/8/8/8/8/6kP/8/7K w - -", 0, false},
    {"rook pawn, the side to move in check", "6k1/7P/8/8/8/8/8/K7 b - -", 0, false},
    {"rook pawn, same king, not in check", "6k1/8/7P/8/8/8/8/K7 b - -", PF_WHITE_CANNOT_WIN, false},
    {"wrong bishop, king in the corner", "k7/8/8/8/P7/8/8/2B1K3 w - -", PF_WHITE_CANNOT_WIN, true},
    {"wrong bishop, king ahead of the other king", "8/8/8/1k6/8/8/P7/2B1K3 w - -", PF_WHITE_CANNOT_WIN, true},
    {"wrong bishop, king not ahead of the other king", "8/8/4K3/1k6/8/8/P7/2B5 w - -", 0, true},
    {"right bishop", "k7/8/8/8/P7/8/8/3BK3 w - -", 0, true},
};

class PawnDraw : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any setUpGame call needs the move tables.
  static void SetUpTestSuite() { initMoveTestTables(); }
  // The test switches drawRecognition off; restoring the defaults keeps later tests from
  // inheriting that.
  void TearDown() override { currentOptions = DEFAULT_OPTIONS; }

  // The marks of fen's position as set up, the set-up's own marks cleared.
  static int marksOf(const std::string& fen) {
    EXPECT_EQ(setUpGame(fen.c_str()), 0) << fen;
    // Clears any marks that setUpGame set, so that only checkPawnDraw's own marks are compared.
    gamePosition.positionFlags &= ~CANNOT_WIN;
    checkPawnDraw(&gamePosition);
    return gamePosition.positionFlags & CANNOT_WIN;
  }
};

TEST_F(PawnDraw, MarksTheSideThatCannotWin) {
  // Recognition on first, then off, so each byOption case is checked both marked and unmarked.
  for (int recognition : {1, 0}) {
    currentOptions.drawRecognition = recognition;
    for (const PawnDrawCase& c : CASES) {
      // With recognition off, a byOption case expects no marks. For example, "wrong bishop, king
      // in the corner" expects PF_WHITE_CANNOT_WIN at 1 and 0 at 0.
      const int marks = c.byOption && !recognition ? 0 : c.marks;
      EXPECT_EQ(marksOf(c.fen), marks) << c.why << " (recognition " << recognition << ")";
      // The mirrored FEN gives the pawn to Black, so the expected bits are mirrored the same way;
      // an expectation of 0 stays 0.
      EXPECT_EQ(marksOf(mirrorFen(c.fen)), mirrorPositionFlags(marks))
          << c.why << ", mirrored (recognition " << recognition << ")";
    }
  }
}

}  // namespace
