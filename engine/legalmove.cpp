#include "legalmove.h"

#include "board.h"
#include "moves.h"

namespace {

// The king of the side that just moved, attacked by the side now to move.
bool leavesKingCapturable(const Position* parent, const Position* child) {
  const Piece* king = parent->pg->king(parent->side);
  return isSquareAttacked(parent, king->square, child->allBits) != 0;
}

}  // namespace

bool isLegalMove(const Position* pos, Move move) {
  if (pos->pg == nullptr || pos->sideInfo == nullptr) return false;  // never set up
  Position root;
  copyPosition(&root, pos);
  root.nodeFlags = pos->nodeFlags & NF_EP_POSSIBLE;
  resetMoveStack(&root);
  Position child{};
  initPosition(&child, pos->pg);
  for (Move m = nextMove(&root); m != NO_MOVE; m = nextMove(&root)) {
    if (m != move) continue;
    makeMove(&root, m, &child);
    bool capturable = leavesKingCapturable(&root, &child);
    unmakeMove(&child);
    return !capturable;
  }
  return false;
}
