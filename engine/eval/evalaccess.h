// Checked access to the prepared evaluation's tables. Every write of the
// preparation goes through these: a stray 0x88 index lands silently in a
// neighbouring table, so debug builds assert each one. Entries are 16 bits and
// keep the low 16 bits of the 32-bit arithmetic.
#pragma once

#include <cassert>
#include <cstdint>

#include "board.h"

inline bool isTableSquare(int sq) { return sq >= 0 && sq < 120 && onBoard(sq); }

// Piece-square table of a colour (+1, -1) and kind (PST_KING .. PST_PAWN).
inline int16_t* pieceTable(Board& b, int colour, int kind) {
  assert((colour == WHITE || colour == BLACK) && kind >= PST_KING && kind <= PST_PAWN);
  return b.prepared.pieceSquareTables[colour == WHITE ? PST_WHITE : PST_BLACK][kind];
}

inline int16_t& tableEntry(int16_t* table, int sq) {
  assert(isTableSquare(sq));
  return table[sq];
}

inline int tableValue(const int16_t* table, int sq) {
  assert(isTableSquare(sq));
  return table[sq];
}

inline void addTo16(int16_t& entry, int32_t amount) { entry = static_cast<int16_t>(entry + amount); }

inline void addToTable(int16_t* table, int sq, int32_t amount) { addTo16(tableEntry(table, sq), amount); }

inline void setTableEntry(int16_t* table, int sq, int32_t value) { tableEntry(table, sq) = static_cast<int16_t>(value); }

// squareControl columns: a square's four weights sit at s, s + 8, s + 128, s + 136.
constexpr int SC_WHITE_LINE = 0, SC_BLACK_LINE = 8, SC_WHITE_KNIGHT = 128, SC_BLACK_KNIGHT = 136;

inline bool isSquareControlColumn(int column) {
  return column == SC_WHITE_LINE || column == SC_BLACK_LINE || column == SC_WHITE_KNIGHT || column == SC_BLACK_KNIGHT;
}

inline int16_t& squareControlEntry(PreparedEval& pe, int sq, int column) {
  assert(isTableSquare(sq) && isSquareControlColumn(column));
  return pe.squareControl[sq + column];
}

inline int squareControlValue(const PreparedEval& pe, int sq, int column) {
  assert(isTableSquare(sq) && isSquareControlColumn(column));
  return pe.squareControl[sq + column];
}

// A side's sqBonus: column 0 for amounts gained on the square, column 8 for amounts lost.
inline int16_t& sqBonusEntry(SideInfo& side, int sq, int column) {
  assert(isTableSquare(sq) && (column == 0 || column == 8));
  return side.sqBonus[sq + column];
}

inline uint8_t& sqFlagsEntry(SideInfo& side, int sq) {
  assert(isTableSquare(sq));
  return side.sqFlags[sq];
}

// Row of a colour in the per-file pawn tables: colour + 1 (row 1 is never used).
inline int16_t& fileTableEntry(int16_t (*table)[8], int colour, int file) {
  assert((colour == WHITE || colour == BLACK) && file >= 0 && file < 8);
  return table[colour + 1][file];
}

// Pawn-file record of a colour for files -1..8.
inline PawnFile& pawnFile(PreparedEval& pe, int colour, int file) {
  assert((colour == WHITE || colour == BLACK) && file >= -1 && file <= 8);
  return colour == WHITE ? pe.whitePawnFiles[file + 1] : pe.blackPawnFiles[file + 1];
}
