/*
 * Answers questions the searches ask of a position without making a move: whether a remembered
 * move could be played, which pieces attack a square, where lines and exclusion lists end, and how
 * a passing child is filled. Only pushAttackersOf and makeNullChild change state: the move stack
 * and the child position.
 */
#include "searchtools.h"

#include "engine.h"
#include "keys.h"

namespace {

bool isPlausiblePawnMove(const Board* b, int side, int from, int to) {
  int forward = 16 * side;
  // A diagonal step must land on a real piece, so an en-passant capture onto the empty square is
  // refused here.
  if (to == from + forward + 1 || to == from + forward - 1) return isRealPiece(b->at(to), b);
  if (!isNone(b->at(to), b)) return false;
  if (to == from + forward) return true;
  bool homeRank = from < 0x20 || from > 0x5F;
  return to == from + 2 * forward && isNone(b->at(from + forward), b) && homeRank;
}

}  // namespace

bool isPlausibleMove(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const int from = moveFrom(m), to = moveTo(m);
  // Under-promotions are refused outright, so such a remembered move is never replayed.
  if (!onBoard(from) || isUnderPromotion(m) || !onBoard(to)) return false;
  const Piece* mover = b->at(from);
  if (mover->colour != pos->side || b->at(to)->colour == pos->side) return false;
  if (isPawn(mover)) return isPlausiblePawnMove(b, pos->side, from, to);
  // Every other piece needs its attack pattern to reach to over the current occupancy.
  return attacksOver(mover, from, to, pos->allBits);
}

bool fitsPosition(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const int from = moveFrom(m), to = moveToSquare(m);
  const Piece* mover = b->at(from);
  if (mover->colour != pos->side) return false;
  if (!isUnderPromotion(m) && b->at(moveTo(m))->colour == pos->side) return false;
  const bool sideways = fileOf(to) != fileOf(from);
  // A pawn that changes file must capture an opponent's piece or be the en-passant capture.
  if (isPawn(mover) && sideways) return b->at(to)->colour == pos->opponent || isEnPassant(pos, mover, to);
  // A two-square king step is castling and needs the matching right in positionFlags.
  if (isKing(mover) && (to - from == 2 || to - from == -2)) {
    const bool white = pos->side == WHITE, kingSide = to > from;
    const int right = kingSide ? (white ? PF_WHITE_SHORT : PF_BLACK_SHORT) : (white ? PF_WHITE_LONG : PF_BLACK_LONG);
    return pos->positionFlags & right;
  }
  return true;
}

bool movesPieceOn(const Position* pos, Move m, int sq) {
  const int from = moveFrom(m), to = moveTo(m);
  if (from == sq) return true;
  // For castling, the rook's square also counts: to + 1 on the king side and to - 2 on the other.
  if (!isKing(pos->pg->at(from)) || (to - from != 2 && from - to != 2)) return false;
  return sq == (to > from ? to + 1 : to - 2);
}

void pushAttackersOf(Position* pos, int q) {
  const Board* b = pos->pg;
  const Piece* first = nullptr;
  const Piece* second = nullptr;
  // Walks the side's piece list up to the none piece, and stops at the second attacker found.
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
    // Stops right after copying the first move without a from-square, so the end marker is copied
    // too.
    if (!hasFrom(src[i])) return;
  }
}

bool isExcluded(const Move* last, Move m) {
  // Walks backwards to the sentinel. With {NO_MOVE, a, b} and last at b, it checks b, then a, then
  // stops.
  for (const Move* e = last; hasFrom(*e); --e)
    if (*e == m) return true;
  return false;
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
  // Evaluations are from the side to move's view, so the child's is negated and gains tempo.
  n->evaluation = tempo - pos->evaluation;
  n->key = pos->key ^ sideKey;
  n->reversiblePlies = pos->reversiblePlies + 1;
  // One ply deeper, so mate distances count the null ply too.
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
  // pos's inherited threat is a move its side could play; once that side passes, the move
  // threatens the child, so it becomes the child's found threat.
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
