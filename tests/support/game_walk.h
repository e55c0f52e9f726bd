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
// pawn push whenever the reversible plies reach pawnEvery. A walk goes on past
// a full game record by emptying it: only the game position is kept whole.
std::vector<Move> walkGame(int plies, int pawnEvery);

// The game set from fen (none: the start position), then walkGame's moves as
// texts; "" when the walk ends short. The game position is left at its end.
std::string walkText(int plies, int pawnEvery, const char* fen = nullptr);

// The first move of the game position that walkGame could play, or NO_MOVE.
Move quietMove();

// "e2e4", "e7e8n": squares and a lower-case under-promotion letter.
std::string coordinateText(Move move);
// The texts joined by single spaces.
std::string moveListText(const std::vector<Move>& moves);
