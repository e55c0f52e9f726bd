// Answers the engine's tablebase probes from the tablebase layer.
#pragma once

#include <cstdint>

#include "relaxed.h"
#include "tbkit.h"

// Piece code -> counter index (White pawn..queen 0..4, Black pawn..queen 5..9), -1 for kings and empty.
constexpr int8_t tbPieceIndex[13] = {-1, 9, 8, 7, 6, 5, -1, 0, 1, 2, 3, 4, -1};

// One colour's squares: three slots per kind (pawn, knight, bishop, rook,
// queen) filled in ascending square order, the king at TB_KING_SLOT.
struct TbSquares {
  int32_t square[TB_LIST_SIZE];
};

// Answered probes since the last reset; search threads add to it.
extern Relaxed<int32_t> tbHits;

// The engine's word 6 of HostCallbacks: board a1..h8 as piece codes, side +1
// White / -1 Black, en-passant square 0..63 (0 none). Returns 1 with the count
// in *answer (n > 0 the side to move mates on its n-th move, 0 a draw, n < 0
// it is mated on the opponent's (-n - 1)-th move), or 0 when no table answers.
int onTablebaseProbe(const signed char board[64], int side, int epSquare, int* answer);
