/*
 * Sets the game position from the FEN, or from the start position when none is given, then plays
 * each text in order. It fails at a refused FEN, an unknown move or any play whose result isn't
 * resultNone.
 */
#include "mirror_game.h"

#include "board.h"
#include "game.h"
#include "mirror.h"

bool setMirrorGame(const char* fen, const std::vector<std::string>& moves) {
  if (parseFen(fen != nullptr ? fen : START_POSITION_FEN) != 0) return false;
  if (setupPosition(&gamePosition, &gameRecord) != 0) return false;
  for (const std::string& text : moves) {
    Move m = findMoveByText(text.c_str());
    if (m == NO_MOVE || playMove(m, false) != resultNone) return false;
  }
  return true;
}
