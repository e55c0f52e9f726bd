// Boards for the evaluation-table tests, placed straight from a FEN
// placement field without the game record, and their colour mirrors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

// Puts the pieces of placement (the first FEN field) on b: slots, lists,
// squares, kind counts, pawns per file, material; the prepared record is
// cleared and its occupied set filled.
void placePieces(Board& b, const std::string& placement);

// The same position with colours exchanged and ranks mirrored.
std::string mirrorPlacement(const std::string& placement);

inline int mirrorSquare(int sq) { return sq ^ 0x70; }

// Square from its name ("e4").
int squareOf(const char* name);

// One expected change of a piece-square table entry.
struct TableEdit {
  int colour;  // WHITE or BLACK
  int kind;    // PST_KING .. PST_PAWN
  int square;
  int amount;
};

// The same edits seen from the other colour.
std::vector<TableEdit> mirrorEdits(const std::vector<TableEdit>& edits);

// Fills the twelve tables with a pattern, so that a pass that overwrites
// instead of adding shows.
void fillTablePattern(Board& b);

// Every on-board entry of the twelve tables of after that differs from
// before plus edits, as readable lines.
std::vector<std::string> tableMismatches(const PreparedEval& before, const PreparedEval& after,
                                         const std::vector<TableEdit>& edits);

// Square name ("e4").
std::string squareName(int sq);
