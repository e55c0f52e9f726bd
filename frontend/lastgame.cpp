/*
 * Keeps the game last sent to the engine: rememberGameStart resets the record with its FEN, later
 * calls add a move count and moves, and restoreEngineGame replays them into the engine in that
 * order.
 */
#include "lastgame.h"

#include "board.h"
#include "game.h"
#include "ucitodll.h"

LastGame lastGame = {false, "", 0, {}};

void rememberGameStart(const char* fen) {
  lastGame.fenGiven = fen != nullptr;
  lastGame.fen = fen != nullptr ? fen : "";
  lastGame.moveNumber = 0;
  lastGame.moves.clear();
}

void rememberMoveNumber(int moveNumber) { lastGame.moveNumber = moveNumber; }

void rememberGameMove(Move move, int promotionLetter) { lastGame.moves.push_back({move, promotionLetter}); }

void restoreEngineGame() {
  engineOps.setPosition(lastGame.fenGiven ? lastGame.fen.c_str() : nullptr);
  // 0 leaves the move count that the set-up itself gives.
  if (lastGame.moveNumber > 0) engineOps.setMoveNumber(lastGame.moveNumber);
  for (const GameMoveSent& m : lastGame.moves) engineOps.makeMove(m.move, m.promotionLetter);
}

void restoreMirrorGame() {
  // The record keeps the FEN and the moves played; setting it up replays them.
  if (gameRecord.text.empty() && parseFen(nullptr) != 0) return;
  setupPosition(&gamePosition, &gameRecord);
}
