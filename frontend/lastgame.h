// The game last given to the engine, kept so that it can be set again after a
// hash resize has re-initialised the engine's board and the own copy's.
#pragma once

#include <string>
#include <vector>

#include "engine_api.h"

struct GameMoveSent {
  Move move;
  int promotionLetter;
};

struct LastGame {
  bool fenGiven;  // false: the built-in start position
  std::string fen;
  int moveNumber;  // 0: as the set-up counts it
  std::vector<GameMoveSent> moves;
};

extern LastGame lastGame;

// What a position command sends to the engine: a FEN (none: the start
// position), then each move with its promotion letter.
void rememberGameStart(const char* fen);
// A game restarted at a later position goes on with its own move count.
void rememberMoveNumber(int moveNumber);
void rememberGameMove(Move move, int promotionLetter);
// Sets the remembered game in the engine again; before any position command
// that is the start position.
void restoreEngineGame();
// Rebuilds the own copy's game position from its game record (the start
// position when no game was ever set up there).
void restoreMirrorGame();
