#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "evalboard.h"
#include "pawnfacts.h"
#include "xray.h"

namespace {

enum class Amounts { endgame, middlegameOpen, middlegameCrowded };

// The edits of one colour, kinds by letter, on the squares named.
std::vector<TableEdit> edits(int colour, const char* kinds, std::initializer_list<const char*> squares, int amount) {
  std::vector<TableEdit> out;
  for (const char* k = kinds; *k; k++) {
    int kind = std::string("KQRBNP").find(*k);
    for (const char* sq : squares) out.push_back({colour, kind, squareOf(sq), amount});
  }
  return out;
}

std::vector<TableEdit> join(std::initializer_list<std::vector<TableEdit>> parts) {
  std::vector<TableEdit> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct XrayCase {
  const char* name;
  const char* placement;
  Amounts amounts;
  std::vector<TableEdit> edits;
};

Board board;

// The inputs the preparations give the pass: pawns are targets only in the endgame.
void runPass(const std::string& placement, Amounts amounts, PreparedEval* before) {
  placePieces(board, placement);
  resetPawnFiles(board);
  collectPawnStructure(board, amounts == Amounts::endgame);
  board.prepared.crowdedBoard = amounts == Amounts::middlegameCrowded;
  fillTablePattern(board);
  *before = board.prepared;
  if (amounts == Amounts::endgame)
    addXrayTables(board);
  else
    addMiddlegameXrayTables(board);
}

void expectCase(const XrayCase& c) {
  for (bool mirrored : {false, true}) {
    PreparedEval before;
    runPass(mirrored ? mirrorPlacement(c.placement) : c.placement, c.amounts, &before);
    for (const std::string& line : tableMismatches(before, board.prepared, mirrored ? mirrorEdits(c.edits) : c.edits))
      ADD_FAILURE() << c.name << (mirrored ? " (colours exchanged): " : ": ") << line;
  }
}

class XrayTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initAttackTables(); }
};

}  // namespace

// A White rook on a1 against a Black knight on a4 that its pawn on b5 guards,
// the Black king behind on a7. The rook lowers the Black queen and king behind
// the knight, past the king; the Black king, behind its own guarded knight,
// raises the White queen and rook on the squares beyond it.
TEST_F(XrayTables, WorkedExample) {
  const char* guarded = "8/k7/8/1p6/n7/8/7K/R7";
  const char* loose = "8/k7/8/8/n7/8/7K/R7";
  auto example = [](int amount) {
    return join({edits(BLACK, "QK", {"a5", "a6", "a7", "a8"}, -amount), edits(WHITE, "QR", {"a3", "a2"}, amount),
                 edits(WHITE, "Q", {"a1"}, amount)});
  };
  const XrayCase cases[] = {
      {"guarded knight, endgame", guarded, Amounts::endgame, example(2)},
      {"guarded knight, middlegame", guarded, Amounts::middlegameOpen, example(2)},
      {"guarded knight, crowded middlegame", guarded, Amounts::middlegameCrowded, example(1)},
      {"loose knight, endgame", loose, Amounts::endgame, {}},
      {"loose knight, middlegame", loose, Amounts::middlegameOpen, example(10)},
  };
  for (const XrayCase& c : cases) expectCase(c);
}

TEST_F(XrayTables, EdgeCases) {
  const XrayCase cases[] = {
      // Each king is the other's blocker; the square next to the far king is
      // its own and stays unchanged.
      {"kings on one file, endgame", "8/8/3k4/8/8/3K4/8/8", Amounts::endgame,
       join({edits(BLACK, "QR", {"d8"}, 4), edits(WHITE, "QR", {"d1"}, 4)})},
      {"kings on one file, middlegame", "8/8/3k4/8/8/3K4/8/8", Amounts::middlegameOpen,
       join({edits(BLACK, "QR", {"d8"}, 2), edits(WHITE, "QR", {"d1"}, 2)})},
      // Every first piece stands on the edge: nothing lies behind it.
      {"targets on the edge, endgame", "N6k/8/8/8/8/8/8/R6K", Amounts::endgame, {}},
      {"targets on the edge, middlegame", "N6k/8/8/8/8/8/8/R6K", Amounts::middlegameOpen, {}},
      // A bishop in front of the rook is a target; a rook there is skipped.
      {"rook behind a bishop", "k7/8/8/8/B7/8/8/R6K", Amounts::endgame,
       join({edits(BLACK, "QK", {"a5", "a6", "a7", "a8"}, -4), edits(WHITE, "QR", {"a3", "a2"}, 4),
             edits(WHITE, "Q", {"a1"}, 4)})},
      {"rook behind a bishop, middlegame", "k7/8/8/8/B7/8/8/R6K", Amounts::middlegameOpen,
       join({edits(BLACK, "QK", {"a5", "a6", "a7", "a8"}, -2), edits(WHITE, "QR", {"a3", "a2"}, 2),
             edits(WHITE, "Q", {"a1"}, 2)})},
      {"rook behind a rook", "k7/8/8/8/R7/8/8/R6K", Amounts::endgame, {}},
      {"rook behind a rook, middlegame", "k7/8/8/8/R7/8/8/R6K", Amounts::middlegameOpen, {}},
      // A pawn first on the file: lowered by 8 behind it in the endgame only.
      {"rook behind a pawn, endgame", "7k/8/8/8/8/P7/7K/R7", Amounts::endgame,
       edits(BLACK, "QK", {"a4", "a5", "a6", "a7", "a8"}, -8)},
      {"rook behind a pawn, middlegame", "7k/8/8/8/8/P7/7K/R7", Amounts::middlegameOpen, {}},
      // The rook's walk passes the Black queen and king and stops after
      // lowering the Black rook's square; the queen lowers the White king
      // behind its own knight up to the White rook, the White king's square
      // beyond the rook on h1 is lowered for the Black queen and king.
      {"walk past queen and king", "8/r7/k7/q7/8/n7/8/R5K1", Amounts::middlegameOpen,
       join({edits(BLACK, "QK", {"a4", "a5", "a6", "a7"}, -10), edits(BLACK, "QK", {"h1"}, -2),
             edits(WHITE, "K", {"a2", "a1"}, -2), edits(WHITE, "R", {"a2"}, 10)})},
      // Scheme B stops at the first occupied square beyond the blocker, and
      // keeps the entry of the kind that stands there.
      {"x-ray walk ends at the next piece", "7k/8/4q3/8/8/4N3/8/4K3", Amounts::middlegameOpen,
       join({edits(BLACK, "Q", {"e4", "e5"}, 10), edits(BLACK, "R", {"e4", "e5", "e6"}, 10),
             edits(WHITE, "K", {"e2", "e1"}, -10), edits(WHITE, "R", {"e2", "e1"}, 2)})},
  };
  for (const XrayCase& c : cases) expectCase(c);
}

// A target that attacks the slider back along the line is skipped whatever
// its colour; a knight is never skipped.
TEST_F(XrayTables, TargetThatAttacksBackIsSkipped) {
  const XrayCase cases[] = {
      {"black rook facing the rook", "7k/8/8/r7/8/8/7K/R7", Amounts::middlegameOpen, {}},
      {"black knight in its place", "7k/8/8/n7/8/8/7K/R7", Amounts::middlegameOpen,
       edits(BLACK, "QK", {"a6", "a7", "a8"}, -10)},
  };
  for (const XrayCase& c : cases) expectCase(c);
}

// Entries keep the low 16 bits of the sum.
TEST_F(XrayTables, EntriesWrapAtSixteenBits) {
  placePieces(board, "7k/8/8/8/8/P7/7K/R7");
  resetPawnFiles(board);
  collectPawnStructure(board, true);
  board.prepared.pieceSquareTables[PST_BLACK][PST_QUEEN][squareOf("a4")] = -32767;
  addXrayTables(board);
  EXPECT_EQ(board.prepared.pieceSquareTables[PST_BLACK][PST_QUEEN][squareOf("a4")], 32761);
}
