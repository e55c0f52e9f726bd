// Long games for the game mirror's tests: quiet piece moves into positions
// not seen before, with a pawn push whenever the reversible plies reach a
// bound, so that neither a repetition nor a draw rule ends the game early.
#pragma once

#include <string>
#include <vector>

#include "engine_api.h"

// Plays up to plies moves on the engine core's game position and returns
// them (fewer when no fitting move is left). No move gives check, captures or
// promotes. pawnEvery 0: piece moves only, every ply reversible; otherwise a
// pawn push whenever the reversible plies reach pawnEvery.
std::vector<Move> walkGame(int plies, int pawnEvery);

// The first move of the game position that walkGame could play, or NO_MOVE.
Move quietMove();

// "e2e4", "e7e8n": squares and a lower-case under-promotion letter.
std::string coordinateText(Move move);
// The texts joined by single spaces.
std::string moveListText(const std::vector<Move>& moves);
