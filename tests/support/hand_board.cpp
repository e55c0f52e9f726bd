/*
 * Builds the position on a heap scratch Board with every slot freed, places the given pieces with
 * their kind's colour, and copies the result into dst.
 */
#include "hand_board.h"

#include <memory>

void placeByHand(Board* dst, std::initializer_list<PlacedPiece> pieces) {
  auto scratch = std::make_unique<Board>();
  initBoard(scratch.get());
  for (Piece& p : scratch->pieces) {
    p.colour = 0;
    p.square = NO_SQUARE;
  }
  for (const PlacedPiece& placed : pieces) {
    Piece& p = scratch->pieces[placed.slot];
    if (placed.code >= 0) setPieceKind(&p, &scratch->kinds[placed.code]);
    p.colour = p.kind->colour;
    p.square = placed.square;
  }
  copyBoard(dst, scratch.get());
  // The scratch Board is freed on return, so dst is made its own parent.
  dst->parentBoard = dst;
}
