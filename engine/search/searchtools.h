// Small questions every search asks about moves and pieces: whether a move
// has squares, whether a remembered move can be played here, who attacks a
// square, and how a line is handed up.
#pragma once

#include <cassert>
#include <cstdint>

#include "bitboard.h"
#include "board.h"
#include "moves.h"

inline bool hasFrom(Move m) { return moveFrom(m) != NO_SQUARE; }
inline bool hasTo(Move m) { return moveTo(m) != NO_SQUARE; }
inline bool isUnderPromotion(Move m) { return static_cast<int16_t>(m) < 0; }
// A move with no to-square: how a missing threat or hand-down is written.
inline Move withoutTo(Move m) { return Move((m & 0xFF) | (NO_SQUARE << 8)); }

inline bool isKing(const Piece* p) { return p->kindCopy.type == TYPE_KING; }
inline bool isPawn(const Piece* p) { return p->kindCopy.type == TYPE_PAWN; }
inline bool isQueen(const Piece* p) { return p->kindCopy.type == TYPE_QUEEN; }
// A piece record that stands for a real piece (not the none or empty piece).
inline bool isRealPiece(const Piece* p, const Board* b) { return p && !isNone(p, b) && p->colour != 0; }

inline bool queenOnBoard(const Board* b) { return b->kinds[1].count != 0 || b->kinds[11].count != 0; }

inline bool hasThreat(const Position* p) { return p->nodeFlags & NF_THREAT_FOUND; }
inline bool hasInheritedThreat(const Position* p) { return hasTo(p->inheritedThreat); }
// The side to move is in check: its threat takes the king.
inline bool threatTakesKing(const Position* p) {
  return hasThreat(p) && p->threatenedPiece && isKing(p->threatenedPiece);
}

// The piece on from attacks to over occupancy (sliders need an empty line).
inline bool attacksOver(const Piece* p, int from, int to, uint64_t occupancy) {
  int bit = p->kindCopy.kindBit;
  if (!(bit & attackKindByDelta[to - from])) return false;
  return !(bit & KIND_SLIDERS) || !(squaresBetween(from, to) & occupancy);
}

// An en-passant capture in pos: a pawn moving to the en-passant square.
inline bool isEnPassant(const Position* pos, const Piece* mover, int to) {
  return (pos->nodeFlags & NF_EP_POSSIBLE) && to == pos->epSquare && isPawn(mover);
}

// A remembered move (killer, threat answer) that can be played in pos as it
// stands: own piece on from, no under-promotion, not onto an own piece, and a
// reach that fits the mover.
bool isPlausibleMove(const Position* pos, Move m);
// A table move that can be made in pos: an own piece on from, no own piece
// on to, and (since a key leaves the castling rights and the en-passant square
// out) a pawn's diagonal step that takes something or is this position's en
// passant, and a castling step that this position still has the right to.
// Anything else belongs to another position with the same key.
bool fitsPosition(const Position* pos, Move m);
// Whether m moves the piece on sq: its mover, or the rook of a castling.
bool movesPieceOn(const Position* pos, Move m, int sq);
// Pushes the captures on q of the first two pieces of the side to move that
// attack it, the second pushed first so that the first is tried first.
void pushAttackersOf(Position* pos, int q);
// Copies a line up to and including its NO_MOVE end, at most count moves.
void copyLine(Move* dst, const Move* src, int count);
// Whether m stands in a list read backwards from last to its NO_MOVE sentinel.
bool isExcluded(const Move* last, Move m);

// A short memory of moves already tried, for the duplicate test.
template <int N>
struct TriedMoves {
  Move moves[N];
  int count = 0;
  bool holds(Move m) const {
    for (int i = 0; i < count; i++)
      if (moves[i] == m) return true;
    return false;
  }
  // A full memory forgets nothing it holds and takes nothing new.
  void add(Move m) {
    if (count < N) moves[count++] = m;
  }
};

// Fills n as pos with the side to move passing (the null move): threat of the
// inherited threat, no threat handed down, positionFlags kept.
void makeNullChild(const Position* pos, Position* n);
