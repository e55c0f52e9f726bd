// The entry to the evaluation preparation: prepares a Position's Board and
// sets the Position's evaluation from the side to move's view.
#pragma once

#include "board.h"

struct PrepareSlot;

// rootCall non-zero at the root of a search: derives the weights and frees
// every prepare slot first. Drops castling rights whose rook is gone.
void prepareEvaluation(Position* pos, int rootCall);

// Inside the tree: saves the child's Board tables and prepares the child.
// Returns the slot to restore after the child's search, or null when every
// slot is held: the child is then searched on the tables it has, without a
// re-preparation, and there is nothing to restore.
PrepareSlot* reprepareChild(Position* child);

// The steps of the preparation that tests reach on their own.
void dropLostCastlingRights(Position* pos);
// The piece that the move into pos left hanging, or null: a piece that moved
// by a capture or a special move, attacked by a cheaper piece or attacked and
// undefended. Kings are never taken out.
Piece* findHangingPiece(const Position* pos);
// The reversible-ply term on a score from the side to move's view: takes
// part of it off and leaves in the Board's plyTerm what was taken off
// rootSide's view, for makeMove to give back.
int applyPlyTerm(Position* pos, int score);
