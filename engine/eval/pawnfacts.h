// Pawn-structure facts that the middlegame and the endgame preparation build
// alike: pawn-file records, the piece and pawn sets, pawn reach and cover,
// line blockers and the passed-pawn spans of sqBonus.
#pragma once

#include <cstdint>

#include "board.h"

// Pawn-file records to their empty values; both sides' sqBonus and sqFlags cleared.
void resetPawnFiles(Board& b);

// Files without a pawn of either colour.
int countOpenFiles(const Board& b);

// Walks both piece lists (White's first): pawn-file records, pawnFileSpan,
// the piece sets, x-ray sources and targets (pawns among the targets only
// when asked), pawn attacks and zones, fixed pawns, then reach and cover.
void collectPawnStructure(Board& b, bool pawnsAreXrayTargets);

// Reach and cover from the pawn zones and the two sides' pawns; the cover
// sets must hold their starting values (the enemy pawn attacks).
void buildPawnReachAndCover(PreparedEval& pe, uint64_t whitePawns, uint64_t blackPawns);

// The middlegame's line blockers of both colours.
void buildLineBlockers(PreparedEval& pe);

// A passed-pawn span of sqBonus along one file: White ranks 1..rank-1, Black
// rank+1..6; a positive amount is gained (slot sq), any other is lost (slot sq + 8).
void addFileSpanBonus(Board& b, int colour, int rank, int file, int amount);

// For each side's front pawn of each file with exactly one neighbouring or own
// file holding enemy pawns ahead: the enemy's span, share/64 of passerBonus.
void projectPassedPawnSpans(Board& b, int share);

constexpr uint64_t FILE_A_BITS = 0x0101010101010101ULL;
constexpr uint64_t FILE_H_BITS = FILE_A_BITS << 7;

inline uint64_t whitePawnAttackSet(uint64_t pawns) { return ((pawns & ~FILE_A_BITS) << 7) | ((pawns & ~FILE_H_BITS) << 9); }
inline uint64_t blackPawnAttackSet(uint64_t pawns) { return ((pawns & ~FILE_H_BITS) >> 7) | ((pawns & ~FILE_A_BITS) >> 9); }
