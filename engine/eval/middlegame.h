// Evaluation preparation for positions with enough non-pawn material.
#pragma once

#include <cstdint>

#include "board.h"

// Fills the Board's prepared tables, kind values and piece values for the
// position on it and returns its static score from White's view. The caller has
// cleared the prepared block and set its occupied set; bit 0x400 of
// *positionFlags is cleared and set here, the castling bits are read.
int prepareMiddlegameEval(Board* board, int32_t* positionFlags, int plies, int side);

// Walks from one back-rank square towards another (excluded); low and high
// bound the squares between the target and a rook that cannot leave by its file.
void findBlockedRook(Board* board, int from, int to, int colour, int* low, int* high);

void penalizeTrappedPieces(Board* board);

// King-region maps by 0x88 square: a king move between regions calls for a new
// preparation. The folded map joins the six squares of each castled corner.
extern const uint8_t* const KING_REGION_FOLDED;
extern const uint8_t* const KING_REGION_IDENTITY;
