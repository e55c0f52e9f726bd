// LOCAL STAND-INS, to be deleted when the weights, x-ray, square-control,
// and checked-accessor units land on main. Each name below is the
// name those units will provide; the values are their weight-100 values.
#pragma once

#include <cassert>
#include <cstdint>

#include "board.h"

namespace pendingEval {

// Material thresholds and middlegame constants at weight 100.
inline int middlegameMaterial = 967;
inline int fullMaterial = 2429;
inline int kingSafetyMaterial = 1317;
inline int reducedMaterial = 1194;
inline int kingCentreWeightQueens = 8;
inline int kingCentreWeight = 7;
inline int kingCentreWeightLate = 10;
inline int backwardPawnPenalty = 3;
inline int isolatedPawnPenalty = 6;
inline int doubledIsolatedPenalty = 2;
inline int halfOpenFilePawnPenalty = 8;
inline int uncastledKingPenalty = 7;
inline int uncastledKingPenaltyQueens = 51;
inline int kingEscortBonus = 23;
inline int kingOutsideSquarePenalty = 14;
inline int centralPasserPenalty = 7;
inline int supportedPasserBonus = 3;
inline int kingZonePieceBonus = 8;
inline int shelterPawnBonus = 9;
inline int kingAttacksPawnWeight = 11;
inline int kingGuardsPawnWeight = 9;
inline int shieldPawnBonus = 9;
inline int stormPawnPenalty = 10;
inline int passerBonusNoQueens[8] = {0, 1, 1, 12, 45, 98, 153, 0};
inline int passerBonusQueens[8] = {0, 2, 2, 6, 36, 101, 158, 0};

// Square-control and middlegame x-ray passes: not built here.
inline void fillSquareControlTables(Board*) {}
inline void addMiddlegameXrayTables(Board*) {}

// Checked table access: tables in the order king, queen, rook, bishop, knight,
// pawn, White's six then Black's six.
enum PstTable { WK, WQ, WR, WB, WN, WP, BK, BQ, BR, BB, BN, BP };

inline int16_t& pstEntry(PreparedEval& pe, int table, int sq) {
  assert(table >= 0 && table < 12);
  assert(onBoard(sq));
  return pe.pieceSquareTables[table / 6][table % 6][sq];
}

}  // namespace pendingEval
