/*
 * Turns the option block's percentage weights into the evaluation's fixed numbers. Each Formula
 * row names a global, an option field and a fraction, and apply writes scaledWeight(weight,
 * numerator, denominator) into that global. setMiddlegameWeights first scales the per-type piece
 * values into the Board's kinds, then derives four material thresholds from them, then runs the
 * middlegame rows. setEndgameWeights runs only the endgame rows. Weights are read from
 * currentOptions at call time, so each call uses the options as they stand then.
 */
#include "weights.h"

#include <iterator>

#include "board.h"
#include "engine.h"

int32_t middlegameMaterial;
int32_t fullMaterial;
int32_t kingSafetyMaterial;
int32_t reducedMaterial;

int32_t kingCentreWeightQueens;
int32_t kingCentreWeight;
int32_t kingCentreWeightLate;
int32_t backwardPawnPenalty;
int32_t isolatedPawnPenalty;
int32_t doubledIsolatedPenalty;
int32_t halfOpenFilePawnPenalty;
int32_t uncastledKingPenalty;
int32_t uncastledKingPenaltyQueens;
int32_t kingEscortBonus;
int32_t kingOutsideSquarePenalty;
int32_t centralPasserPenalty;
int32_t supportedPasserBonus;
int32_t kingZonePieceBonus;
int32_t shelterPawnBonus;
int32_t kingAttacksPawnWeight;
int32_t kingGuardsPawnWeight;
int32_t shieldPawnBonus;
int32_t stormPawnPenalty;
int32_t weakPawnSquareWeight;
int32_t centreSquareWeight;
int32_t pawnGuardReduction;
int32_t homeSquareWeight;

int32_t kingCentreWeightEndgame;
int32_t backwardPawnPenaltyEndgame;
int32_t isolatedPawnPenaltyEndgame;
int32_t doubledIsolatedPenaltyEndgame;
int32_t halfOpenFilePawnPenaltyEndgame;
int32_t kingEscortBonusEndgame;
int32_t kingOutsideSquarePenaltyEndgame;
int32_t wingPasserBonusEndgame;
int32_t centralPasserPenaltyEndgame;
int32_t supportedPasserBonusEndgame;
int32_t kingAttacksPawnWeightEndgame;
int32_t kingGuardsPawnWeightEndgame;
int32_t weakPawnSquareWeightEndgame;

// Entries 1..6 are rewritten by the formula rows; 0 and 7 have no row and stay 0. The initial
// values equal the weight-100 results, e.g. passerBonusQueens[1] = 100 × 1 / 50 = 2.
int passerBonusNoQueens[8] = {0, 1, 1, 12, 45, 98, 153, 0};
int passerBonusQueens[8] = {0, 2, 2, 6, 36, 101, 158, 0};
int passerBonusEndgame[8] = {0, 8, 8, 33, 82, 87, 135, 0};

namespace {

// Option fields of the nine weights.
constexpr int W_PAWN = 16, W_PIECE = 17, W_KING_SAFETY = 18, W_SQUARE_CONTROL = 21, W_FILE = 22,
              W_KING_ACTIVITY = 23, W_PASSED_PAWN = 24;

// Read again on every call, not cached, so a change to currentOptions takes effect at the next
// apply.
int32_t weight(int field) { return optionFields(&currentOptions)[field]; }

// One derived constant: *target becomes weight(field) × numerator / denominator.
struct Formula {
  int32_t* target;
  int field;
  int32_t numerator;
  int32_t denominator;
};

void apply(const Formula* first, const Formula* last) {
  for (const Formula* f = first; f != last; f++) *f->target = scaledWeight(weight(f->field), f->numerator, f->denominator);
}

// A fraction such as 1/50 gives a whole number at weight 100: doubledIsolatedPenalty is 100 × 1 /
// 50 = 2, and at weight 30 it is 30 / 50 = 0 after truncation.
const Formula MIDDLEGAME_FORMULAS[] = {
    {&kingCentreWeightQueens, W_KING_SAFETY, 8, 100},
    {&kingCentreWeight, W_KING_ACTIVITY, 7, 100},
    {&kingCentreWeightLate, W_KING_ACTIVITY, 1, 10},
    {&backwardPawnPenalty, W_FILE, 3, 100},
    {&isolatedPawnPenalty, W_FILE, 6, 100},
    {&doubledIsolatedPenalty, W_FILE, 1, 50},
    {&halfOpenFilePawnPenalty, W_FILE, 8, 100},
    {&uncastledKingPenalty, W_KING_SAFETY, 7, 100},
    {&uncastledKingPenaltyQueens, W_KING_SAFETY, 51, 100},
    {&kingEscortBonus, W_KING_ACTIVITY, 23, 100},
    {&kingOutsideSquarePenalty, W_KING_ACTIVITY, 14, 100},
    {&centralPasserPenalty, W_PASSED_PAWN, 7, 100},
    {&supportedPasserBonus, W_PASSED_PAWN, 3, 100},
    {&kingZonePieceBonus, W_KING_SAFETY, 8, 100},
    {&shelterPawnBonus, W_KING_SAFETY, 9, 100},
    {&kingAttacksPawnWeight, W_KING_ACTIVITY, 11, 100},
    {&kingGuardsPawnWeight, W_KING_ACTIVITY, 9, 100},
    {&shieldPawnBonus, W_KING_SAFETY, 9, 100},
    {&stormPawnPenalty, W_KING_SAFETY, 1, 10},
    {&weakPawnSquareWeight, W_FILE, 6, 100},
    {&centreSquareWeight, W_SQUARE_CONTROL, 1, 25},
    {&pawnGuardReduction, W_SQUARE_CONTROL, 1, 20},
    {&homeSquareWeight, W_SQUARE_CONTROL, 3, 100},
    {&passerBonusNoQueens[1], W_PASSED_PAWN, 1, 100},
    {&passerBonusNoQueens[2], W_PASSED_PAWN, 1, 100},
    {&passerBonusNoQueens[3], W_PASSED_PAWN, 12, 100},
    {&passerBonusNoQueens[4], W_PASSED_PAWN, 45, 100},
    {&passerBonusNoQueens[5], W_PASSED_PAWN, 98, 100},
    {&passerBonusNoQueens[6], W_PASSED_PAWN, 153, 100},
    {&passerBonusQueens[1], W_PASSED_PAWN, 1, 50},
    {&passerBonusQueens[2], W_PASSED_PAWN, 1, 50},
    {&passerBonusQueens[3], W_PASSED_PAWN, 6, 100},
    {&passerBonusQueens[4], W_PASSED_PAWN, 36, 100},
    {&passerBonusQueens[5], W_PASSED_PAWN, 101, 100},
    {&passerBonusQueens[6], W_PASSED_PAWN, 158, 100},
};

// Three of these are always 0; they stay in the table so that every endgame
// constant is written by the same derivation.
const Formula ENDGAME_FORMULAS[] = {
    {&kingCentreWeightEndgame, W_KING_ACTIVITY, 12, 100},
    {&backwardPawnPenaltyEndgame, W_FILE, 0, 100},
    {&isolatedPawnPenaltyEndgame, W_FILE, 1, 25},
    {&doubledIsolatedPenaltyEndgame, W_FILE, 0, 100},
    {&halfOpenFilePawnPenaltyEndgame, W_FILE, 7, 100},
    {&kingEscortBonusEndgame, W_KING_ACTIVITY, 3, 100},
    {&kingOutsideSquarePenaltyEndgame, W_KING_ACTIVITY, 8, 100},
    {&wingPasserBonusEndgame, W_PASSED_PAWN, 0, 100},
    {&centralPasserPenaltyEndgame, W_PASSED_PAWN, 18, 100},
    {&supportedPasserBonusEndgame, W_PASSED_PAWN, 1, 20},
    {&kingAttacksPawnWeightEndgame, W_KING_ACTIVITY, 12, 100},
    {&kingGuardsPawnWeightEndgame, W_KING_ACTIVITY, 7, 100},
    {&weakPawnSquareWeightEndgame, W_FILE, 23, 100},
    {&passerBonusEndgame[1], W_PASSED_PAWN, 8, 100},
    {&passerBonusEndgame[2], W_PASSED_PAWN, 8, 100},
    {&passerBonusEndgame[3], W_PASSED_PAWN, 33, 100},
    {&passerBonusEndgame[4], W_PASSED_PAWN, 82, 100},
    {&passerBonusEndgame[5], W_PASSED_PAWN, 87, 100},
    {&passerBonusEndgame[6], W_PASSED_PAWN, 135, 100},
};

// Value sets A and B per piece type at weight 100, and the weight that scales them.
struct KindValues {
  int type;
  int field;
  int32_t valueA;
  int32_t valueB;
};

// Values are given at weight 100. With a W_PIECE weight of 150, the knight's set A becomes 150 ×
// 225 / 100 = 337.
const KindValues KIND_VALUES[] = {
    {TYPE_PAWN, W_PAWN, 52, 84},       {TYPE_KNIGHT, W_PIECE, 225, 308}, {TYPE_BISHOP, W_PIECE, 247, 319},
    {TYPE_ROOK, W_PIECE, 350, 511},    {TYPE_QUEEN, W_PIECE, 720, 992},
};

void setKindValues(Board& board) {
  for (PieceKind& kind : board.kinds) {
    // Kings take KING_VALUE in both sets whatever the weights, since KIND_VALUES has no king row.
    if (kind.type == TYPE_KING) {
      kind.valueA = kind.valueB = KING_VALUE;
      continue;
    }
    // A kind whose type has no row keeps the values it already had.
    for (const KindValues& v : KIND_VALUES) {
      if (v.type != kind.type) continue;
      kind.valueA = scaledWeight(weight(v.field), v.valueA, 100);
      kind.valueB = scaledWeight(weight(v.field), v.valueB, 100);
    }
  }
}

int32_t valueAOf(const Board& board, int code) { return board.kinds[code].valueA; }

}  // namespace

int32_t scaledWeight(int32_t weight, int32_t numerator, int32_t denominator) {
  // Multiplying as unsigned makes overflow wrap instead of being undefined. The division then
  // truncates toward zero, e.g. 60 × 7 / 100 = 4.
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(weight) * static_cast<uint32_t>(numerator));
  return product / denominator;
}

void setMiddlegameWeights(Board& board) {
  // Must run before the thresholds below, which read the values it has just written.
  setKindValues(board);
  // White's kinds: both colours hold the same values.
  int32_t bishop = valueAOf(board, 9), rook = valueAOf(board, 10), queen = valueAOf(board, 11);
  // With bishop = 247, rook = 350 and queen = 720, these give 967, 2429, 1317 and 1194 in turn.
  middlegameMaterial = bishop + queen;
  fullMaterial = 4 * bishop + 2 * queen + 1;
  kingSafetyMaterial = bishop + rook + queen;
  reducedMaterial = 2 * rook + 2 * bishop;
  apply(std::begin(MIDDLEGAME_FORMULAS), std::end(MIDDLEGAME_FORMULAS));
}

// Needs no Board, because the endgame rows depend only on the options.
void setEndgameWeights() { apply(std::begin(ENDGAME_FORMULAS), std::end(ENDGAME_FORMULAS)); }
