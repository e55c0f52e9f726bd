// Whether a move is legal in a position, and how many are: for the program's
// game mirror and what it prints of a root, and for a think that must answer
// a move of its root whatever stopped it.
#pragma once

#include "engine_api.h"

struct Position;

// True when the generator gives the move in the position and it leaves the
// mover's king safe. The position's Board is used for the trial moves and
// left as it was; the position itself is not touched.
bool isLegalMove(const Position* pos, Move move);
// The legal moves of the position, counted as isLegalMove tests them; 0 for
// a position never set up.
int countLegalMoves(const Position* pos);
