// Quiescence search: stand pat on the incremental evaluation, then the
// handed-down threat, recaptures, killer captures and the ordered captures,
// until each side has made a capture of its own; after that, and for a few
// moves that need no further look, the exchange search settles the square.
#include <cassert>

#include "engine.h"
#include "boardkept.h"
#include "search.h"
#include "searchtools.h"

namespace {

constexpr int MAX_PREFILLED = 5;

bool isKillerCapture(const Position* pos, Move m) {
  const Board* b = pos->pg;
  return hasFrom(m) && onBoard(moveTo(m)) && isRealPiece(b->at(moveTo(m)), b) && isPlausibleMove(pos, m);
}

// Killers, recaptures and the inherited threat, pushed so that the threat is
// tried first, then the recaptures, then the killers.
void pushPrefilled(Position* pos, const Move* killers, int m) {
  if (hasFrom(killers[0])) {
    if (!hasInheritedThreat(pos) && isKillerCapture(pos, killers[1])) pushMove(pos, killers[1]);
    if (isKillerCapture(pos, killers[0])) pushMove(pos, killers[0]);
  }
  if (onBoard(m)) pushAttackersOf(pos, m);
  if (hasInheritedThreat(pos)) pushMove(pos, pos->inheritedThreat);
}

// The capture cannot lift the score above alpha by the futility gap.
bool isFutileCapture(const Position* pos, const Piece* mover, int from, int to) {
  const Board* b = pos->pg;
  const int16_t* bonus = mover->kindCopy.squareBonus;
  int gain = bonus[to] - bonus[from] + b->at(to)->value;
  return gain <= pos->futilityGap && !isEnPassant(pos, mover, to);
}

// A class-0 threat survives a capture that neither takes the threatening
// piece nor moves the threatened one.
bool threatSurvives(const Position* pos, Move move, bool enPassant, const Position* child) {
  if (!hasThreat(pos) || pos->threatClass != 0) return false;
  const Board* b = pos->pg;
  bool ordinaryCapture = isRealPiece(child->capturedPiece, b) && !enPassant;
  return moveToSquare(move) != moveFrom(pos->threatMove) && moveFrom(move) != moveToSquare(pos->threatMove) &&
         ordinaryCapture;
}

// The child's score from the child's view.
int searchCapture(Position* pos, Move move, bool enPassant, int beta, int alpha, Position* child) {
  // Step 9.1: a king was taken, or the back-and-forth draw
  if (isTerminal(child)) return child->evaluation;
  // Step 9.2: the mover's side cannot win: nothing above 0
  int childAlpha = -beta;
  if (beta > 0 && (child->positionFlags & pos->sideInfo->cannotWinBit)) {
    if (alpha >= 0) return 0;
    childAlpha = 0;
  }
  child->positionFlags &= pos->sideInfo->nullChildMask;
  // Step 9.3: both sides have captured, or the inherited threat was carried out
  bool threatMove = move == pos->inheritedThreat && !(pos->positionFlags & PF_PROBE_CHILD);
  if (!(child->positionFlags & (PF_WHITE_ROOT | PF_BLACK_ROOT)) || threatMove)
    return exchangeSearch(child, -alpha, childAlpha, nullptr);
  // Step 9.4: hand the threat down; in check it leaves the king capturable
  if (threatSurvives(pos, move, enPassant, child)) {
    child->inheritedThreat = pos->threatMove;
    if (isKing(pos->threatenedPiece)) return INFINITE_SCORE;
  }
  // Step 9.5: a check is settled on its square
  const Board* b = pos->pg;
  const int to = moveToSquare(move);
  bool check = findThreat(to, b->at(to), child->allBits, THREAT_KING_ONLY) != NO_SQUARE;
  if (check && !hasInheritedThreat(child)) return exchangeSearch(child, -alpha, childAlpha, nullptr);
  Move line[2] = {NO_MOVE, NO_MOVE};
  return quiesce(child, -alpha, childAlpha, pos->killers, line);
}

}  // namespace

int quiesce(Position* pos, int beta, int alpha, Move* killers, Move* pv) {
  BoardKept kept(pos);
  // No assertion on the window: below an evasion searched again it may be
  // inverted (see searchShallow), and the stand pat then fails high.
  Board* b = pos->pg;
  // Step 1: stand pat
  const int e = pos->evaluation;
  if (e > alpha) {
    if (e >= beta) return e;
    alpha = e;
  }
  // Step 2: futility gap
  pos->futilityGap = futilityMargin + alpha - e;
  const int m = moveToSquare(pos->lastMove);

  // Steps 3 to 5: the prefilled moves
  pushPrefilled(pos, killers, m);
  TriedMoves<MAX_PREFILLED> tried;
  Position child;
  child.killers[0] = child.killers[1] = NO_MOVE;
  child.inheritedThreat = NO_MOVE;

  for (;;) {
    // Step 7: the captures, once the prefilled moves are used up
    if (pos->cur == pos->moveStack) {
      if (pos->stage != STAGE_CAPTURES_PENDING) return alpha;
      generateCaptures(pos);
      orderCaptures(pos);
      pos->stage = STAGE_CAPTURES;
      continue;
    }
    // Step 6: prefilled moves are tried once
    const Move move = *--pos->cur;
    if (tried.holds(move)) continue;
    if (pos->stage == STAGE_CAPTURES_PENDING) tried.add(move);

    // Step 8: delta pruning
    const int from = moveFrom(move), to = moveToSquare(move);
    const Piece* mover = b->at(from);
    if (isFutileCapture(pos, mover, from, to)) continue;
    const bool enPassant = isEnPassant(pos, mover, to);

    // Steps 9 and 10: the child's score
    makeMove(pos, move, &child);
    const int s = -searchCapture(pos, move, enPassant, beta, alpha, &child);
    unmakeMove(&child);

    // Step 11: a better move
    if (s <= alpha) continue;
    if (move != killers[0] && move != pos->inheritedThreat && to != m) {
      killers[1] = killers[0];
      killers[0] = move;
    }
    pv[0] = move;
    pv[1] = NO_MOVE;
    if (s >= beta) return s;
    alpha = s;
    pos->futilityGap = futilityMargin + s - e;
  }
}
