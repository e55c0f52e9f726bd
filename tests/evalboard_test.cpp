// The x-ray and square-control tests place pieces with their own helper; it
// must build the Board that the real FEN set-up builds, list order included
// (the king zone reads the first attacker of a side's list).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "evalboard.h"
#include "middlegame_fixture.h"

namespace {

// Follows the side's list from the head until the board's none marker, keeping list order, which
// the king zone depends on.
std::vector<Piece*> listOf(const Board& b, const SideInfo& side) {
  std::vector<Piece*> out;
  for (Piece* p = side.listHead.next; !isNone(p, &b); p = p->next) out.push_back(p);
  return out;
}

// Only squares onBoard counts among the 120 are compared. Each occupied square must match in code
// and colour.
void expectSameBoard(const Board& placed, mgtest::Prepared& real, const std::string& fen) {
  const Board& b = *real.board;
  for (int sq = 0; sq < 120; sq++) {
    if (!onBoard(sq)) continue;
    const Piece* x = placed.at(sq);
    const Piece* y = b.at(sq);
    ASSERT_EQ(isNone(x, &placed), isNone(y, &b)) << fen << " " << squareName(sq);
    if (isNone(x, &placed)) continue;
    EXPECT_EQ(x->kindCopy.code, y->kindCopy.code) << fen << " " << squareName(sq);
    EXPECT_EQ(x->colour, y->colour) << fen << " " << squareName(sq);
  }
  for (int colour : {WHITE, BLACK}) {
    std::vector<Piece*> a = listOf(placed, *placed.side(colour)), c = listOf(b, *b.side(colour));
    ASSERT_EQ(a.size(), c.size()) << fen;
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(a[i]->square, c[i]->square) << fen << " list place " << i;
      // The slot index, measured as a distance into the pieces array, must match as well as the
      // square, since a slot a piece takes may differ.
      EXPECT_EQ(a[i] - placed.pieces, c[i] - b.pieces) << fen << " slot at list place " << i;
    }
    // All 10 file counters are compared for each side.
    for (int f = 0; f < 10; f++) EXPECT_EQ(placed.side(colour)->pawnsOnFile[f], b.side(colour)->pawnsOnFile[f]) << fen;
  }
  for (int code = 0; code < 13; code++) EXPECT_EQ(placed.kinds[code].count, b.kinds[code].count) << fen << " code " << code;
  EXPECT_EQ(placed.nonPawnMaterial, b.nonPawnMaterial) << fen;
  EXPECT_EQ(placed.pieceCount, b.pieceCount) << fen;
  // The placed board's occupancy bits must equal the real position's.
  EXPECT_EQ(placed.prepared.occupied, real.pos->allBits) << fen;
}

}  // namespace

TEST(EvalBoard, PlacementBuildsTheBoardOfTheRealSetUp) {
  std::vector<std::string> fens = {
      "4k3/8/8/8/8/8/8/4K3 w - -",
      // Extra queens and knights take pawn slots.
      "QQ2k3/8/8/8/8/8/NNN5/4K3 w - -",
      "4k3/pppppp2/8/8/8/8/1qqq4/4K3 w - -",
  };
  std::ifstream in(std::string(VARNEL_DATA_DIR) + "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(in, line); n++) {
    if (n % 10 != 0 && n != 1) continue;  // position 1 holds a promoted queen
    std::istringstream fields(line);
    std::string placement, side, castling;
    fields >> placement >> side >> castling;
    fens.push_back(placement + " " + side + " " + castling);
  }
  // At least 200 FENs shows the data file was found and read; without it only three remain.
  ASSERT_GE(fens.size(), 200u);
  mgtest::Prepared real;
  // One Board is placed into for every FEN, so each comparison also catches anything left over
  // from an earlier placement.
  Board placed;
  for (const std::string& fen : fens) {
    ASSERT_TRUE(mgtest::setUp(real, fen)) << fen;
    placePieces(placed, fen.substr(0, fen.find(' ')));
    expectSameBoard(placed, real, fen);
  }
}
