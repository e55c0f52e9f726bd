#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "endgame.h"
#include "engine.h"
#include "gamepositions.h"
#include "middlegame.h"
#include "moves.h"
#include "prepare_fixture.h"
#include "prepared_leftovers.h"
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
  EXPECT_EQ(p.score - storedValueBalance(p.b()), -46) << "the pair's net, and nothing else";
}

// Terms of the score that no stored value carries.
TEST(EndgamePreparation, ScoreCorrections) {
  struct Case {
    const char* placement;
    int correction;
    const char* terms;
  };
  const Case cases[] = {
      // Three open files, a knight down: -7; b5 and d5 are holes for Black: +2.
      {"4k3/6pp/2n5/8/2P5/8/PP6/4K3", -7 + 2, "minor against rook, pawn holes"},
      {"4k3/pp6/8/2p5/8/2N5/6PP/4K3", 7 - 2, "the same for White"},
      // Five open files: neither; five isolated pawns at 4 each, White's three less Black's two.
      {"4k1n1/8/3P4/p6p/P6P/8/8/4K1N1", -4 * 3 + 4 * 2, "isolated pawns"},
  };
  for (const Case& c : cases) {
    Prepared p = prepare(c.placement);
    ASSERT_EQ(p.pe().drawishness, 0) << c.placement;
    EXPECT_EQ(p.score - storedValueBalance(p.b()), c.correction) << c.placement << ": " << c.terms;
  }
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

// ---------------------------------------------------------------------------
// Hand-worked table entries: each names every term that reaches the entry.
// Default weights; no drawishness and no reversible plies, so nothing is
// scaled. Tables of kinds absent from the board see neither the square-control
// nor the x-ray pass, and the pawn tables never do.

constexpr int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

struct EntryCase {
  const char* placement;
  int side;
  int colour;
  int kind;
  const char* square;
  int expected;
  const char* terms;
};

void expectEntries(const EntryCase* first, const EntryCase* last) {
  for (const EntryCase* c = first; c != last; ++c) {
    Prepared p = prepare(c->placement, c->side);
    ASSERT_EQ(p.pe().drawishness, 0) << c->placement;
    EXPECT_EQ(p.entry(c->colour, c->kind, sq(c->square)), c->expected)
        << c->placement << (c->colour == WHITE ? " white " : " black ") << "kind " << c->kind << " " << c->square
        << ": " << c->terms;
  }
}

// A pawn ending: White a2 and d4 (both passed), Black h7 (passed).
// e of a passer is 36/64 of its bonus: 5 on rank 2, 19 on rank 4.
constexpr const char* PAWNS_A = "4k3/7p/8/8/3P4/8/P7/4K3";

TEST(EndgameSquareTerms, KnightsBishopsAndRooks) {
  const EntryCase cases[] = {
      {PAWNS_A, WHITE, WHITE, PST_KNIGHT, "a1", -43 - 43, "rim on rank and file"},
      {PAWNS_A, WHITE, BLACK, PST_KNIGHT, "a1", -43 - 43 - 360, "rim twice, trapped by the fixed a2"},
      {PAWNS_A, WHITE, WHITE, PST_KNIGHT, "a4", -43, "rim"},
      {PAWNS_A, WHITE, WHITE, PST_KNIGHT, "e5", 31, "outpost of d4"},
      {PAWNS_A, WHITE, WHITE, PST_BISHOP, "e5", 5, "outpost of d4"},
      {PAWNS_A, WHITE, WHITE, PST_KNIGHT, "c5", 31, "outpost of d4"},
      {PAWNS_A, WHITE, WHITE, PST_BISHOP, "c5", 0, "no outpost: in front of the fixed d4 on files a..c"},
      {PAWNS_A, WHITE, WHITE, PST_KNIGHT, "b3", 0, "outpost, too far back for a knight"},
      {PAWNS_A, WHITE, WHITE, PST_BISHOP, "b3", 5, "outpost of a2"},
      {PAWNS_A, WHITE, BLACK, PST_KNIGHT, "g6", 0, "outpost of h7, too far up for a knight"},
      {PAWNS_A, WHITE, BLACK, PST_BISHOP, "g6", 5, "outpost of h7"},
      {PAWNS_A, WHITE, BLACK, PST_KNIGHT, "d5", 19 + 2, "in front of the passer d4, blockade"},
      {PAWNS_A, WHITE, BLACK, PST_BISHOP, "d5", 19 + 2, "in front of the passer d4, blockade"},
      {PAWNS_A, WHITE, BLACK, PST_KNIGHT, "a3", 5 - 43, "in front of the passer a2, rim"},
      {PAWNS_A, WHITE, WHITE, PST_ROOK, "d1", 46, "behind the lone passer d4"},
      {PAWNS_A, WHITE, WHITE, PST_ROOK, "d3", 46, "behind the lone passer d4"},
      {PAWNS_A, WHITE, WHITE, PST_ROOK, "d4", 0, "on the passer's square"},
      {PAWNS_A, WHITE, WHITE, PST_ROOK, "a1", 46, "behind the lone passer a2"},
      {PAWNS_A, WHITE, BLACK, PST_ROOK, "h8", 46, "behind the lone passer h7"},
      {PAWNS_A, WHITE, WHITE, PST_ROOK, "c7", 8, "seventh rank, Black's king on its back rank"},
      {PAWNS_A, WHITE, BLACK, PST_ROOK, "c2", 8, "second rank, White's king on its back rank"},
      // White a3, b3, b2 fixed; Black a7 fixed.
      {"4k3/p7/8/8/8/PP6/1P6/4K3", WHITE, BLACK, PST_BISHOP, "a2", -360, "trapped by b3"},
      {"4k3/p7/8/8/8/PP6/1P6/4K3", WHITE, WHITE, PST_ROOK, "a2", -360, "trapped by a3 and b2"},
      {"4k3/p7/8/8/8/PP6/1P6/4K3", WHITE, WHITE, PST_KNIGHT, "a8", -43 - 43 - 360, "rim twice, trapped by a7"},
      // No open file: the central knight squares.
      {"4k3/pppp4/8/8/8/8/4PPPP/4K3", WHITE, WHITE, PST_KNIGHT, "d4", 13, "centre"},
      {"4k3/pppp4/8/8/8/8/4PPPP/4K3", WHITE, WHITE, PST_KNIGHT, "d3", 13, "centre, outpost too far back"},
      {"4k3/pppp4/8/8/8/8/4PPPP/4K3", WHITE, BLACK, PST_KNIGHT, "e6", 13, "centre, outpost too far up"},
      // Three open files: no rook behind the lone passer c4.
      {"4k3/6pp/2n5/8/2P5/8/PP6/4K3", WHITE, WHITE, PST_ROOK, "c1", 0, "too few open files"},
      // Black's c4 attacks b3: no longer fixed, it traps nothing.
      {"4k3/p7/8/8/2p5/PP6/1P6/4K3", WHITE, BLACK, PST_BISHOP, "a2", 0, "b3 attacked"},
      {"4k3/p7/8/8/2p5/PP6/1P6/4K3", WHITE, WHITE, PST_ROOK, "a2", -360, "trapped by a3 and b2"},
  };
  expectEntries(std::begin(cases), std::end(cases));
}

// Pawn tables: advance ((r - 1) x 5) >> 2 in a pawn ending, ((r - 1) x 11) >> 2
// with pieces; passer bonus 33, 82, 87, 135 on ranks 4..7; central files -18;
// supported +5; a blocked passer square loses e; doubled -12.
TEST(EndgameSquareTerms, Pawns) {
  const char* doubled = "4k3/p7/8/8/8/2P5/2P5/4K3";  // White c2 and c3
  const char* blocked = "4k3/6pp/2n5/8/2P5/8/PP6/4K3";  // White c4 passed, a Black knight on c6
  const char* levers = "4k1n1/8/3P4/p6p/P6P/8/8/4K1N1";
  const EntryCase cases[] = {
      {PAWNS_A, WHITE, WHITE, PST_PAWN, "d4", 2 + 33 - 18, "advance, passer, central"},
      {PAWNS_A, WHITE, WHITE, PST_PAWN, "d5", 3 + 82 - 18, "advance, passer, central"},
      {PAWNS_A, WHITE, WHITE, PST_PAWN, "d6", 5 + 87 - 18, "advance, passer, central"},
      {PAWNS_A, WHITE, WHITE, PST_PAWN, "d7", 6 + 135 - 18, "advance, passer, central"},
      {PAWNS_A, WHITE, WHITE, PST_PAWN, "d8", 992, "a queen's worth on the last rank"},
      {PAWNS_A, WHITE, BLACK, PST_PAWN, "h6", 1 + 8, "advance, passer on the wing"},
      {PAWNS_A, WHITE, BLACK, PST_PAWN, "h5", 2 + 33, "advance, passer on the wing"},
      {doubled, WHITE, WHITE, PST_PAWN, "c5", 3 + 82 - 18 - 12, "advance, passer, central, doubled"},
      {doubled, WHITE, WHITE, PST_PAWN, "c8", 992 - 12, "a queen's worth, doubled"},
      {blocked, WHITE, WHITE, PST_PAWN, "c4", 5 + 33 + 5 - 18, "advance, passer, supported, central"},
      {blocked, WHITE, WHITE, PST_PAWN, "c5", 8 + 82 + 5 - 18 - 46, "advance, passer, supported, central, blocked"},
      {"4k3/7p/8/3P4/8/8/P7/4K3", WHITE, WHITE, PST_PAWN, "c5", 3 + 82 + 5 - 18 + 16, "advance, passer, supported, central, beside d5"},
      {levers, WHITE, WHITE, PST_PAWN, "a4", 5 + 1, "advance, lever"},
      {levers, WHITE, BLACK, PST_PAWN, "a5", 5 + 1, "advance, lever"},
      {levers, WHITE, WHITE, PST_PAWN, "c6", 11 + 87 + 5 - 18 + 32, "advance, passer, supported, central, beside d6"},
  };
  expectEntries(std::begin(cases), std::end(cases));
  Prepared a = prepare(PAWNS_A);
  EXPECT_EQ(a.b().white.sqFlags[sq("d4")], 8);
  EXPECT_EQ(a.b().white.sqFlags[sq("d3")], 0) << "behind the passer";
  EXPECT_EQ(a.b().white.sqFlags[sq("b4")], 8);
  EXPECT_EQ(a.b().white.sqFlags[sq("b3")], 0) << "rank 3 has no flag";
  EXPECT_EQ(a.b().black.sqFlags[sq("h5")], 8);
  EXPECT_EQ(a.b().black.sqFlags[sq("h6")], 0) << "rank 6 has no flag";
}

// A single bishop moves the pawn tables unevenly on purpose: on its colour
// its own pawns lose 4 and the enemy's gain 1; off it White's gain 3, Black's
// gain 4 and cost White's 1.
TEST(EndgameSquareTerms, SingleBishopPawns) {
  const char* white = "4k3/pp6/8/8/8/8/PP6/2B1K3";  // c1 dark
  const char* black = "2b1k3/pp6/8/8/8/8/PP6/4K3";  // c8 light
  const EntryCase cases[] = {
      {white, WHITE, WHITE, PST_PAWN, "c3", 2 - 4, "advance, on the bishop's colour"},
      {white, WHITE, WHITE, PST_PAWN, "d3", 2 + 8 - 18 + 3, "advance, passer, central, off the bishop's colour"},
      {white, WHITE, BLACK, PST_PAWN, "c3", 11 + 87 + 5 - 18 + 1, "advance, passer, supported, central, on its colour"},
      {black, WHITE, BLACK, PST_PAWN, "c6", 2 - 4, "advance, on the bishop's colour"},
      {black, WHITE, BLACK, PST_PAWN, "d6", 2 + 8 - 18 + 4, "advance, passer, central, off the bishop's colour"},
      {black, WHITE, WHITE, PST_PAWN, "c6", 11 + 87 + 5 - 18 + 1, "advance, passer, supported, central, on its colour"},
      {black, WHITE, WHITE, PST_PAWN, "d6", 11 + 87 - 18 - 1, "advance, passer, central, off its colour"},
  };
  expectEntries(std::begin(cases), std::end(cases));
}

// The passed-pawn spans take 53/64 of the bonus: White's c4 (33) against
// Black's b6 puts 27 on b6 and b7 (one rank short of the right-hand case);
// Black's b6 (8) against c4 puts 7 on c2..c5.
TEST(EndgameSquareTerms, PassedPawnSpans) {
  Prepared p = prepare("4k3/8/1p6/8/2P5/8/8/4K3");
  for (const char* s : {"b6", "b7"}) EXPECT_EQ(p.b().black.sqBonus[sq(s)], 27) << s;
  EXPECT_EQ(p.b().black.sqBonus[sq("b5")], 0);
  for (const char* s : {"c2", "c3", "c4", "c5"}) EXPECT_EQ(p.b().white.sqBonus[sq(s)], 7) << s;
  EXPECT_EQ(p.b().white.sqBonus[sq("c6")], 0);
}

// The kings' duties towards a passed pawn, 36/64 of its bonus in front of it.
// White d5 is the only passer (g2 and g4 block each other); e = 46. Black's
// king table holds its centralisation (12 a step) and the duties: in front
// +46, outside the square -8, behind and out of reach -50. The reach behind
// the pawn depends on the side to move: 3 files with White to move, 2 with
// Black to move. The escort gains 2 x 3 in a pawn ending.
TEST(EndgameSquareTerms, KingDutiesInAPawnEnding) {
  const char* white = "4k3/8/8/3P4/6p1/8/6P1/4K3";
  // Black's d4 the only passer; e = 46. The reach is 3 files with Black to
  // move, 4 with White to move: not the mirror of White's 2.
  const char* black = "4k3/6p1/8/6P1/3p4/8/8/4K3";
  const EntryCase cases[] = {
      {white, WHITE, BLACK, PST_KING, "d6", 60 + 46, "in front"},
      {white, WHITE, BLACK, PST_KING, "h4", 48 - 50, "behind, 4 files away"},
      {white, WHITE, BLACK, PST_KING, "h6", 24 - 8, "outside the square"},
      {white, WHITE, BLACK, PST_KING, "e3", 84 - 8, "two ranks behind"},
      {white, WHITE, BLACK, PST_KING, "d4", 84, "one rank behind, within reach"},
      {white, WHITE, BLACK, PST_KING, "g3", 60 - 8, "behind, 3 files away: within reach"},
      {white, WHITE, WHITE, PST_KING, "d6", 84 + 6, "escort"},
      {white, WHITE, WHITE, PST_KING, "c7", 60 + 6, "escort"},
      {white, BLACK, BLACK, PST_KING, "h4", 48 - 8, "one rank behind: not behind for the side to move"},
      {white, BLACK, BLACK, PST_KING, "g3", 60 - 50, "behind, 3 files away: out of reach"},
      {white, BLACK, BLACK, PST_KING, "e3", 84 - 8, "two ranks behind"},
      {white, BLACK, BLACK, PST_KING, "h3", 48 - 50, "behind, 4 files away: out of reach"},
      {black, BLACK, WHITE, PST_KING, "d3", 60 + 46, "in front"},
      {black, BLACK, WHITE, PST_KING, "h5", 48 - 50, "behind, 4 files away"},
      {black, BLACK, WHITE, PST_KING, "h6", 48 - 50, "behind, 4 files away"},
      {black, WHITE, WHITE, PST_KING, "h5", 48 - 8, "one rank behind: not behind for the side to move"},
      {black, WHITE, WHITE, PST_KING, "h6", 48 - 8, "behind, 4 files away: within reach, outside the square"},
      {black, WHITE, WHITE, PST_KING, "h7", 36 - 8, "behind, 4 files away: within reach, outside the square"},
      {black, WHITE, BLACK, PST_KING, "d3", 84 + 6, "escort"},
  };
  expectEntries(std::begin(cases), std::end(cases));
}

// With pieces on the board each pawn makes the squares around it better for
// the enemy king, by 12/64 of its value there, and a passed one better for
// its own king, 7 a rank. Knights only: their tables are the only ones the
// square-control pass writes, and kings alone send x-rays.
TEST(EndgameSquareTerms, KingsAroundPawns) {
  const char* levers = "4k1n1/8/3P4/p6p/P6P/8/8/4K1N1";
  const EntryCase cases[] = {
      // a4 stands at 84 + 6: (90 x 12 + 32) >> 6 = 17; d6 is two ranks ahead.
      {levers, WHITE, BLACK, PST_KING, "b4", 60 + 17 - 8, "centre, beside a4, outside d6's square"},
      {levers, WHITE, WHITE, PST_KING, "b5", 60 + 17, "centre, beside a5"},
      {levers, WHITE, WHITE, PST_KING, "c6", 72 + 5 * 7, "centre, beside the passer d6"},
  };
  expectEntries(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------
// Whole preparations: colour mirror and leftovers

// The endgame positions of the game sample, by material, after the
// hand-worked ones (whole FENs, White to move where no side is given).
std::vector<std::string> endgameFens() {
  std::vector<std::string> fens;
  for (const char* placement : {PAWNS_A, "4k3/p7/8/8/8/PP6/1P6/4K3", "4k3/6pp/2n5/8/2P5/8/PP6/4K3",
                                "4k1n1/8/3P4/p6p/P6P/8/8/4K1N1", "4k3/pppp4/8/8/8/8/4PPPP/4K3",
                                "4k3/pppp4/8/8/8/8/PPPP4/2B1KB2", "4k3/1ppp4/8/8/8/8/4PPP1/R3K3"})
    fens.push_back(std::string(placement) + " w - -");
  for (const GamePosition& g : readGamePositions()) {
    auto t = makePosition(g.fen, WHITE);
    if (!t) continue;
    resetWeights(*t->board);
    if (!isMiddlegameMaterial(t->board->nonPawnMaterial)) fens.push_back(g.fen);
  }
  return fens;
}

bool passedPawnOf(Prepared& p, int colour) {
  for (Piece* q = p.b().side(colour)->listHead.next; !isNone(q, &p.b()); q = q->next) {
    if (q->kindCopy.type != TYPE_PAWN) continue;
    int r = rankOf(q->square), f = fileOf(q->square);
    if (colour == WHITE ? r >= p.pe().whitePawnFiles[f + 1].passRank : r <= p.pe().blackPawnFiles[f + 1].passRank)
      return true;
  }
  return false;
}

// Where the preparation is unlike its mirror by design: a single bishop moves
// the pawn tables unevenly (and through them the kings' pawn terms); in a
// pawn ending a passer whose defender is to move gets a reach that is not
// the mirror image; scaling rounds halves up, so a scaled value and its
// negated mirror may differ by one.
struct Asymmetries {
  bool pawnTables, kingTables, scaled;
};

Asymmetries deliberateAsymmetries(Prepared& p) {
  Board& b = p.b();
  bool singleBishop = b.kinds[WHITE_BISHOP].count == 1 || b.kinds[BLACK_BISHOP].count == 1;
  bool defenderToMove = b.nonPawnMaterial == 0 && passedPawnOf(p, -p.t->pos.side);
  bool fewPawns = b.kinds[WHITE_PAWN].count <= 3 && b.kinds[BLACK_PAWN].count <= 3;
  bool scaled = p.pe().drawishness != 0 || ((p.t->pos.positionFlags & PF_PLY_TERM) && fewPawns);
  return {singleBishop, singleBishop || defenderToMove, scaled};
}

bool comparedKind(const Asymmetries& a, int kind) {
  return !(kind == PST_PAWN && a.pawnTables) && !(kind == PST_KING && a.kingTables);
}

void expectMirrored(Prepared& p, Prepared& m, const std::string& what) {
  Asymmetries a = deliberateAsymmetries(p);
  EXPECT_EQ(p.pe().drawishness, m.pe().drawishness) << what;
  EXPECT_EQ(p.pe().oppositeBishops, m.pe().oppositeBishops) << what;
  EXPECT_EQ(p.pe().openFileRookBonus, m.pe().openFileRookBonus) << what;
  EXPECT_EQ(p.b().plyTerm, m.b().plyTerm) << what;
  EXPECT_EQ(p.t->pos.positionFlags & PF_PLY_TERM, m.t->pos.positionFlags & PF_PLY_TERM) << what;
  for (int code = 0; code < 13; code++)
    EXPECT_LE(std::abs(p.currentValue(code) - m.currentValue(12 - code)), a.scaled) << what << " kind " << code;
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(p.pe().backwardPawnByFile[2][f], m.pe().backwardPawnByFile[0][f]) << what;
    EXPECT_EQ(p.pe().isolatedPawnByFile[2][f], m.pe().isolatedPawnByFile[0][f]) << what;
    EXPECT_EQ(p.pe().doubledIsolatedByFile[2][f], m.pe().doubledIsolatedByFile[0][f]) << what;
  }
  int mismatches = 0;
  for (int s = 0; s < 120 && mismatches < 5; s++) {
    if (!onBoard(s)) continue;
    int ms = mirrorSquare(s);
    if (p.b().white.sqFlags[s] != m.b().black.sqFlags[ms] && ++mismatches) ADD_FAILURE() << what << ": flags " << s;
    for (int colour : {WHITE, BLACK})
      for (int kind = PST_KING; kind <= PST_PAWN; kind++)
        if (comparedKind(a, kind) && std::abs(p.entry(colour, kind, s) - m.entry(-colour, kind, ms)) > a.scaled &&
            ++mismatches)
          ADD_FAILURE() << what << (colour == WHITE ? ": white" : ": black") << " kind " << kind << " square " << s
                        << ": " << p.entry(colour, kind, s) << " against " << m.entry(-colour, kind, ms);
    const Piece* q = p.b().at(s);
    if (isNone(q, &p.b()) || !comparedKind(a, TYPE_KING - q->kindCopy.type)) continue;
    EXPECT_LE(std::abs(q->value - m.b().at(ms)->value), a.scaled ? 2 : 0) << what << " piece on " << s;
  }
  // Each piece's value and the correction may round apart once scaled.
  int slack = a.scaled ? 2 * p.b().pieceCount + 1 : 0;
  if (!a.pawnTables && !a.kingTables) { EXPECT_LE(std::abs(p.score + m.score), slack) << what; }
}

TEST(EndgamePreparation, ColourMirrorGivesMirroredPreparation) {
  std::vector<std::string> fens = endgameFens();
  ASSERT_GT(fens.size(), 300u);
  int exact = 0;
  for (size_t i = 0; i < fens.size(); i++) {
    for (int plies : {0, int(i % 3 + 1) * 13}) {
      Prepared p = prepare(makePosition(fens[i], WHITE, plies));
      Prepared m = prepare(makePosition(mirrorFen(fens[i]), WHITE, plies));
      expectMirrored(p, m, fens[i] + " at " + std::to_string(plies) + " plies");
      Asymmetries a = deliberateAsymmetries(p);
      exact += !a.pawnTables && !a.kingTables && !a.scaled;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(exact, 150) << "preparations compared whole and exactly";
}

// Preparing A and then B on one Board gives what a fresh preparation of B
// gives; thinMaterial is the endgame's to leave as it was.
TEST(EndgamePreparation, NothingLeaksBetweenPreparations) {
  std::vector<std::string> fens = endgameFens();
  fens.resize(std::min<size_t>(fens.size(), 70));
  for (size_t i = 0; i + 1 < fens.size(); i++) {
    std::string what = fens[i] + " then " + fens[i + 1];
    int plies = int(i % 5) * 11;
    Prepared first = prepare(makePosition(fens[i], WHITE, int(i % 7) * 9));
    Prepared fresh = prepare(makePosition(fens[i + 1], WHITE, plies));
    Leftovers left = takeLeftovers(&first.b());
    for (bool poisoned : {false, true}) {
      if (poisoned) {
        std::memset(static_cast<void*>(&left), 0x5A, sizeof left);
        left.regionMap = KING_REGION_IDENTITY;
      }
      auto t = makePosition(fens[i + 1], WHITE, plies);
      putLeftovers(t->board.get(), left);
      t->pos.positionFlags |= poisoned ? PF_PLY_TERM : first.t->pos.positionFlags & PF_PLY_TERM;
      Prepared second = prepare(std::move(t));
      EXPECT_EQ(second.score, fresh.score) << what;
      EXPECT_EQ(second.t->pos.positionFlags, fresh.t->pos.positionFlags) << what;
      expectSameBoards(&second.b(), &fresh.b(), (poisoned ? "poisoned " : "") + what, false);
      EXPECT_EQ(second.b().thinMaterial, left.thinMaterial) << what;
    }
  }
}

}  // namespace
