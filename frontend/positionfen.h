// A game position written back as a FEN text, so that a game record can start
// again from a later position of the same game.
#pragma once

#include <string>

struct Position;

// Placement, side to move, castling rights and en-passant square; the
// half-move and full-move fields are left out, as the reader ignores them.
std::string positionFen(const Position* pos);
