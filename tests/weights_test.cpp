/*
 * Checks the numbers that setMiddlegameWeights and setEndgameWeights derive from option fields 16
 * to 24: global evaluation values, including three passer tables, and the A and B values of the
 * piece kinds on a Board. Expected values sit in two tables, with one column per weight in
 * WEIGHTS, and each row names the field that moves it. setWeights and setOneWeight rebuild
 * currentOptions from DEFAULT_OPTIONS before each derivation, and deriveAll reinitialises the
 * shared board first, so each test sets its own inputs. Because every test shares these globals,
 * LOAD_STATE is taken during static initialisation, before any test has derived anything.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "game.h"
#include "perft.h"
#include "prepare.h"
#include "weights.h"

namespace {

// Expected values of one derived number at the four weights, and the option
// field whose weight it follows.
struct Derived {
  // Used only in failure messages, so a failed check names the number.
  const char* name;
  // Points at the global that holds the number, so each row can read it after a derivation.
  const int32_t* value;
  // Index into optionFields of the weight this number follows.
  int field;
  int at100, at150, at0, atMinus50;
  // Tells which operation derives the number: setEndgameWeights when true, setMiddlegameWeights
  // otherwise.
  bool endgame;
};

// The rows are literal expectations. At weight 0 every row is 0 except fullMaterial, which is 1.
const Derived DERIVED[] = {
    {"kingCentreWeightQueens", &kingCentreWeightQueens, 18, 8, 12, 0, -4, false},
    {"kingCentreWeight", &kingCentreWeight, 23, 7, 10, 0, -3, false},
    {"kingCentreWeightLate", &kingCentreWeightLate, 23, 10, 15, 0, -5, false},
    {"backwardPawnPenalty", &backwardPawnPenalty, 22, 3, 4, 0, -1, false},
    {"isolatedPawnPenalty", &isolatedPawnPenalty, 22, 6, 9, 0, -3, false},
    {"doubledIsolatedPenalty", &doubledIsolatedPenalty, 22, 2, 3, 0, -1, false},
    {"halfOpenFilePawnPenalty", &halfOpenFilePawnPenalty, 22, 8, 12, 0, -4, false},
    {"uncastledKingPenalty", &uncastledKingPenalty, 18, 7, 10, 0, -3, false},
    {"uncastledKingPenaltyQueens", &uncastledKingPenaltyQueens, 18, 51, 76, 0, -25, false},
    {"kingEscortBonus", &kingEscortBonus, 23, 23, 34, 0, -11, false},
    {"kingOutsideSquarePenalty", &kingOutsideSquarePenalty, 23, 14, 21, 0, -7, false},
    {"centralPasserPenalty", &centralPasserPenalty, 24, 7, 10, 0, -3, false},
    {"supportedPasserBonus", &supportedPasserBonus, 24, 3, 4, 0, -1, false},
    {"kingZonePieceBonus", &kingZonePieceBonus, 18, 8, 12, 0, -4, false},
    {"shelterPawnBonus", &shelterPawnBonus, 18, 9, 13, 0, -4, false},
    {"kingAttacksPawnWeight", &kingAttacksPawnWeight, 23, 11, 16, 0, -5, false},
    {"kingGuardsPawnWeight", &kingGuardsPawnWeight, 23, 9, 13, 0, -4, false},
    {"shieldPawnBonus", &shieldPawnBonus, 18, 9, 13, 0, -4, false},
    {"stormPawnPenalty", &stormPawnPenalty, 18, 10, 15, 0, -5, false},
    {"weakPawnSquareWeight", &weakPawnSquareWeight, 22, 6, 9, 0, -3, false},
    {"centreSquareWeight", &centreSquareWeight, 21, 4, 6, 0, -2, false},
    {"pawnGuardReduction", &pawnGuardReduction, 21, 5, 7, 0, -2, false},
    {"homeSquareWeight", &homeSquareWeight, 21, 3, 4, 0, -1, false},
    {"passerBonusNoQueens[1]", &passerBonusNoQueens[1], 24, 1, 1, 0, 0, false},
    {"passerBonusNoQueens[2]", &passerBonusNoQueens[2], 24, 1, 1, 0, 0, false},
    {"passerBonusNoQueens[3]", &passerBonusNoQueens[3], 24, 12, 18, 0, -6, false},
    {"passerBonusNoQueens[4]", &passerBonusNoQueens[4], 24, 45, 67, 0, -22, false},
    {"passerBonusNoQueens[5]", &passerBonusNoQueens[5], 24, 98, 147, 0, -49, false},
    {"passerBonusNoQueens[6]", &passerBonusNoQueens[6], 24, 153, 229, 0, -76, false},
    {"passerBonusQueens[1]", &passerBonusQueens[1], 24, 2, 3, 0, -1, false},
    {"passerBonusQueens[2]", &passerBonusQueens[2], 24, 2, 3, 0, -1, false},
    {"passerBonusQueens[3]", &passerBonusQueens[3], 24, 6, 9, 0, -3, false},
    {"passerBonusQueens[4]", &passerBonusQueens[4], 24, 36, 54, 0, -18, false},
    {"passerBonusQueens[5]", &passerBonusQueens[5], 24, 101, 151, 0, -50, false},
    {"passerBonusQueens[6]", &passerBonusQueens[6], 24, 158, 237, 0, -79, false},
    {"middlegameMaterial", &middlegameMaterial, 17, 967, 1450, 0, -483, false},
    {"fullMaterial", &fullMaterial, 17, 2429, 3641, 1, -1211, false},
    {"kingSafetyMaterial", &kingSafetyMaterial, 17, 1317, 1975, 0, -658, false},
    {"reducedMaterial", &reducedMaterial, 17, 1194, 1790, 0, -596, false},
    {"kingCentreWeightEndgame", &kingCentreWeightEndgame, 23, 12, 18, 0, -6, true},
    {"backwardPawnPenaltyEndgame", &backwardPawnPenaltyEndgame, 22, 0, 0, 0, 0, true},
    {"isolatedPawnPenaltyEndgame", &isolatedPawnPenaltyEndgame, 22, 4, 6, 0, -2, true},
    {"doubledIsolatedPenaltyEndgame", &doubledIsolatedPenaltyEndgame, 22, 0, 0, 0, 0, true},
    {"halfOpenFilePawnPenaltyEndgame", &halfOpenFilePawnPenaltyEndgame, 22, 7, 10, 0, -3, true},
    {"kingEscortBonusEndgame", &kingEscortBonusEndgame, 23, 3, 4, 0, -1, true},
    {"kingOutsideSquarePenaltyEndgame", &kingOutsideSquarePenaltyEndgame, 23, 8, 12, 0, -4, true},
    {"wingPasserBonusEndgame", &wingPasserBonusEndgame, 24, 0, 0, 0, 0, true},
    {"centralPasserPenaltyEndgame", &centralPasserPenaltyEndgame, 24, 18, 27, 0, -9, true},
    {"supportedPasserBonusEndgame", &supportedPasserBonusEndgame, 24, 5, 7, 0, -2, true},
    {"kingAttacksPawnWeightEndgame", &kingAttacksPawnWeightEndgame, 23, 12, 18, 0, -6, true},
    {"kingGuardsPawnWeightEndgame", &kingGuardsPawnWeightEndgame, 23, 7, 10, 0, -3, true},
    {"weakPawnSquareWeightEndgame", &weakPawnSquareWeightEndgame, 22, 23, 34, 0, -11, true},
    {"passerBonusEndgame[1]", &passerBonusEndgame[1], 24, 8, 12, 0, -4, true},
    {"passerBonusEndgame[2]", &passerBonusEndgame[2], 24, 8, 12, 0, -4, true},
    {"passerBonusEndgame[3]", &passerBonusEndgame[3], 24, 33, 49, 0, -16, true},
    {"passerBonusEndgame[4]", &passerBonusEndgame[4], 24, 82, 123, 0, -41, true},
    {"passerBonusEndgame[5]", &passerBonusEndgame[5], 24, 87, 130, 0, -43, true},
    {"passerBonusEndgame[6]", &passerBonusEndgame[6], 24, 135, 202, 0, -67, true},
};

// Value sets A and B of each type at the four weights (pawns follow field 16, pieces field 17).
struct KindRow {
  // The king row holds 14000 in every column, so no weight moves it.
  int type;
  int field;
  int a100, b100, a150, b150, a0, b0, aMinus50, bMinus50;
};

const KindRow KIND_ROWS[] = {
    {TYPE_PAWN, 16, 52, 84, 78, 126, 0, 0, -26, -42},
    {TYPE_KNIGHT, 17, 225, 308, 337, 462, 0, 0, -112, -154},
    {TYPE_BISHOP, 17, 247, 319, 370, 478, 0, 0, -123, -159},
    {TYPE_ROOK, 17, 350, 511, 525, 766, 0, 0, -175, -255},
    {TYPE_QUEEN, 17, 720, 992, 1080, 1488, 0, 0, -360, -496},
    {TYPE_KING, 17, 14000, 14000, 14000, 14000, 14000, 14000, 14000, 14000},
};

// expectedAt and expectedKind send any weight other than 100, 150 and 0 to the -50 column, so only
// these four weights have expectations.
constexpr int WEIGHTS[] = {100, 150, 0, -50};

// The derived numbers as the program loads them, taken before main: the tests
// below re-derive them, in whatever order they run.
std::vector<int32_t> takeLoadState() {
  std::vector<int32_t> values;
  for (const Derived& d : DERIVED) values.push_back(*d.value);
  return values;
}
// Read from the globals' starting values during static initialisation, and checked by the first
// test.
const std::vector<int32_t> LOAD_STATE = takeLoadState();

int expectedAt(const Derived& d, int weight) {
  switch (weight) {
    case 100: return d.at100;
    case 150: return d.at150;
    case 0: return d.at0;
    default: return d.atMinus50;
  }
}

void expectedKind(const KindRow& k, int weight, int* a, int* b) {
  switch (weight) {
    case 100: *a = k.a100, *b = k.b100; break;
    case 150: *a = k.a150, *b = k.b150; break;
    case 0: *a = k.a0, *b = k.b0; break;
    default: *a = k.aMinus50, *b = k.bMinus50; break;
  }
}

// optionFields exposes the options as an int array indexed by field number. The reset keeps fields
// outside 16 to 24 at their defaults.
void setWeights(int weight) {
  currentOptions = DEFAULT_OPTIONS;
  for (int field = 16; field <= 24; field++) optionFields(&currentOptions)[field] = weight;
}

// Every other field keeps its DEFAULT_OPTIONS value, which the tests expect to give the weight-100
// numbers.
void setOneWeight(int field, int weight) {
  currentOptions = DEFAULT_OPTIONS;
  optionFields(&currentOptions)[field] = weight;
}

Board board;

void deriveAll() {
  // A fresh board each time, so the kind values never build on an earlier derivation.
  initBoard(&board);
  setMiddlegameWeights(board);
  setEndgameWeights();
}

// Several codes share one type row, so each of them must hold that row's values.
void expectKinds(int weight) {
  for (const PieceKind& kind : board.kinds) {
    if (kind.type == TYPE_EMPTY) continue;
    for (const KindRow& row : KIND_ROWS) {
      if (row.type != kind.type) continue;
      int a, b;
      expectedKind(row, weight, &a, &b);
      EXPECT_EQ(kind.valueA, a) << "code " << kind.code << " at " << weight;
      EXPECT_EQ(kind.valueB, b) << "code " << kind.code << " at " << weight;
    }
  }
}

}  // namespace

// Before any derivation, the scalar numbers are 0, the passer tables hold their weight-100 values,
// and a fresh board carries weight-100 kind values.
TEST(Weights, LoadStateHasZeroConstantsAndWeight100Tables) {
  for (size_t i = 0; i < std::size(DERIVED); i++) {
    const Derived& d = DERIVED[i];
    std::string name = d.name;
    // rfind at position 0 tests whether the name starts with the prefix.
    bool passerTable = name.rfind("passerBonus", 0) == 0;
    EXPECT_EQ(LOAD_STATE[i], passerTable ? d.at100 : 0) << d.name;
  }
  // Entries 0 and 7 of each passer table stay 0 at load and after every derivation checked below.
  for (const int* table : {passerBonusNoQueens, passerBonusQueens, passerBonusEndgame}) {
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[7], 0);
  }
  initBoard(&board);
  expectKinds(100);
}

TEST(Weights, EveryDerivedValueAtEachWeight) {
  for (int weight : WEIGHTS) {
    setWeights(weight);
    deriveAll();
    for (const Derived& d : DERIVED) EXPECT_EQ(*d.value, expectedAt(d, weight)) << d.name << " at " << weight;
    expectKinds(weight);
    for (const int* table : {passerBonusNoQueens, passerBonusQueens, passerBonusEndgame}) {
      EXPECT_EQ(table[0], 0);
      EXPECT_EQ(table[7], 0);
    }
  }
}

// Each weight moves exactly the numbers that follow it, and fields 19 and 20
// move none.
TEST(Weights, EachWeightDrivesOnlyItsOwnNumbers) {
  // Fields 19 and 20 appear in no row, so with either one at 150 every number keeps its weight-100
  // value.
  for (int field = 16; field <= 24; field++) {
    setOneWeight(field, 150);
    deriveAll();
    for (const Derived& d : DERIVED)
      EXPECT_EQ(*d.value, d.field == field ? d.at150 : d.at100) << d.name << " with field " << field;
    for (const PieceKind& kind : board.kinds) {
      for (const KindRow& row : KIND_ROWS) {
        if (row.type != kind.type) continue;
        // The king row is constant, so it stays put even when field 17 moves.
        bool moves = row.field == field && row.type != TYPE_KING;
        EXPECT_EQ(kind.valueA, moves ? row.a150 : row.a100) << "code " << kind.code << " field " << field;
        EXPECT_EQ(kind.valueB, moves ? row.b150 : row.b100) << "code " << kind.code << " field " << field;
      }
    }
  }
}

// setMiddlegameWeights writes only into the board it is given and skips the empty kind. The
// planted 77 and 78 survive, and KIND_TEMPLATES keep the queen's weight-100 values 720 and 992.
TEST(Weights, OnlyThePassedBoardAndNotTheEmptyKindChange) {
  setWeights(150);
  initBoard(&board);
  board.kinds[EMPTY_CODE].valueA = 77;
  board.kinds[EMPTY_CODE].valueB = 78;
  setMiddlegameWeights(board);
  EXPECT_EQ(board.kinds[EMPTY_CODE].valueA, 77);
  EXPECT_EQ(board.kinds[EMPTY_CODE].valueB, 78);
  EXPECT_EQ(KIND_TEMPLATES[1].valueA, 720);
  EXPECT_EQ(KIND_TEMPLATES[11].valueB, 992);
}

TEST(Weights, UnevenWeightsTruncateTowardZero) {
  setWeights(149);
  deriveAll();
  // Division truncates toward zero for both signs: 6 * 149 = 894 gives 8 here, and -894 gives -8
  // below, not -9.
  EXPECT_EQ(isolatedPawnPenalty, 8);      // 894 / 100
  EXPECT_EQ(doubledIsolatedPenalty, 2);   // 149 / 50
  EXPECT_EQ(kingCentreWeightLate, 14);    // 149 / 10
  // The bishop, worth 247 at weight 100: 247 * 149 = 36803, which truncates to 368.
  EXPECT_EQ(board.kinds[9].valueA, 368);  // 36803 / 100
  setWeights(-149);
  deriveAll();
  EXPECT_EQ(isolatedPawnPenalty, -8);
  EXPECT_EQ(doubledIsolatedPenalty, -2);
  EXPECT_EQ(kingCentreWeightLate, -14);
  EXPECT_EQ(board.kinds[3].valueA, -368);
  // middlegameMaterial is the queen plus the bishop as derived: 720 + 247 = 967 at weight 100, and
  // -1072 + -368 here.
  EXPECT_EQ(middlegameMaterial, -368 + -1072);  // thresholds from the truncated values
}

TEST(Weights, PhaseBoundaryAndMaterialLevels) {
  setWeights(100);
  deriveAll();
  // Sums valueA over queens, rooks, bishops and knights, read from kinds 11, 10, 9 and 8.
  auto material = [](int queens, int rooks, int bishops, int knights) {
    return queens * board.kinds[11].valueA + rooks * board.kinds[10].valueA + bishops * board.kinds[9].valueA +
           knights * board.kinds[8].valueA;
  };
  EXPECT_EQ(material(1, 0, 1, 0), 967);
  // Material exactly equal to middlegameMaterial counts as endgame, and one point more counts as
  // middlegame.
  EXPECT_FALSE(isMiddlegameMaterial(material(1, 0, 1, 0)));  // equal goes to the endgame
  EXPECT_TRUE(isMiddlegameMaterial(968));
  EXPECT_EQ(material(1, 1, 0, 0), 1070);
  EXPECT_TRUE(isMiddlegameMaterial(material(1, 1, 0, 0)));

  // 2 * 720 + 4 * 350 + 4 * 247 + 4 * 225 = 4728.
  int start = material(2, 4, 4, 4);
  EXPECT_EQ(start, 4728);
  EXPECT_GE(start, fullMaterial);
  int noQueensOneRookEach = material(0, 2, 4, 4);
  EXPECT_EQ(noQueensOneRookEach, 2588);
  EXPECT_GE(noQueensOneRookEach, fullMaterial);
  // 4 * 247 + 2 * 225 = 1438, which is below fullMaterial (2429) and above kingSafetyMaterial
  // (1317).
  int minorsOnly = material(0, 0, 4, 2);
  EXPECT_EQ(minorsOnly, 1438);
  EXPECT_LT(minorsOnly, fullMaterial);
  EXPECT_GT(minorsOnly, kingSafetyMaterial);
  EXPECT_TRUE(isMiddlegameMaterial(minorsOnly));
}

// Each set of numbers is derived by its own operation; the other keeps its
// values. The endgame numbers start at weight 0 here, so the test starts
// from a known state whatever ran before it in the process.
TEST(Weights, EachOperationDerivesItsOwnSet) {
  // The endgame set is derived at weight 0 and the middlegame set at 150, so the middlegame call
  // must leave the endgame numbers at 0.
  setWeights(0);
  initBoard(&board);
  setEndgameWeights();
  setWeights(150);
  setMiddlegameWeights(board);
  for (const Derived& d : DERIVED) EXPECT_EQ(*d.value, d.endgame ? d.at0 : d.at150) << d.name;
  // setEndgameWeights reads the weights current at the call (150), so the later switch to -50
  // moves only the middlegame set.
  setEndgameWeights();
  setWeights(-50);
  setMiddlegameWeights(board);
  for (const Derived& d : DERIVED) EXPECT_EQ(*d.value, d.endgame ? d.at150 : d.atMinus50) << d.name;
  setEndgameWeights();
  for (const Derived& d : DERIVED) EXPECT_EQ(*d.value, d.atMinus50) << d.name;
}

// A middlegame root derives the endgame numbers too: an endgame prepared
// inside its tree reads the numbers of its own weights, never those an
// earlier search left, nor zeros.
TEST(Weights, EveryRootDerivesBothSets) {
  // The endgame numbers are preset at weight 0, so finding their 150 values afterwards shows that
  // the middlegame root derived them.
  initMoveTestTables();
  setWeights(0);
  setEndgameWeights();
  setWeights(150);
  ASSERT_EQ(setUpGame(nullptr), 0);
  ASSERT_TRUE(isMiddlegameMaterial(mainBoard.nonPawnMaterial));
  prepareEvaluation(&gamePosition, 1);
  for (const Derived& d : DERIVED) EXPECT_EQ(*d.value, d.at150) << d.name;
  // Puts weight 100 back for later tests that share these globals.
  setWeights(100);
}

TEST(Weights, AbsurdWeightsStayDefined) {
  setWeights(2000000000);
  deriveAll();  // wraps instead of overflowing; under the sanitizers this must stay quiet
  // Deriving again at 100 must restore 967, so nothing from the huge weights carries over.
  setWeights(100);
  deriveAll();
  EXPECT_EQ(middlegameMaterial, 967);
}
