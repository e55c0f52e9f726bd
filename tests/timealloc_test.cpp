// Time allocation and the opening randomisation offsets, in-process: every
// time-control type, the period boundaries, sudden death on both sides of
// move 30, and clock times long enough to overflow 32-bit products.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine.h"
#include "think.h"

namespace {

// One hand-worked row: the clock settings and game state go in, and the three times that
// allocateTime should leave in its globals come out, all in milliseconds.
struct TimeCase {
  const char* what;
  TimeControl control;
  int moveNumber;
  int usedMs;
  // Each is compared with the global of the same order: targetTime, extendedTime, then maxTime.
  // For example, the 10-to-go row with 60 s remaining expects 5454, which is 60000 / 11 truncated.
  int target, extended, latest;  // targetTime, extendedTime, maxTime
};

// Hand-worked from the rules, in milliseconds.
const std::vector<TimeCase> TIME_CASES = {
    {"fixed depth: no clock", {fixedDepth, 5, 0, 0, 0}, 1, 0, 1, 0, 0},
    {"unknown type 7", {7, 60, 10, 0, 0}, 1, 0, 1, 0, 0},
    {"unknown type -1", {-1, 60, 10, 0, 0}, 1, 0, 1, 0, 0},
    {"average per move 60 s (the host's infinite)", {averagePerMove, 60, 0, 0, 0}, 1, 0, 60000, 480000, 480000},
    {"move time 1000 ms", {moveTime, 1000, 0, 0, 0}, 1, 0, 1, 1000, 1000},
    {"move time 1333 ms: three quarters under a second", {moveTime, 1333, 0, 0, 0}, 1, 0, 1, 1333, 1333},
    {"move time 1334 ms: three quarters reach a second", {moveTime, 1334, 0, 0, 0}, 1, 0, 1000, 1334, 1334},
    {"move time 10 s", {moveTime, 10000, 0, 0, 0}, 1, 0, 7000, 10000, 10000},
    {"remaining 60 s, no moves to go", {remainingTime, 60, 0, 0, 0}, 1, 0, 1875, 10000, 24000},
    {"remaining 60 s, 10 to go", {remainingTime, 60, 10, 0, 0}, 1, 0, 5454, 14400, 24000},
    {"remaining 60 s, 1 to go", {remainingTime, 60, 1, 0, 0}, 1, 0, 30000, 36000, 36000},
    {"remaining 60 s, negative moves to go", {remainingTime, 60, -5, 0, 0}, 1, 0, 1875, 10000, 24000},
    {"remaining time ignores the time used", {remainingTime, 60, 10, 0, 0}, 25, 12345, 5454, 14400, 24000},
    {"remaining 1 s", {remainingTime, 1, 0, 0, 0}, 1, 0, 31, 166, 400},
    {"sudden death 300 s, move 1", {suddenDeath, 300, 0, 0, 0}, 1, 0, 4838, 49666, 119200},
    {"sudden death, move 30: half the game over the moves to 32", {suddenDeath, 300, 0, 0, 0}, 30, 100000, 9900,
     33000, 79200},
    {"sudden death, move 31: a 32nd of what is left", {suddenDeath, 300, 0, 0, 0}, 31, 100000, 6187, 33000, 79200},
    {"sudden death past half the game before move 30", {suddenDeath, 300, 0, 0, 0}, 29, 200000, 1, 16333, 39200},
    {"sudden death with the flag fallen", {suddenDeath, 10, 0, 0, 0}, 40, 11000, 1, -1200, -1200},
    {"increment 2 s, move 10", {suddenDeathIncrement, 300, 2, 0, 0}, 10, 50000, 7454, 52666, 107200},
    {"increment 2 s, move 30", {suddenDeathIncrement, 300, 2, 0, 0}, 30, 50000, 17400, 59333, 123200},
    {"increment 2 s, move 31", {suddenDeathIncrement, 300, 2, 0, 0}, 31, 50000, 11687, 59666, 124000},
    {"increment 2 s, move 40", {suddenDeathIncrement, 300, 2, 0, 0}, 40, 50000, 12250, 62666, 131200},
    {"periods: first move of 40 in 2 h", {periods, 7200, 40, 3600, 20}, 1, 0, 175609, 1512000, 2880000},
    {"periods: move 40, the last of the first period", {periods, 7200, 40, 3600, 20}, 40, 7000000, 100000, 120000,
     120000},
    {"periods: move 41 opens the second", {periods, 7200, 40, 3600, 20}, 41, 7100000, 176190, 814000, 1480000},
    {"periods: move 60 closes the second", {periods, 7200, 40, 3600, 20}, 60, 7100000, 1850000, 2220000, 2220000},
    {"periods: move 61 opens the third", {periods, 7200, 40, 3600, 20}, 61, 14000000, 19047, 88000, 160000},
    {"periods: one later period for the rest", {periods, 7200, 40, 1800, 0}, 41, 7000000, 62500, 333333, 800000},
    {"periods: the rest of the game stays one period", {periods, 7200, 40, 1800, 0}, 90, 7000000, 62500, 333333,
     800000},
    {"periods: the first period is the whole game", {periods, 300, 0, 0, 0}, 1, 60000, 7500, 40000, 96000},
    // Hours on the clock: products such as (n + 2) x rem pass 2^31.
    {"remaining 55 h, 10 to go", {remainingTime, 200000, 10, 0, 0}, 1, 0, 18181818, 48000000, 80000000},
    {"remaining 833 h", {remainingTime, 3000000, 0, 0, 0}, 1, 0, 93750000, 500000000, 1200000000},
    {"sudden death 555 h", {suddenDeath, 2000000, 0, 0, 0}, 1, 0, 32258064, 333333000, 799999200},
    {"increment of an hour, move 20", {suddenDeathIncrement, 2000000, 3600, 0, 0}, 20, 0, 92933333, 359733000,
     828799200},
    {"periods of 27 h, 40 moves", {periods, 100000, 40, 0, 0}, 1, 0, 2439024, 21000000, 40000000},
    {"third period of 555 h each", {periods, 2000000, 40, 2000000, 40}, 41, 0, 97560975, 840000000, 1600000000},
    // Past what milliseconds in an int can say: the longest time there is.
    {"average of 83 h per move", {averagePerMove, 300000, 0, 0, 0}, 1, 0, 300000000, INT_MAX, INT_MAX},
};

// allocateTime reads its control and move number from globals and writes its results to globals.
// So both inputs are assigned before every call, and the three outputs are read straight after it.
TEST(AllocateTime, EveryTypeAndBoundary) {
  for (const TimeCase& c : TIME_CASES) {
    timeControl = c.control;
    gameMoveNumber = c.moveNumber;
    // The used time matters only to some types. The remaining-time row at move 25 passes 12345 ms
    // and still expects the same three values as at move 1.
    allocateTime(c.usedMs);
    EXPECT_EQ(targetTime, c.target) << c.what;
    EXPECT_EQ(extendedTime, c.extended) << c.what;
    EXPECT_EQ(maxTime, c.latest) << c.what;
  }
}

// Draw is a random value from 0 to 32767, the range the exhaustive test below walks. Offset is the
// value randomOffsetFor should map it to at that move number.
struct OffsetCase {
  int moveNumber;
  int draw;
  int offset;
};

// The edges tested here match floor(draw × bands / 32768) − half the bands. With five bands, 6553
// × 5 = 32765 stays under 32768 and gives −2, while 6554 × 5 = 32770 passes it and gives −1. With
// three bands, 10922 × 3 = 32766 gives −1 and 10923 × 3 = 32769 gives 0.
TEST(RandomOffset, RangesAndTheirEdges) {
  const std::vector<OffsetCase> cases = {
      // Up to move 16: five offsets, -2..2.
      {1, 0, -2},
      {16, 0, -2},
      {16, 6553, -2},
      {16, 6554, -1},
      {16, 13107, -1},
      {16, 13108, 0},
      {16, 19660, 0},
      {16, 19661, 1},
      {16, 26214, 1},
      {16, 26215, 2},
      {16, 32767, 2},
      // From move 17: three offsets, -1..1.
      {17, 0, -1},
      {17, 10922, -1},
      {17, 10923, 0},
      {17, 21845, 0},
      {17, 21846, 1},
      {17, 32767, 1},
      {32, 32767, 1},
  };
  // Each row is checked on its own, and the message names the move and draw so a failing edge can
  // be found in the table.
  for (const OffsetCase& c : cases)
    EXPECT_EQ(randomOffsetFor(c.moveNumber, c.draw), c.offset) << "move " << c.moveNumber << " draw " << c.draw;
}

// Moves 1 and 16 sit on the five-offset side of the move-16 boundary, and 17 and 32 sit on the
// three-offset side. Every possible draw is tried at each of them.
TEST(RandomOffset, EveryDrawStaysInItsRange) {
  for (int move : {1, 16, 17, 32}) {
    // Up to move 16 the offsets run from −2 to 2; from move 17 they run from −1 to 1.
    const int bound = move <= 16 ? 2 : 1;
    // The extremes start inverted, at the opposite bounds, so they only reach ±bound if some draw
    // actually produces that offset. A function stuck on one value fails at least one of the two
    // checks.
    int lowest = bound, highest = -bound;
    for (int r = 0; r <= 32767; r++) {
      const int offset = randomOffsetFor(move, r);
      lowest = std::min(lowest, offset);
      highest = std::max(highest, offset);
    }
    // Together the two checks show that no draw leaves the range and that both ends of the range
    // are reached.
    EXPECT_EQ(lowest, -bound) << "move " << move;
    EXPECT_EQ(highest, bound) << "move " << move;
  }
}

}  // namespace
