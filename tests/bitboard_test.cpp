/*
 * Checks the attack and square tables from bitboard.h and board.h against slow board walks written
 * here. The walks use rank and file offsets on 0..63 squares (rank * 8 + file). The 0x88 tables
 * are covered over every index below 120, with off-board indexes included. initAttackTables runs
 * once for the suite before any test. The magic tests run over both sliders through SLIDERS and
 * enumerate every blocker subset of each mask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"

namespace {

// A step in ranks and files; one table of these drives each reference walk.
struct Offset {
  int ranks;
  int files;
};

constexpr Offset ROOK_LINES[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr Offset BISHOP_LINES[4] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
// Ray directions 0..7 as rank and file offsets: E, W, N, S, NE, SW, NW, SE.
constexpr Offset RAY_LINES[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
constexpr Offset KNIGHT_JUMPS[8] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};

bool inside(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }
// Square a1 is bit 0 and h8 is bit 63.
uint64_t bitAt(int rank, int file) { return uint64_t{1} << (rank * 8 + file); }

// Slow slider walk: every ray square up to and including the first blocker.
uint64_t slowSlider(int n, uint64_t occupancy, const Offset (&lines)[4]) {
  uint64_t attacks = 0;
  for (const Offset& o : lines) {
    for (int r = n / 8 + o.ranks, f = n % 8 + o.files; inside(r, f); r += o.ranks, f += o.files) {
      attacks |= bitAt(r, f);
      if (occupancy & bitAt(r, f)) break;
    }
  }
  return attacks;
}

// The ray squares whose next square on the ray is still on the board.
uint64_t slowMask(int n, const Offset (&lines)[4]) {
  uint64_t mask = 0;
  for (const Offset& o : lines)
    for (int r = n / 8 + o.ranks, f = n % 8 + o.files; inside(r + o.ranks, f + o.files); r += o.ranks, f += o.files)
      mask |= bitAt(r, f);
  return mask;
}

// The whole ray to the edge, whatever stands on it, as rayAtts holds it.
uint64_t slowRay(int n, Offset o) {
  uint64_t ray = 0;
  for (int r = n / 8 + o.ranks, f = n % 8 + o.files; inside(r, f); r += o.ranks, f += o.files) ray |= bitAt(r, f);
  return ray;
}

// Targets off the board are dropped, so a knight on a1 gets only b3 and c2.
uint64_t slowJumps(int n, const Offset* offsets, int count) {
  uint64_t attacks = 0;
  for (int i = 0; i < count; i++)
    if (inside(n / 8 + offsets[i].ranks, n % 8 + offsets[i].files))
      attacks |= bitAt(n / 8 + offsets[i].ranks, n % 8 + offsets[i].files);
  return attacks;
}

// 0x88 numbering, rank * 16 + file: "e4" gives 3 * 16 + 4 = 52.
int sq88(const std::string& name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

// Space-separated square names to a bitboard: "a2 b1" sets bits 8 and 1.
uint64_t squares(const std::string& names) {
  std::istringstream in(names);
  uint64_t set = 0;
  for (std::string name; in >> name;) set |= bitAt(name[1] - '1', name[0] - 'a');
  return set;
}

// Deterministic noise for the squares outside a mask.
uint64_t nextNoise(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

struct SliderTables {
  const char* name;
  const uint64_t* mask;
  const int* bits;
  const uint64_t* magic;
  const int* offset;
  uint64_t (*lookup)(int, uint64_t);
  // Square 0..63 as rank * 8 + file; fileOf and rankOf give the same on the 0x88 side.
  const Offset (&lines)[4];
};

const SliderTables SLIDERS[2] = {
    {"rook", rookMask, rookBits, rookMagic, rookOffset, rookAttacks, ROOK_LINES},
    {"bishop", bishopMask, bishopBits, bishopMagic, bishopOffset, bishopAttacks, BISHOP_LINES},
};

// Builds the global tables once for the whole suite.
class AttackTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initAttackTables(); }
};

TEST_F(AttackTables, BlockSizesAndOffsets) {
  // Each size is the sum of 2 to the bits of every square, which the loop below recomputes.
  EXPECT_EQ(sizeof rookAtts / sizeof rookAtts[0], 102400u);
  EXPECT_EQ(sizeof bishopAtts / sizeof bishopAtts[0], 5248u);
  for (const SliderTables& t : SLIDERS) {
    int next = 0;
    for (int n = 0; n < 64; n++) {
      // Offsets form a running sum, so each square's block starts right after the blocks of all
      // lower squares.
      EXPECT_EQ(t.offset[n], next) << t.name << " square " << n;
      next += 1 << t.bits[n];
    }
    EXPECT_EQ(next, t.offset == rookOffset ? 102400 : 5248) << t.name;
  }
}

TEST_F(AttackTables, MasksHoldTheRelevantSquares) {
  for (const SliderTables& t : SLIDERS)
    for (int n = 0; n < 64; n++) {
      EXPECT_EQ(t.mask[n], slowMask(n, t.lines)) << t.name << " square " << n;
      // A mask of exactly bits squares lets every subset index fit the square's 2^bits block.
      EXPECT_EQ(__builtin_popcountll(t.mask[n]), t.bits[n]) << t.name << " square " << n;
    }
}

// Every blocker subset of every square, with noise on the squares outside the
// mask, which must not change the lookup.
TEST_F(AttackTables, MagicLookupEqualsSlowWalkForEveryBlockerSubset) {
  uint64_t noise = 0x9E3779B97F4A7C15;
  for (const SliderTables& t : SLIDERS)
    for (int n = 0; n < 64; n++) {
      uint64_t mask = t.mask[n];
      int failures = 0;
      uint64_t blockers = 0;
      do {
        uint64_t expected = slowSlider(n, blockers, t.lines);
        // Squares outside the mask must be ignored by the lookup, so random bits there must give
        // the same answer.
        uint64_t occupancy = blockers | (nextNoise(noise) & ~mask);
        // Failures are counted over all subsets so that each square gives one expectation.
        if (t.lookup(n, blockers) != expected || t.lookup(n, occupancy) != expected) failures++;
        // Walks every subset of mask from 0 back to 0. For mask 101 binary the walk is 0, 001,
        // 100, 101, then 0 ends it.
        blockers = (blockers - mask) & mask;
      } while (blockers != 0);
      EXPECT_EQ(failures, 0) << t.name << " square " << n;
    }
}

TEST_F(AttackTables, MultipliersGiveEverySubsetItsOwnIndex) {
  for (const SliderTables& t : SLIDERS)
    for (int n = 0; n < 64; n++) {
      uint64_t mask = t.mask[n];
      int bits = t.bits[n];
      std::vector<bool> taken(size_t{1} << bits, false);
      int shared = 0;
      uint64_t blockers = 0;
      do {
        // Any two subsets sharing an index count as shared, even when their attack sets would
        // agree.
        uint64_t index = (blockers * t.magic[n]) >> (64 - bits);
        if (taken[index]) shared++;
        taken[index] = true;
        blockers = (blockers - mask) & mask;
      } while (blockers != 0);
      EXPECT_EQ(shared, 0) << t.name << " square " << n;
    }
}

TEST_F(AttackTables, RayKnightAndKingSets) {
  constexpr Offset KING_STEPS[8] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
  for (int n = 0; n < 64; n++) {
    // Directions 0..7 follow RAY_LINES: E, W, N, S, NE, SW, NW, SE.
    for (int d = 0; d < 8; d++) EXPECT_EQ(rayAtts[d][n], slowRay(n, RAY_LINES[d])) << "direction " << d << " square " << n;
    EXPECT_EQ(knightAtts[n], slowJumps(n, KNIGHT_JUMPS, 8)) << n;
    EXPECT_EQ(kingAtts[n], slowJumps(n, KING_STEPS, 8)) << n;
  }
}

TEST_F(AttackTables, ConversionTablesAgree) {
  // All 120 0x88 indexes are checked, off-board ones included. Those must map to 255, to an empty
  // bit and to an all-ones clear mask.
  for (int s = 0; s < 120; s++) {
    if (onBoard(s)) {
      EXPECT_EQ(sq64To88[sq88To64[s]], s);
      EXPECT_EQ(squareBit[s], uint64_t{1} << (rankOf(s) * 8 + fileOf(s)));
    } else {
      EXPECT_EQ(sq88To64[s], 255) << s;
      EXPECT_EQ(squareBit[s], 0u) << s;
    }
    EXPECT_EQ(squareClear[s], ~squareBit[s]) << s;
  }
}

// The difference tables against the pieces themselves: slide or jump with
// PIECE_STEPS from s and see whether t is reached.
TEST_F(AttackTables, DifferenceTablesMatchEveryPairOfSquares) {
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    for (int t = 0; t < 120; t++) {
      if (!onBoard(t)) continue;
      int ranks = rankOf(t) - rankOf(s), files = fileOf(t) - fileOf(s);
      int distance = std::max(std::abs(ranks), std::abs(files));
      int direction = -1;
      // Steps 0..7 slide until they leave the board, and 8..15 take one step only. The first
      // direction reaching t wins, and the loops stop once one is found.
      for (int d = 0; d < 16 && direction < 0; d++)
        for (int u = s + PIECE_STEPS[d]; onBoard(u) && direction < 0; u += PIECE_STEPS[d]) {
          if (u == t) direction = d;
          if (d >= 8) break;
        }
      int kinds = 0;
      // Here directions 0..3 count as rook lines and 4..7 as bishop lines.
      if (direction >= 0 && direction < 8) kinds |= KIND_QUEEN | (direction < 4 ? KIND_ROOK : KIND_BISHOP);
      if (direction >= 8) kinds |= KIND_KNIGHT;
      if (distance == 1) kinds |= KIND_KING;
      // A White pawn captures by +15 or +17 in 0x88 numbers, and a Black pawn by -15 or -17.
      if (t - s == 15 || t - s == 17) kinds |= KIND_WHITE_PAWN;
      if (t - s == -15 || t - s == -17) kinds |= KIND_BLACK_PAWN;

      SCOPED_TRACE(::testing::Message() << "s " << s << " t " << t);
      // t - s runs from -119 to 119, so these tables take negative indexes.
      EXPECT_EQ(directionByDelta[t - s], direction);
      EXPECT_EQ(stepByDelta[t - s], direction < 0 ? 0 : PIECE_STEPS[direction]);
      EXPECT_EQ(distanceByDelta[t - s], distance);
      EXPECT_EQ(attackKindByDelta[t - s], kinds);
    }
  }
}

TEST_F(AttackTables, SquaresBetweenOnLines) {
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    for (int t = 0; t < 120; t++) {
      if (!onBoard(t) || s == t) continue;
      int direction = directionByDelta[t - s];
      // Only pairs on a rook or bishop line are checked; the expected set holds the squares
      // strictly between them.
      if (direction < 0 || direction >= 8) continue;
      uint64_t expected = 0;
      for (int u = s + PIECE_STEPS[direction]; u != t; u += PIECE_STEPS[direction]) expected |= squareBit[u];
      EXPECT_EQ(squaresBetween(s, t), expected) << "s " << s << " t " << t;
    }
  }
}

#ifdef NDEBUG
TEST_F(AttackTables, SquaresBetweenOffTheLinesIsEmptyInReleaseBuilds) {
  EXPECT_EQ(squaresBetween(sq88("b1"), sq88("c3")), 0u);  // knight jump
  EXPECT_EQ(squaresBetween(sq88("a1"), sq88("h7")), 0u);  // no common line
  // The same square twice also gives an empty set.
  EXPECT_EQ(squaresBetween(sq88("e4"), sq88("e4")), 0u);
}
#else
TEST_F(AttackTables, SquaresBetweenOffTheLinesFailsTheAssertion) {
  EXPECT_DEATH(squaresBetween(sq88("b1"), sq88("c3")), "dir >= 0 && dir < 8");
  EXPECT_DEATH(squaresBetween(sq88("a1"), sq88("h7")), "dir >= 0 && dir < 8");
}
#endif

TEST_F(AttackTables, EdgeCases) {
  struct Case {
    const char* what;
    uint64_t actual;
    uint64_t expected;
  };
  // Blockers on a8 or h1 change nothing, since those edge squares are attacked either way.
  const uint64_t a1RookOpen = squares("a2 a3 a4 a5 a6 a7 a8 b1 c1 d1 e1 f1 g1 h1");
  const Case cases[] = {
      {"rook a1, empty board", rookAttacks(0, 0), a1RookOpen},
      {"rook a1 mask", rookMask[0], squares("a2 a3 a4 a5 a6 a7 b1 c1 d1 e1 f1 g1")},
      {"rook a1, blocker a8", rookAttacks(0, squares("a8")), a1RookOpen},
      {"rook a1, blocker h1", rookAttacks(0, squares("h1")), a1RookOpen},
      {"rook a1, blocker a4", rookAttacks(0, squares("a4")), squares("a2 a3 a4 b1 c1 d1 e1 f1 g1 h1")},
      {"queen d4, own rank blocked", queenAttacks(27, squares("f4 d6 b2")),
       rookAttacks(27, squares("f4 d6")) | bishopAttacks(27, squares("b2"))},
      {"ray north of a1", rayAtts[2][0], squares("a2 a3 a4 a5 a6 a7 a8")},
      {"ray west of a1", rayAtts[1][0], 0},
      {"ray north-east of h8", rayAtts[4][63], 0},
      {"between a1 and h8", squaresBetween(sq88("a1"), sq88("h8")), squares("b2 c3 d4 e5 f6 g7")},
      {"between h8 and a1", squaresBetween(sq88("h8"), sq88("a1")), squares("b2 c3 d4 e5 f6 g7")},
      {"between e1 and e2", squaresBetween(sq88("e1"), sq88("e2")), 0},
      {"attack kind +15", attackKindByDelta[15], 43},
      {"attack kind +17", attackKindByDelta[17], 43},
      {"attack kind -15", attackKindByDelta[-15], 75},
      {"attack kind -17", attackKindByDelta[-17], 75},
      {"attack kind +16", attackKindByDelta[16], 7},
      {"attack kind +32", attackKindByDelta[32], 6},
      {"attack kind +34", attackKindByDelta[34], 10},
      {"attack kind +33", attackKindByDelta[33], 16},
      {"attack kind +18", attackKindByDelta[18], 16},
      {"attack kind +35", attackKindByDelta[35], 0},
      {"sq88To64 of 0x08", sq88To64[0x08], 255},
      {"squareBit of 0x08", squareBit[0x08], 0},
      {"squareClear of 0x08", squareClear[0x08], ~uint64_t{0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// A second initAttackTables call must rebuild exactly the same slider tables.
TEST_F(AttackTables, SecondInitialisationKeepsTheTables) {
  std::vector<uint64_t> rooks(rookAtts, rookAtts + ROOK_ATTS_SIZE);
  std::vector<uint64_t> bishops(bishopAtts, bishopAtts + BISHOP_ATTS_SIZE);
  initAttackTables();
  EXPECT_TRUE(std::equal(rooks.begin(), rooks.end(), rookAtts));
  EXPECT_TRUE(std::equal(bishops.begin(), bishops.end(), bishopAtts));
}

}  // namespace
