#include "legalmove.h"

#include "board.h"
#include "moves.h"

namespace {

// The king of the side that just moved, attacked by the side now to move.
bool leavesKingCapturable(const Position* parent, const Position* child) {
  const Piece* king = parent->pg->king(parent->side);
  return isSquareAttacked(parent, king->square, child->allBits) != 0;
}

// A copy of the position whose picker gives every move once.
void copyForGeneration(Position* root, const Position* pos) {
  copyPosition(root, pos);
  root->nodeFlags = pos->nodeFlags & NF_EP_POSSIBLE;
  resetMoveStack(root);
}

bool setUp(const Position* pos) { return pos->pg != nullptr && pos->sideInfo != nullptr; }

}  // namespace

bool isLegalMove(const Position* pos, Move move) {
  if (!setUp(pos)) return false;
  Position root;
  copyForGeneration(&root, pos);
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

int countLegalMoves(const Position* pos) {
  if (!setUp(pos)) return 0;
  Position root;
  copyForGeneration(&root, pos);
  Position child{};
  initPosition(&child, pos->pg);
  int count = 0;
  for (Move m = nextMove(&root); m != NO_MOVE; m = nextMove(&root)) {
    // Taking a king is no move (a position whose side not to move stands in check offers it).
    if (pos->pg->at(moveToSquare(m))->kindCopy.type == TYPE_KING) continue;
    makeMove(&root, m, &child);
    if (!leavesKingCapturable(&root, &child)) count++;
    unmakeMove(&child);
  }
  return count;
}
