// The per-square knowledge of the middlegame preparation: one pass over the 64
// squares that edits the twelve piece-square tables.
#pragma once

#include <cassert>
#include <cstdint>

#include "board.h"
#include "evalaccess.h"

// What the preparation has decided before the square pass and the pass reads.
struct MiddlegameFacts {
  int castling;           // castling bits of the prepared Position's flags
  int kingCentre;         // king-centralisation factor K
  int full;               // a queen on the board and material at least fullMaterial
  int whiteBishopColour;  // colour of a side's single bishop, else -1
  int blackBishopColour;
  uint64_t whiteRookRanges;  // back-rank squares between the e-file and a boxed-in rook
  uint64_t blackRookRanges;
};

// The twelve piece-square tables by name: White's king .. pawn, then Black's.
enum PstIndex { WK, WQ, WR, WB, WN, WP, BK, BQ, BR, BB, BN, BP };
inline int16_t* pst(Board* b, int table) { return pieceTable(*b, table < 6 ? WHITE : BLACK, table % 6); }

// Piece code of a colour's kind of a type: Black 0..5, empty 6, White 7..12.
constexpr int kindCode(int colour, int type) { return 6 + colour * (type - 6); }
// Index of a piece code's table among the twelve (White's six, then Black's).
constexpr int tableOfCode(int code) { return code < 6 ? 6 + code : 12 - code; }

inline bool standsOn(const Board* board, int sq, int colour, int type) {
  assert(onBoard(sq));
  const Piece* p = board->at(sq);
  return p->colour == colour && p->kindCopy.type == type;
}

// Closeness of two squares by rank and file difference (-7..7); 7 at most.
int kingCloseness(int dr, int df);
// The king table: closeness to the four centre squares.
inline int kingTable(int sq) { return kingCloseness(rankOf(sq) - 4, fileOf(sq) - 4); }

void addMiddlegameSquareTerms(Board* board, const MiddlegameFacts& facts);
