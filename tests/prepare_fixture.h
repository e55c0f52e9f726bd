// Positions for the preparation tests, each on a Board of its own, set up
// from a FEN placement through the game record.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "board.h"
#include "game.h"
#include "perft.h"

struct TestPosition {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  Position pos{};
};

// placement: the piece field of a FEN, with side to move and no castling
// rights, or a whole FEN when it holds a blank (side is then the FEN's).
// The reversible plies are always plies.
inline std::unique_ptr<TestPosition> makePosition(const std::string& placement, int side, int plies = 0) {
  static const bool tablesBuilt = (initMoveTestTables(), true);
  (void)tablesBuilt;
  std::string fen = placement;
  if (fen.find(' ') == std::string::npos) fen += side == WHITE ? " w - - 0 1" : " b - - 0 1";
  auto t = std::make_unique<TestPosition>();
  initBoard(t->board.get());
  initPosition(&t->pos, t->board.get());
  if (parseFen(fen.c_str()) != 0 || setupPosition(&t->pos, &gameRecord) != 0) return nullptr;
  t->pos.reversiblePlies = plies;
  return t;
}
