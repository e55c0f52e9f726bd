#include "lastgame.h"

#include "board.h"
#include "game.h"
#include "ucitodll.h"

LastGame lastGame = {false, "", {}};

void rememberGameStart(const char* fen) {
  lastGame.fenGiven = fen != nullptr;
  lastGame.fen = fen != nullptr ? fen : "";
  lastGame.moves.clear();
}

void rememberGameMove(Move move, int promotionLetter) { lastGame.moves.push_back({move, promotionLetter}); }

void restoreEngineGame() {
  engineOps.setPosition(lastGame.fenGiven ? lastGame.fen.c_str() : nullptr);
  for (const GameMoveSent& m : lastGame.moves) engineOps.makeMove(m.move, m.promotionLetter);
}

void restoreMirrorGame() {
  // The record keeps the FEN and the moves played; setting it up replays them.
  if (gameRecord.text.empty() && parseFen(nullptr) != 0) return;
  setupPosition(&gamePosition, &gameRecord);
}
