// Draw recognition for a side with a single pawn: the defending king in
// front of the pawn, a rook pawn held from the corner, or a bishop of the
// wrong colour mark the pawn's side as unable to win.
#include "engine.h"
#include "search.h"
#include "searchtools.h"

namespace {

// A side's view of the board: ranks counted from its own side, and the
// difference of two squares towards its promotion rank.
struct PawnSide {
  int colour;
  int ahead(int from, int to) const { return colour == WHITE ? to - from : from - to; }
  int rank(int sq) const { return colour == WHITE ? rankOf(sq) : 7 - rankOf(sq); }
};

const Piece* firstOfType(const Board* b, int colour, int type) {
  for (const Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next)
    if (p->kindCopy.type == type) return p;
  return nullptr;
}

bool hasPawnOn(const Board* b, int sq, int colour) {
  const Piece* p = b->at(sq);
  return p->colour == colour && isPawn(p);
}

int pawnCount(const Board* b, int colour) { return b->kinds[colour == WHITE ? 7 : 5].count; }

// The defending king holds the corner of a rook pawn.
bool rookPawnHeld(const PawnSide& v, int pawn, int defender, int attackerKing, bool bare) {
  const int file = fileOf(pawn);
  if ((file != 0 && file != 7) || v.ahead(pawn, defender) < 14) return false;
  const int near = file == 0 ? 1 : 6, third = file == 0 ? 2 : 5;
  const int d = fileOf(defender);
  if (d == file || d == near) return true;
  return bare && d == third && fileOf(attackerKing) == file && v.ahead(pawn, attackerKing) > 0;
}

bool isDrawn(const Position* pos, int colour) {
  const Board* b = pos->pg;
  const PawnSide v{colour};
  const Piece* pawnPiece = firstOfType(b, colour, TYPE_PAWN);
  if (pawnCount(b, colour) != 1 || !pawnPiece) return false;
  const int pawn = pawnPiece->square;
  if (hasPawnOn(b, pawn + 15 * colour, -colour) || hasPawnOn(b, pawn + 17 * colour, -colour)) return false;
  const int defender = b->king(-colour)->square;
  const int attackerKing = b->king(colour)->square;
  const bool bare = b->nonPawnMaterial == 0;
  if (bare) {
    const bool lastRank = v.rank(defender) == 7;
    if (v.ahead(pawn, defender) == 16 && !lastRank) return true;
    if (v.ahead(pawn, defender) == 32 && !lastRank && pawnCount(b, -colour) == 0) return true;
    return rookPawnHeld(v, pawn, defender, attackerKing, true);
  }
  // A bishop that does not cover the promotion square.
  const Piece* bishop = firstOfType(b, colour, TYPE_BISHOP);
  if (!bishop) return false;
  const int promotion = fileOf(pawn) + (colour == WHITE ? 0x70 : 0);
  const bool wrongColour = (fileOf(bishop->square) + rankOf(bishop->square)) % 2 !=
                           (fileOf(promotion) + rankOf(promotion)) % 2;
  const bool kingAhead = v.rank(defender) == 7 || v.rank(defender) > v.rank(attackerKing);
  if (!wrongColour || !kingAhead || !currentOptions.drawRecognition) return false;
  return rookPawnHeld(v, pawn, defender, attackerKing, false);
}

}  // namespace

void checkPawnDraw(Position* pos) {
  for (int colour : {WHITE, BLACK}) {
    if (!isDrawn(pos, colour)) continue;
    // The mark waits while the side to move is in check.
    if (isSquareAttacked(pos, pos->pg->king(pos->side)->square, pos->allBits)) continue;
    pos->positionFlags |= colour == WHITE ? PF_WHITE_CANNOT_WIN : PF_BLACK_CANNOT_WIN;
  }
}
