/*
 * Checks the accessors of the evaluation tables. In debug builds, each accessor aborts with an
 * assertion naming the bound it checks when given a square, column, file, colour or kind out of
 * range. For valid arguments, each one reaches the array element it names, shown by writing
 * through it and reading the underlying array.
 */
#include <gtest/gtest.h>

#include <memory>

#include "board.h"
#include "evalaccess.h"

namespace {

// A zeroed Board of each test's own: the entries' values are checked from zero.
class EvalAccess : public ::testing::Test {
 protected:
  std::unique_ptr<Board> owned = std::make_unique<Board>();
  Board& board = *owned;
};

}  // namespace

// Debug builds stop at a table index outside the board; release builds carry no check.
TEST_F(EvalAccess, DebugBuildsRejectIndexesOffTheBoard) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#else
  // The threadsafe style runs each death test in a freshly started child, not a fork of a process
  // that may already hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int16_t* table = pieceTable(board, WHITE, PST_QUEEN);
  EXPECT_DEATH(addToTable(table, 0x08, 1), "isTableSquare");
  EXPECT_DEATH(addToTable(table, -1, 1), "isTableSquare");
  EXPECT_DEATH(setTableEntry(table, 120, 1), "isTableSquare");
  EXPECT_DEATH(tableValue(table, 0x7F), "isTableSquare");
  EXPECT_DEATH(squareControlEntry(board.prepared, 0x18, SC_WHITE_LINE), "isTableSquare");
  EXPECT_DEATH(squareControlEntry(board.prepared, 0x10, 4), "column");
  EXPECT_DEATH(sqBonusEntry(board.white, 0x38, 0), "isTableSquare");
  EXPECT_DEATH(sqBonusEntry(board.white, 0x30, 16), "column");
  EXPECT_DEATH(sqFlagsEntry(board.black, 0x79), "isTableSquare");
  EXPECT_DEATH(fileTableEntry(board.prepared.isolatedPawnByFile, WHITE, 8), "file");
  EXPECT_DEATH(fileTableEntry(board.prepared.isolatedPawnByFile, 0, 3), "colour");
  EXPECT_DEATH(pawnFile(board.prepared, BLACK, 9), "file");
  EXPECT_DEATH(pieceTable(board, WHITE, 6), "kind");
#endif
}

TEST_F(EvalAccess, EntriesLandWhereNamed) {
  // The table holds 16-bit entries, so 70000 wraps to 70000 - 65536 = 4464.
  addToTable(pieceTable(board, BLACK, PST_PAWN), 0x34, 70000);  // keeps the low 16 bits: 70000 - 65536
  EXPECT_EQ(board.prepared.pieceSquareTables[PST_BLACK][PST_PAWN][0x34], 4464);
  // Square-control columns are 136 entries apart as this index reads them, so square 0x77 in the
  // black-knight column lands at 0x77 + 136.
  squareControlEntry(board.prepared, 0x77, SC_BLACK_KNIGHT) = 9;
  EXPECT_EQ(board.prepared.squareControl[0x77 + 136], 9);
  fileTableEntry(board.prepared.doubledIsolatedByFile, BLACK, 7) = 5;
  EXPECT_EQ(board.prepared.doubledIsolatedByFile[0][7], 5);
  // A file of -1 reaches index 0 of the pawn-file array.
  pawnFile(board.prepared, WHITE, -1).passRank = 3;
  EXPECT_EQ(board.prepared.whitePawnFiles[0].passRank, 3);
  // Column 8 adds 8 to the square, so 0x21 reaches 0x29.
  sqBonusEntry(board.black, 0x21, 8) = -2;
  EXPECT_EQ(board.black.sqBonus[0x29], -2);
}
