/*
 * Checks the Zobrist key table and its random generator: fixed values, redrawing from a seed, keys
 * only on board squares, the generator's recurrence and 64-bit packing, per-thread state, and what
 * the position key covers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "game.h"
#include "keys.h"
#include "perft.h"

namespace {

class Keys : public ::testing::Test {
 protected:
  void SetUp() override { initMoveTestTables(); }
};

}  // namespace

// These values are part of the opening-book format.
TEST_F(Keys, CheckValues) {
  EXPECT_EQ(zobristKeys[0][0x00], 0x63C4F4BD84C2A297ull);  // Black king on a1, the first key drawn
  EXPECT_EQ(sideKey, 0xA28C2B2A85A2A4BDull);
  ASSERT_EQ(setUpGame(nullptr), 0);
  EXPECT_EQ(gamePosition.key, 0x8A728BF864136298ull);
  EXPECT_EQ(computePositionKey(&gamePosition), 0x8A728BF864136298ull);
}

TEST_F(Keys, DrawingIsRepeatableAndFillsOnlyBoardSquares) {
  uint64_t first[ZOBRIST_CODES][128];
  // The snapshot is taken before redrawing, so an exact match shows the table set up for the tests
  // came from seed 12345.
  std::memcpy(first, zobristKeys, sizeof first);
  seedRandom(12345);
  drawZobristKeys();
  EXPECT_EQ(std::memcmp(first, zobristKeys, sizeof first), 0);
  for (int code = 0; code < ZOBRIST_CODES; code++) {
    EXPECT_EQ(KIND_TEMPLATES[code].zobrist, zobristKeys[code]);
    for (int sq = 0; sq < 128; sq++) {
      // Of the 128 indices, rank * 16 + file, only on-board squares carry keys; the other 64 stay
      // zero.
      if (onBoard(sq))
        EXPECT_NE(zobristKeys[code][sq], 0u) << code << " " << sq;  // the empty code is drawn too
      else
        EXPECT_EQ(zobristKeys[code][sq], 0u) << code << " " << sq;
    }
  }
}

TEST_F(Keys, GeneratorIsTheFifteenBitLcg) {
  seedRandom(0);
  uint32_t state = 0;
  for (int i = 0; i < 1000; i++) {
    // From state 0, the first state is 2531011, whose bits 16..30 give 38.
    state = state * 214013u + 2531011u;
    ASSERT_EQ(nextRandom(), static_cast<int>((state >> 16) & 0x7FFF));
  }
  seedRandom(0);
  uint64_t expected = 0;
  // Five 15-bit draws make 75 bits, so the first draw's top 11 bits are shifted out.
  for (int i = 0; i < 5; i++) expected = (expected << 15) | static_cast<uint64_t>(nextRandom());
  seedRandom(0);
  EXPECT_EQ(random64(), expected);
}

TEST_F(Keys, StateIsPerThreadAndStartsAtOne) {
  seedRandom(0);
  int here = nextRandom();
  int fresh = -1;
  // The new thread's state starts at 1, untouched by the seed set here.
  std::thread other([&] { fresh = nextRandom(); });
  other.join();
  EXPECT_EQ(fresh, 41);  // state 1 * 214013 + 2531011, bits 16..30
  seedRandom(0);
  EXPECT_EQ(nextRandom(), here);
}

TEST_F(Keys, PositionKeyLeavesOutCastlingAndEnPassant) {
  ASSERT_EQ(setUpGame("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  uint64_t withRights = gamePosition.key;
  // 0x24 is e3: rank index 2 times 16 plus file 4.
  ASSERT_EQ(gamePosition.epSquare, 0x24);
  ASSERT_EQ(setUpGame("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b - -"), 0);
  EXPECT_EQ(gamePosition.key, withRights);
  EXPECT_EQ(gamePosition.key, computePositionKey(&gamePosition));
  ASSERT_EQ(setUpGame("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w - -"), 0);
  // Only the side to move differs, so the keys differ by exactly sideKey.
  EXPECT_EQ(gamePosition.key ^ sideKey, withRights);
}
