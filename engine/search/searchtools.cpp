#include "searchtools.h"

#include "engine.h"
#include "keys.h"

namespace {

bool isPlausiblePawnMove(const Board* b, int side, int from, int to) {
  int forward = 16 * side;
  if (to == from + forward + 1 || to == from + forward - 1) return isRealPiece(b->at(to), b);
  if (!isNone(b->at(to), b)) return false;
  if (to == from + forward) return true;
  bool homeRank = from < 0x20 || from > 0x5F;
  return to == from + 2 * forward && isNone(b->at(from + forward), b) && homeRank;
}

// to stands on the way from tf to tt, tt included.
bool onThreatLine(int tf, int tt, int to) {
  const int step = stepByDelta[tt - tf];
  return stepByDelta[to - tf] == step && (to == tt || stepByDelta[tt - to] == step);
}

}  // namespace

bool isPlausibleMove(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const int from = moveFrom(m), to = moveTo(m);
  if (!onBoard(from) || isUnderPromotion(m) || !onBoard(to)) return false;
  const Piece* mover = b->at(from);
  if (mover->colour != pos->side || b->at(to)->colour == pos->side) return false;
  if (isPawn(mover)) return isPlausiblePawnMove(b, pos->side, from, to);
  return attacksOver(mover, from, to, pos->allBits);
}

bool fitsCastlingAndEnPassant(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const int from = moveFrom(m), to = moveToSquare(m);
  const Piece* mover = b->at(from);
  if (isPawn(mover) && fileOf(from) != fileOf(to) && isNone(b->at(to), b))
    return (pos->nodeFlags & NF_EP_POSSIBLE) && to == pos->epSquare;
  if (isKing(mover) && (to - from == 2 || from - to == 2)) {
    const bool white = pos->side == WHITE, kingSide = to > from;
    const int right = kingSide ? (white ? PF_WHITE_SHORT : PF_BLACK_SHORT) : (white ? PF_WHITE_LONG : PF_BLACK_LONG);
    return pos->positionFlags & right;
  }
  return true;
}

void pushAttackersOf(Position* pos, int q) {
  const Board* b = pos->pg;
  const Piece* first = nullptr;
  const Piece* second = nullptr;
  for (const Piece* p = pos->sideInfo->listHead.next; !isNone(p, b); p = p->next) {
    if (!attacksOver(p, p->square, q, pos->allBits)) continue;
    if (first) {
      second = p;
      break;
    }
    first = p;
  }
  if (second) pushMove(pos, makeMoveCode(second->square, q));
  if (first) pushMove(pos, makeMoveCode(first->square, q));
}

void copyLine(Move* dst, const Move* src, int count) {
  for (int i = 0; i < count; i++) {
    dst[i] = src[i];
    if (!hasFrom(src[i])) return;
  }
}

bool isExcluded(const Move* last, Move m) {
  for (const Move* e = last; hasFrom(*e); --e)
    if (*e == m) return true;
  return false;
}

bool threatOutlivesMove(const Position* pos, int from, int to) {
  const int tf = moveFrom(pos->threatMove), tt = moveToSquare(pos->threatMove);
  if (to == tf || from == tt) return false;
  const Piece* mover = pos->pg->at(from);
  if (isEnPassant(pos, mover, to) && to - 16 * pos->side == tf) return false;
  if (onThreatLine(tf, tt, to)) return false;
  // A threatened rook that castles away leaves nothing for the threat to
  // take: handed down, a pawn's threat would then step diagonally onto an
  // empty square, a move that make and unmake count on different files.
  if (isKing(mover) && (to - from == 2 || from - to == 2)) {
    const int rookFrom = to > from ? to + 1 : to - 2, rookTo = to > from ? to - 1 : to + 1;
    if (rookFrom == tt || onThreatLine(tf, tt, rookTo)) return false;
  }
  return true;
}

void makeNullChild(const Position* pos, Position* n) {
  Board* g = pos->pg;
  copyPosition(n, pos);
  n->sideBits = pos->enemyBits;
  n->enemyBits = pos->sideBits;
  n->sidePawns = pos->enemyPawns;
  n->enemyPawns = pos->sidePawns;
  n->side = pos->opponent;
  n->opponent = pos->side;
  n->sideInfo = pos->sideInfo->opposing;
  n->nodeFlags = 0;
  n->evaluation = tempo - pos->evaluation;
  n->key = pos->key ^ sideKey;
  n->reversiblePlies = pos->reversiblePlies + 1;
  n->matedScore = pos->matedScore + 1;
  n->backAndForth = 0;
  n->lastMove = NO_MOVE;
  n->capturedPiece = &g->nonePiece;
  n->moverValue = 0;
  n->epSquare = NO_SQUARE;
  n->inheritedThreat = NO_MOVE;
  n->killers[0] = NO_MOVE;
  n->parent = const_cast<Position*>(pos);
  resetMoveStack(n);
  if (hasInheritedThreat(pos)) {
    Move t = pos->inheritedThreat;
    const Piece* attacker = g->at(moveFrom(t));
    Piece* target = g->at(moveToSquare(t));
    n->threatMove = t;
    n->threatenedPiece = target;
    n->threatClass = attacker->kindCopy.pieceClass >= target->kindCopy.pieceClass ? 1 : 0;
    n->nodeFlags = NF_THREAT_FOUND;
  }
}
