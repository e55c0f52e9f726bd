#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "endgame.h"
#include "engine.h"
#include "moves.h"
#include "prepare_fixture.h"
#include "weights.h"

namespace {

constexpr int A1 = 0x00, C1 = 0x02, D1 = 0x03, D4 = 0x33, E8 = 0x74;

int rounded64(int x) { return (x + 32) >> 6; }

struct Prepared {
  std::unique_ptr<TestPosition> t;
  int score;
  Board& b() { return *t->board; }
  PreparedEval& pe() { return t->board->prepared; }
  int16_t entry(int colour, int kind, int sq) {
    return pe().pieceSquareTables[colour == WHITE ? PST_WHITE : PST_BLACK][kind][sq];
  }
  int currentValue(int code) { return b().kinds[code].currentValue; }
};

void resetWeights(Board& b) {
  currentOptions = DEFAULT_OPTIONS;
  randomOffset = 0;
  setMiddlegameWeights(b);
  setEndgameWeights();
}

// The preparation as prepareEvaluation runs it: record zeroed, occupied set.
int prepareBoard(TestPosition& t) {
  Board& b = *t.board;
  resetWeights(b);
  std::memset(static_cast<void*>(&b.prepared), 0, sizeof b.prepared);
  b.prepared.occupied = t.pos.allBits;
  return prepareEndgameEval(b, t.pos.positionFlags, t.pos.reversiblePlies, t.pos.side);
}

Prepared prepare(std::unique_ptr<TestPosition> t) {
  int score = prepareBoard(*t);
  return {std::move(t), score};
}

Prepared prepare(const std::string& placement, int side = WHITE, int plies = 0) {
  return prepare(makePosition(placement, side, plies));
}

// White's stored piece values less Black's.
int storedValueBalance(Board& b) {
  int sum = 0;
  for (int colour : {WHITE, BLACK})
    for (Piece* p = b.side(colour)->listHead.next; !isNone(p, &b); p = p->next) sum += colour * p->value;
  return sum;
}

bool allZero(const int16_t* table, int n) {
  for (int i = 0; i < n; i++)
    if (table[i]) return false;
  return true;
}

constexpr int WHITE_PAWN = 7, BLACK_PAWN = 5, WHITE_BISHOP = 9, BLACK_BISHOP = 3, WHITE_ROOK = 10;

TEST(EndgamePreparation, KingsOnlyAreVeryDrawishWithoutControlOrXrayPasses) {
  Prepared p = prepare("4k3/8/8/8/8/8/8/4K3");
  EXPECT_EQ(p.pe().drawishness, 2);
  EXPECT_EQ(p.score, 0);
  EXPECT_EQ(p.score - storedValueBalance(p.b()), 0) << "no correction";
  EXPECT_TRUE(allZero(p.pe().squareControl, 256));
  EXPECT_TRUE(allZero(p.pe().pieceSquareTables[PST_WHITE][PST_QUEEN], 120));
  EXPECT_TRUE(allZero(p.pe().pieceSquareTables[PST_BLACK][PST_BISHOP], 120));
  // Centralisation 6 steps of 12, scaled by 14/64.
  EXPECT_EQ(p.entry(WHITE, PST_KING, D4), rounded64(6 * 12 * 14));
  EXPECT_EQ(p.entry(BLACK, PST_KING, E8), rounded64(3 * 12 * 14));
  EXPECT_EQ(p.b().kingRegionMap, nullptr);
  EXPECT_EQ(p.currentValue(12), 14000) << "kings are never scaled";
  for (int16_t v : EMPTY_SQUARE_BONUS) EXPECT_EQ(v, 0);
}

TEST(EndgamePreparation, KingAndBishopAgainstKing) {
  Prepared p = prepare("4k3/8/8/8/8/8/8/2B1K3");
  EXPECT_EQ(p.pe().drawishness, 2);
  EXPECT_EQ(p.currentValue(WHITE_BISHOP), rounded64(319 * 14));
  EXPECT_EQ(p.score - storedValueBalance(p.b()), rounded64(-(2 * 319) / 3 * 14)) << "correction -212, scaled";
}

TEST(EndgamePreparation, FadeFactorByReversiblePlies) {
  struct Case {
    int plies;
    bool oppositeBishops;
    int factor;
  };
  for (Case c : {Case{1, false, 39}, {1, true, 15}, {100, false, 1}, {100, true, 1}, {101, false, 1},
                 {102, false, 0}, {107, false, 0}, {103, true, 1}, {104, true, 0}, {118, true, 0}, {300, false, 0}})
    EXPECT_EQ(endgameFadeFactor(c.plies, c.oppositeBishops), c.factor) << c.plies << " plies";
}

// Rooks and pawns spread over the board: no drawishness, so only the ply
// term scales the values.
TEST(EndgamePreparation, PlyTermScalesTheValues) {
  struct Case {
    int plies;
    int rookValue;
    int plyTerm;
  };
  for (Case c : {Case{0, 511, 0}, {1, rounded64(511 * 39), 10}, {100, rounded64(511 * 1), 1000}, {110, 0, 1100}}) {
    Prepared p = prepare("r5k1/p5p1/8/8/8/8/PP5P/R5K1", WHITE, c.plies);
    EXPECT_EQ(p.pe().drawishness, 0);
    EXPECT_EQ(p.currentValue(WHITE_ROOK), c.rookValue) << c.plies << " plies";
    EXPECT_EQ(p.b().plyTerm, c.plyTerm);
    EXPECT_EQ((p.t->pos.positionFlags & PF_PLY_TERM) != 0, c.plies > 0);
  }
}

TEST(EndgamePreparation, OppositeBishops) {
  struct Case {
    const char* placement;
    int plies;
    int oppositeBishops;
    int drawishness;
    int bishopValue;
  };
  const Case cases[] = {
      // c1 is dark, c8 light; the pawns span 7 files, more than 6.
      {"2b3k1/p6p/8/8/8/8/P6P/2B3K1", 0, 1, 1, rounded64(319 * 32)},
      {"2b3k1/p6p/8/8/8/8/P6P/2B3K1", 1, 1, 1, rounded64(319 * 15)},
      {"2b3k1/p5p1/8/8/8/8/P5P1/2B3K1", 0, 1, 2, rounded64(319 * 14)},
      {"5bk1/p6p/8/8/8/8/P6P/2B3K1", 0, 0, 0, 319},
  };
  for (const Case& c : cases) {
    Prepared p = prepare(c.placement, WHITE, c.plies);
    EXPECT_EQ(p.pe().oppositeBishops, c.oppositeBishops) << c.placement;
    EXPECT_EQ(p.pe().drawishness, c.drawishness) << c.placement;
    EXPECT_EQ(p.currentValue(WHITE_BISHOP), c.bishopValue) << c.placement;
  }
}

TEST(EndgamePreparation, PawnEnding) {
  Prepared p = prepare("7k/8/8/P7/8/8/8/4K3");
  EXPECT_EQ(p.pe().drawishness, 0);
  // 84 + 47, and the lone-pawn share (2 * (131 - 84)) / 3 = 31.
  EXPECT_EQ(p.currentValue(BLACK_PAWN), 131);
  EXPECT_EQ(p.currentValue(WHITE_PAWN), 162);
  // Correction -31 and the isolated pawn's 4, which its stored value leaves out.
  EXPECT_EQ(p.score - storedValueBalance(p.b()), -31 - 4);
  EXPECT_TRUE(allZero(p.pe().squareControl, 256));
  EXPECT_TRUE(allZero(p.pe().pieceSquareTables[PST_WHITE][PST_QUEEN], 120));

  // Black's king on d1 is behind the a5 pawn: out of reach only when Black
  // must wait (reach 2 files); with Black to move it just stands far away.
  Prepared blackToMove = prepare("7k/8/8/P7/8/8/8/4K3", BLACK);
  EXPECT_EQ(p.entry(BLACK, PST_KING, D1) - blackToMove.entry(BLACK, PST_KING, D1), -8 - -50);

  Prepared fading = prepare("7k/8/8/P7/8/8/8/4K3", WHITE, 5);
  EXPECT_EQ(fading.b().plyTerm, 20 * 5);
  EXPECT_EQ(fading.currentValue(WHITE_PAWN), rounded64(162 * endgameFadeFactor(5, false)));
}

TEST(EndgamePreparation, WrongBishopDraws) {
  struct Case {
    const char* placement;
    int drawishness;
  };
  const Case cases[] = {
      {"7k/8/8/8/8/P7/P7/2B1K3", 2},  // a-pawns, dark bishop: a8 is light
      {"7k/8/8/8/8/P7/P7/3BK3", 0},
      {"k7/8/8/8/8/7P/7P/3BK3", 2},   // h-pawns, light bishop: h8 is dark
      {"k7/8/8/8/8/7P/7P/2B1K3", 0},
      {"2b1k3/p7/p7/8/8/8/8/7K", 2},  // Black a-pawns, light bishop: a1 is dark
      {"3bk3/p7/p7/8/8/8/8/7K", 0},
      {"3bk3/7p/7p/8/8/8/8/K7", 2},   // Black h-pawns, dark bishop: h1 is light
      {"2b1k3/7p/7p/8/8/8/8/K7", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(prepare(c.placement).pe().drawishness, c.drawishness) << c.placement;
}

// A bishop promoted on b8 (a dark square) holds a pawn slot, not one of
// White's bishop slots, and still makes the a-pawns a wrong-bishop draw.
TEST(EndgamePreparation, PromotedBishopGivesTheBishopColour) {
  auto t = makePosition("7k/1P6/8/8/8/P7/P7/4K3", WHITE);
  Position child{};
  initPosition(&child, t->board.get());
  makeMove(&t->pos, Move(makeMoveCode(0x61, 0x71) + PROMOTE_BISHOP), &child);
  Board& b = *t->board;
  const Piece* bishop = b.at(0x71);
  ASSERT_EQ(bishop->kindCopy.code, WHITE_BISHOP);
  ASSERT_LT(bishop - b.pieces, 25) << "in a pawn slot";
  resetWeights(b);
  std::memset(static_cast<void*>(&b.prepared), 0, sizeof b.prepared);
  b.prepared.occupied = child.allBits;
  prepareEndgameEval(b, child.positionFlags, 0, child.side);
  EXPECT_EQ(b.prepared.drawishness, 2);
}

TEST(EndgamePreparation, BishopPairIsWorth46Net) {
  Prepared p = prepare("4k3/pppp4/8/8/8/8/PPPP4/2B1KB2");
  EXPECT_EQ(p.pe().drawishness, 0);
  EXPECT_EQ(p.currentValue(WHITE_BISHOP), 319 + 46);
  EXPECT_EQ(p.currentValue(BLACK_BISHOP), 319);
}

TEST(EndgamePreparation, RookOnOpenFileKeepsItsBonusInItsValue) {
  Prepared p = prepare("4k3/1ppp4/8/8/8/8/4PPP1/R3K3");
  ASSERT_EQ(p.pe().openFileCount, 2);
  EXPECT_EQ(p.pe().openFileRookBonus, 9);
  const Piece* rook = p.b().at(A1);
  EXPECT_EQ(rook->value - p.entry(WHITE, PST_ROOK, A1) - p.currentValue(WHITE_ROOK), 9);
}

TEST(EndgamePreparation, UnpawnedFileIsPassedForBothColours) {
  Prepared p = prepare("4k3/8/8/8/8/8/8/4K3");
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(p.pe().whitePawnFiles[f + 1].passRank, 0);
    EXPECT_EQ(p.pe().blackPawnFiles[f + 1].passRank, 7);
  }
  EXPECT_EQ(p.pe().pawnFileSpan, -9);
  EXPECT_EQ(p.pe().openFileCount, 8);
}

}  // namespace
