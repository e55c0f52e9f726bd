// The two attack questions of the searches: what a piece threatens, and
// whether the side not to move attacks a square.
#include "bitboard.h"
#include "moves.h"

namespace {

constexpr int WHITE_QUEEN_SLOT = 31;
constexpr int BLACK_QUEEN_SLOT = 1;

// The piece on 'from' attacks 'to' over the given occupancy.
bool attacksOver(const Piece* p, int from, int to, uint64_t occupancy) {
  int bits = p->kindCopy.kindBit;
  if (!(bits & attackKindByDelta[to - from])) return false;
  return !(bits & KIND_SLIDERS) || !(squaresBetween(from, to) & occupancy);
}

bool isDefended(const Board* b, const Piece* target, uint64_t occupancy) {
  const SideInfo* side = b->side(target->colour);
  for (const Piece* d = side->listHead.next; !isNone(d, b); d = d->next)
    if (attacksOver(d, d->square, target->square, occupancy)) return true;
  return false;
}

// A White pawn threatens Black pieces of code at most maxCode, the more
// valuable (lower code) first; a Black pawn threatens White pieces of code at
// least minCode, the higher code first. Else the free promotion square.
int findPawnThreat(const Board* b, int s, int colour, int limit) {
  auto isTarget = [&](int sq) {
    const Piece* p = b->at(sq);
    if (p->colour != -colour) return false;
    int code = p->kindCopy.code;
    return colour == WHITE ? code <= (limit == THREAT_KING_ONLY ? 0 : 4) : code >= (limit == THREAT_KING_ONLY ? 12 : 8);
  };
  auto moreValuable = [&](int a, int than) {
    int ca = b->at(a)->kindCopy.code, ct = b->at(than)->kindCopy.code;
    return colour == WHITE ? ca < ct : ca > ct;
  };
  int near = s + 15 * colour, far = s + 17 * colour;
  if (isTarget(near)) return isTarget(far) && moreValuable(far, near) ? far : near;
  if (isTarget(far)) return far;
  int seventh = colour == WHITE ? 6 : 1;
  if (rankOf(s) == seventh && isNone(b->at(s + 16 * colour), b)) return s + 16 * colour;
  return NO_SQUARE;
}

}  // namespace

int findThreat(int s, const Piece* piece, uint64_t occupancy, int limit) {
  const Board* b = piece->ownerBoard;
  int colour = piece->colour;
  if (piece->kindCopy.type == TYPE_PAWN) {
    int lastRank = colour == WHITE ? 7 : 0;
    if (rankOf(s) != lastRank) return findPawnThreat(b, s, colour, limit);
    piece = &b->pieces[colour == WHITE ? WHITE_QUEEN_SLOT : BLACK_QUEEN_SLOT];
  }
  if (limit == THREAT_HIGHER_CLASS) limit = piece->kindCopy.pieceClass;
  const int ownClass = piece->kindCopy.pieceClass;
  for (const Piece* q = b->king(-colour); q->kindCopy.pieceClass > limit; q = q->prev) {
    if (!attacksOver(piece, s, q->square, occupancy)) continue;
    if (ownClass < q->kindCopy.pieceClass || !isDefended(b, q, occupancy)) return q->square;
  }
  return NO_SQUARE;
}

int isSquareAttacked(const Position* pos, int square, uint64_t occupancy) {
  if (occupancy == 0) occupancy = pos->allBits;
  const Board* b = pos->pg;
  for (const Piece* a = pos->sideInfo->opposing->listHead.next; !isNone(a, b); a = a->next)
    if (attacksOver(a, a->square, square, occupancy)) return 1;
  return 0;
}
