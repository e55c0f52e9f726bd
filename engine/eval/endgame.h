// The endgame half of the evaluation preparation: taken when the non-pawn
// material is at or below the middlegame threshold.
#pragma once

#include <cstdint>

struct Board;

// Fills the Board's prepared record (zeroed by the caller, occupied set), the
// kinds' current values and every piece's value; clears and may set the
// ply-term bit of positionFlags. Returns the static score from White's view,
// before the root bias, tempo and contempt. side is read only by the
// pawn-ending king terms.
int prepareEndgameEval(Board& b, int32_t& positionFlags, int reversiblePlies, int side);

// Scale factor in 64ths after the reversible-ply fade, held at 0 where the
// formula would turn negative.
int endgameFadeFactor(int reversiblePlies, bool oppositeBishops);
