// A move list longer than the game record: the engine and the mirror start
// the game again from a later position of the same game, so that the
// position searched is the one the GUI sent.
#pragma once

#include <cstdint>
#include <vector>

#include "game.h"

// Without a capture or pawn move to start from, the restart keeps this many
// plies: each kept position then has its game key, so its repetitions count.
constexpr int RESTART_REVERSIBLE_PLIES = GAME_KEY_CAPACITY - 1;

// What a position set up from its written FEN must read back as.
struct PositionFacts {
  uint64_t key;
  int side;
  int castling;
  int epSquare;  // NO_SQUARE when no capture en passant may follow
  bool operator==(const PositionFacts&) const = default;
};
PositionFacts factsOf(const Position* pos);

// irreversible[i]: ply i + 1 was a capture or a pawn move. The ply after
// which the record starts again: 0 when the game fits the record; else the
// latest irreversible ply before the last one with fewer plies after it than
// the record holds; else the last RESTART_REVERSIBLE_PLIES plies.
int chooseRestartPly(const std::vector<bool>& irreversible);

// For a position command with more move texts than the record holds, once
// the FEN is set in the engine and the mirror: restarts both at the chosen
// ply of the game the texts play and returns that ply. 0: no restart, both
// hold the FEN's position with no move played.
int restartLongGame(const char* fen, char** texts, int count);
