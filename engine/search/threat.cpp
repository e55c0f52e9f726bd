// The threat search: the opponent's best reply if the side to move could
// pass, found by searching the null-move child. Ordering, reductions,
// extensions and futility all read the threat it records.
#include <algorithm>

#include "engine.h"
#include "boardkept.h"
#include "search.h"
#include "searchtools.h"

namespace {

bool isCastling(const Board* b, Move m) {
  int from = moveFrom(m), to = moveTo(m);
  return isKing(b->at(from)) && (to - from == 2 || from - to == 2);
}

void recordThreat(Position* pos, Move reply, int score) {
  Board* b = pos->pg;
  Piece* attacker = b->at(moveFrom(reply));
  Piece* target = b->at(moveTo(reply));
  pos->threatMove = reply;
  pos->threatenedPiece = target;
  pos->nodeFlags |= NF_THREAT_FOUND;
  pos->threatClass = attacker->kindCopy.type >= target->kindCopy.type ? 1 : 0;
  if (score >= MATE_THREAT_SCORE) pos->nodeFlags |= NF_MATE_THREAT;
}

}  // namespace

void searchThreat(Position* pos, int alpha, int depth) {
  BoardKept kept(pos);
  // Step 1: a taken king has no threat to find
  if (isTerminal(pos)) return;
  // Step 2: the key, for the table of the searches below
  if (depth > 0 && pos->parent) updateMoveKey(pos);
  // Step 3: the null-move child
  Position n;
  makeNullChild(pos, &n);
  n.positionFlags |= PF_NULL_CHILD | PF_PROBE_CHILD;
  n.inheritedThreat = hasThreat(pos) ? pos->threatMove : NO_MOVE;
  // Step 4: the opponent's best reply; alpha is from the replying side's view
  const int a = std::min(std::max(alpha, n.evaluation + 7), INFINITE_SCORE - 1);
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  int v;
  if (depth <= 0) {
    v = quiesce(&n, INFINITE_SCORE, a, killers, line);
  } else if (depth == 1) {
    n.positionFlags &= n.sideInfo->nullChildMask;
    v = searchShallow(&n, 1, INFINITE_SCORE, a, killers, line);
  } else {
    v = searchNode(&n, depth, INFINITE_SCORE, a, killers, line, nullptr);
  }
  // Steps 5 and 6: a reply that is a real move, not castling
  const Move r = line[0];
  if (hasFrom(r) && !isUnderPromotion(r) && !isCastling(pos->pg, r))
    recordThreat(pos, r, v);
  else
    pos->nodeFlags &= ~NF_THREAT_FOUND;
}
