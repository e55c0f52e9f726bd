// Boards for the evaluation-table tests, placed straight from a FEN
// placement field without the game record, and their colour mirrors.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"

// Puts the pieces of placement (the first FEN field) on b: slots, lists,
// squares, kind counts, pawns per file, material; the prepared record is
// cleared and its occupied set filled.
void placePieces(Board& b, const std::string& placement);

// The same position with colours exchanged and ranks mirrored.
std::string mirrorPlacement(const std::string& placement);

inline int mirrorSquare(int sq) { return sq ^ 0x70; }

// Square from its name ("e4").
int squareOf(const char* name);
