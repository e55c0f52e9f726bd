// The move time of a clock under a second, hand-worked from its three rules:
// a share of the clock less the answer's reserve, a quarter of the increment,
// at most half of what the reserve leaves; never below 1 ms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "shortclock.h"

namespace {

struct ShortClockCase {
  const char* what;
  int64_t clockMs, incrementMs, movesToGo;
  int32_t moveMs;
};

const ShortClockCase CASES[] = {
    {"900 ms: a 32nd of 700", 900, 0, 0, 21},
    {"999 ms", 999, 0, 0, 24},
    {"800 ms and 20 ms back: 18 and 5", 800, 20, 0, 23},
    {"300 ms and 10 ms back: 3 and 2", 300, 10, 0, 5},
    {"one move to go with 700 ms: half of 500", 700, 0, 1, 250},
    {"nine to go with 550 ms: a tenth", 550, 0, 9, 35},
    {"an increment past half of what is usable", 400, 500, 0, 100},
    {"an increment of hours counts as at most a second", 999, INT64_MAX, 0, 274},
    {"a reserve and 40 ms: the increment is capped at 20", ANSWER_RESERVE_MS + 40, 100, 0, 20},
    {"a reserve and 64 ms: a 32nd is 2", ANSWER_RESERVE_MS + 64, 0, 0, 2},
    {"at the reserve nothing is usable", ANSWER_RESERVE_MS, 10, 0, 1},
    {"100 ms: nothing left but the fewest", 100, 0, 0, 1},
    {"no clock at all", 0, 0, 0, 1},
    {"a negative increment adds nothing", 700, -700, 0, 15},
    {"negative moves to go: the rest of the game", 700, 0, -4, 15},
    {"moves to go beyond counting", 900, 0, INT_MAX, 1},
};

TEST(ShortClockMoveTime, ShareIncrementCapAndFloor) {
  for (const ShortClockCase& c : CASES)
    EXPECT_EQ(shortClockMoveTime(c.clockMs, c.incrementMs, c.movesToGo), c.moveMs) << c.what;
}

TEST(ShortClockMoveTime, NeverMoreThanHalfTheClockBeyondTheReserve) {
  for (int64_t clock = ANSWER_RESERVE_MS + 2; clock < SHORT_CLOCK_MS; clock++)
    for (int64_t moves : {0, 1, 2, 40})
      for (int64_t increment : {0, 10, 100, 1000}) {
        const int32_t ms = shortClockMoveTime(clock, increment, moves);
        ASSERT_GE(ms, 1);
        ASSERT_LE(ms, (clock - ANSWER_RESERVE_MS) / 2) << clock << " " << increment << " " << moves;
      }
}

}  // namespace
