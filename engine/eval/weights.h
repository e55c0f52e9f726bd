// The evaluation's fixed numbers, derived from the nine percentage weights of
// the options block at every root preparation. Written only by the thread that
// prepares a search root, before helpers get work; read by every thread.
#pragma once

#include <cstdint>

struct Board;

// Material thresholds, in value set A.
extern int32_t middlegameMaterial;
extern int32_t fullMaterial;
extern int32_t kingSafetyMaterial;
extern int32_t reducedMaterial;

// Middlegame constants.
extern int32_t kingCentreWeightQueens;
extern int32_t kingCentreWeight;
extern int32_t kingCentreWeightLate;
extern int32_t backwardPawnPenalty;
extern int32_t isolatedPawnPenalty;
extern int32_t doubledIsolatedPenalty;
extern int32_t halfOpenFilePawnPenalty;
extern int32_t uncastledKingPenalty;
extern int32_t uncastledKingPenaltyQueens;
extern int32_t kingEscortBonus;
extern int32_t kingOutsideSquarePenalty;
extern int32_t centralPasserPenalty;
extern int32_t supportedPasserBonus;
extern int32_t kingZonePieceBonus;
extern int32_t shelterPawnBonus;
extern int32_t kingAttacksPawnWeight;
extern int32_t kingGuardsPawnWeight;
extern int32_t shieldPawnBonus;
extern int32_t stormPawnPenalty;
extern int32_t weakPawnSquareWeight;
extern int32_t centreSquareWeight;
extern int32_t pawnGuardReduction;
extern int32_t homeSquareWeight;

// Endgame constants: kept from the last endgame root until the next one.
extern int32_t kingCentreWeightEndgame;
extern int32_t backwardPawnPenaltyEndgame;
extern int32_t isolatedPawnPenaltyEndgame;
extern int32_t doubledIsolatedPenaltyEndgame;
extern int32_t halfOpenFilePawnPenaltyEndgame;
extern int32_t kingEscortBonusEndgame;
extern int32_t kingOutsideSquarePenaltyEndgame;
extern int32_t wingPasserBonusEndgame;
extern int32_t centralPasserPenaltyEndgame;
extern int32_t supportedPasserBonusEndgame;
extern int32_t kingAttacksPawnWeightEndgame;
extern int32_t kingGuardsPawnWeightEndgame;
extern int32_t weakPawnSquareWeightEndgame;

// Passed-pawn bonus by the pawn's rank from its own side; entries 0 and 7 stay 0.
extern int passerBonusNoQueens[8];
extern int passerBonusQueens[8];
extern int passerBonusEndgame[8];

constexpr int32_t KING_VALUE = 14000;

// Piece values of both sets into the Board's kinds, the thresholds, the
// middlegame constants and the two middlegame passer tables.
void setMiddlegameWeights(Board& board);
// The endgame constants and passerBonusEndgame.
void setEndgameWeights();

// weight x numerator / denominator in 32 bits, truncated toward zero; the
// product wraps rather than overflow, so absurd weights stay defined.
int32_t scaledWeight(int32_t weight, int32_t numerator, int32_t denominator);

// Material at or below the threshold is prepared as an endgame.
inline bool isMiddlegameMaterial(int32_t nonPawnMaterial) { return nonPawnMaterial > middlegameMaterial; }
