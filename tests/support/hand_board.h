// Boards placed by hand, for tests that need pieces before the FEN unit.
#pragma once

#include <initializer_list>

#include "board.h"

struct PlacedPiece {
  int slot;        // 0..32, the fixed slots of a Board
  int square;      // 0x88
  int code = -1;   // a kind other than the slot's own (a promoted piece), or -1
};

// Makes dst a Board holding exactly the given pieces: an initialised scratch
// Board with every other slot free, copied into dst by copyBoard.
void placeByHand(Board* dst, std::initializer_list<PlacedPiece> pieces);
