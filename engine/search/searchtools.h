// Small questions every search asks about moves and pieces: whether a move
// has squares, whether a remembered move can be played here, who attacks a
// square, and how a line is handed up.
#pragma once

#include <cassert>
#include <cstdint>

#include "bitboard.h"
#include "board.h"
#include "hash.h"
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

// Mate scores count plies from the root; the table keeps them counted from
// the node, so that a position reached at another ply reads its own distance.
constexpr int MATE_SCORES = 9000;
inline int plyOf(const Position* p) { return p->matedScore + 9998; }
inline int scoreToTable(int s, int ply) {
  if (s >= MATE_SCORES && s < 9999) return s + ply < 9998 ? s + ply : 9998;
  if (s <= -MATE_SCORES && s > -9999) return s - ply > -9998 ? s - ply : -9998;
  return s;
}
inline int scoreFromTable(int s, int ply) {
  if (s >= MATE_SCORES && s < 9999) return s - ply;
  if (s <= -MATE_SCORES && s > -9999) return s + ply;
  return s;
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
// A table entry marked as standing on this thread's path, on the game's
// history (owner 1), or on the path of this thread's split master.
inline bool isOnPath(const Board* b, uint32_t word) {
  const int owner = wordOwner(word);
  return (word & onPath) && (owner == GAME_MARK_OWNER || owner == b->threadId || owner == b->parentBoard->threadId);
}
// A table move that starts on a piece of the side to move and, unless it is
// an under-promotion, does not end on one: else the entry is another
// position's with the same bucket.
inline bool isOwnTableMove(const Position* pos, Move m) {
  const Board* b = pos->pg;
  return b->at(moveFrom(m))->colour == pos->side && (isUnderPromotion(m) || b->at(moveTo(m))->colour != pos->side);
}
// A capture that a captures-only node searches: a recapture on the last
// move's square, the inherited threat, or a piece taking a more valuable one.
inline bool isWantedCapture(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const int to = moveToSquare(m);
  return to == moveToSquare(pos->lastMove) || m == pos->inheritedThreat ||
         b->at(moveFrom(m))->kindCopy.type < b->at(to)->kindCopy.type;
}
// A table move that the key alone cannot vouch for: castling rights and the
// en-passant square are not in the key, so an en-passant capture or a
// castling stored for the same placement may not be playable here.
bool fitsCastlingAndEnPassant(const Position* pos, Move m);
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

// Whether pos's threat (threatMove f' -> t') still stands after the move
// from -> to of pos's side to move: not when the move takes the threatening
// piece, moves the threatened one, takes the threatening pawn en passant or
// steps onto the threat's line. Castling moves its rook as well.
bool threatOutlivesMove(const Position* pos, int from, int to);

// Fills n as pos with the side to move passing (the null move): threat of the
// inherited threat, no threat handed down, positionFlags kept.
void makeNullChild(const Position* pos, Position* n);
