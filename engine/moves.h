// Make and unmake on the shared Board, the incremental key, and the staged
// pseudo-legal move picker with its two attack questions.
#pragma once

#include <cassert>
#include <cstdint>

#include "board.h"

// Generation stages of a Position (value 2 is not used).
constexpr int STAGE_CAPTURES_PENDING = 0;
constexpr int STAGE_CAPTURES = 1;
constexpr int STAGE_QUIETS = 3;
constexpr int STAGE_DONE = 4;

// findThreat limits used by the searches.
constexpr int THREAT_HIGHER_CLASS = 6;
constexpr int THREAT_ANY_PIECE = 7;
constexpr int THREAT_KING_ONLY = 11;

// The real to-square of a move: under-promotions carry their piece in the
// to-byte, on rank 8 when the signed byte is below -64, else on rank 1.
inline constexpr int moveToSquare(Move m) {
  int t = static_cast<int8_t>(m >> 8);
  if (t >= 0) return t;
  return t < -64 ? (t & 0x0F) + 0x70 : t & 0x0F;
}

// Applies a pseudo-legal move of parent's side to move to the shared Board and
// fills child from parent; parent is never written.
void makeMove(Position* parent, Move move, Position* child);
// Takes back the move recorded in child.
void unmakeMove(Position* child);
// child.key from its parent's key and child.lastMove.
void updateMoveKey(Position* child);
// A rook's value from its square, the rook kind's current value and the open-file bonus.
void refreshRookValue(Piece* rook);

// Next move to search from pos, NO_MOVE when none is left.
Move nextMove(Position* pos);
void generateCaptures(Position* pos);
// Sorts the whole stack by capture key, best on top; equal keys keep generation order.
void orderCaptures(Position* pos);
void generatePieceQuiets(Position* pos);
void generateQuiets(Position* pos);
// Empty stack at stage 0 with the cursor on the side's list head.
void resetMoveStack(Position* pos);

// Target square that piece (considered on square s) attacks under limit, or NO_SQUARE.
int findThreat(int s, const Piece* piece, uint64_t occupancy, int limit);
// 1 when a piece of the side not to move attacks square; occupancy 0 means allBits.
int isSquareAttacked(const Position* pos, int square, uint64_t occupancy);

// Ordering keys of the capture stage and the all-at-once quiet stage.
int captureKey(const Position* pos, Move move);
int quietKey(const Position* pos, Move move);

inline void pushMove(Position* pos, Move move) {
  // The stack is far larger than any stage needs; a push past it is dropped
  // rather than written outside the record.
  assert(pos->cur < pos->moveStack + MOVE_STACK_SIZE);
  if (pos->cur < pos->moveStack + MOVE_STACK_SIZE) *pos->cur++ = move;
}
