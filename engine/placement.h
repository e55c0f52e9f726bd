// The placement field of a FEN text, read and checked before any record is
// written, so that a rejected text leaves the game as it was.
#pragma once

#include <cstdint>
#include <string_view>

struct Placement {
  char letters[128];  // piece letter by 0x88 square, 0 when empty
  uint8_t order[64];  // occupied squares in reading order (a8 to h1)
  int count;
};

// The placement field: the text up to its first blank.
std::string_view placementField(std::string_view fen);
// Exactly eight ranks of eight squares with known letters, one king per side,
// and no more pieces of a side than its slots hold. False leaves out undefined.
bool readPlacement(std::string_view field, Placement* out);
// The en-passant square when it fits: on the rank the side to move captures
// to, empty, with an enemy pawn in front of it; else 12.
int checkedEpSquare(const Placement& placement, int side, int epSquare);
