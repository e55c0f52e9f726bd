// Stand-ins until the searches land: every search returns its alpha.
#include "moves.h"
#include "search.h"

Relaxed<int> searchingBestRootMove;

// The three scoring searches give back their alpha unchanged and the void steps leave the position
// untouched, so callers never see a raised score or a found move from them.
int quiesce(Position*, int, int alpha, Move*, Move*) { return alpha; }
int exchangeSearch(Position*, int, int alpha, Move*) { return alpha; }
int searchShallow(Position*, int, int, int alpha, Move*, Move*) { return alpha; }
void searchThreat(Position*, int, int) {}
void searchMove(Position*, int, int*, int*, Move*, Move*, Move, Position*, Move*) {}
void failLowRescue(Position*, int, int, int, Move*) {}
int isMoveSafe(Position*, Move) { return 1; }
void checkPawnDraw(Position*) {}
// Counts the legal moves and scores a root without one: enough for a game's
// result, nothing more.
int searchNode(Position* pos, int, int, int alpha, Move*, Move* pv, Move*) {
  pv[0] = NO_MOVE;
  Position child;
  int legal = 0;
  // The move stack is reset first so nextMove starts the node's move generation afresh.
  resetMoveStack(pos);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, &child);
    // A move is legal when the mover's king is not attacked under the child's occupancy, which
    // excludes moving a pinned piece.
    if (!isSquareAttacked(pos, pos->pg->king(pos->side)->square, child.allBits)) legal++;
    unmakeMove(&child);
  }
  pos->movesSearched = legal;
  if (legal) return alpha;
  // No legal move: checkmate returns matedScore when the king is attacked, stalemate returns 0.
  return isSquareAttacked(pos, pos->pg->king(pos->side)->square, 0) ? pos->matedScore : 0;
}

void setupSearchRoot(Position* root) {
  root->killers[0] = NO_MOVE;
  root->inheritedThreat = Move((root->inheritedThreat & 0xFF) | (NO_SQUARE << 8));
  root->parent = nullptr;
  root->matedScore = -9998;
  root->positionFlags = (root->positionFlags & ~PF_PLY_TERM) | PF_WHITE_ROOT | PF_BLACK_ROOT;
  resetMoveStack(root);
}
