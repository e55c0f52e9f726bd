// The move time of a clock under a second, hand-worked from its three rules:
// a share of the clock less the answer's reserve, half the increment, at most
// half of what the reserve leaves; never below 1 ms.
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
    {"900 ms: a 32nd of 850", 900, 0, 0, 26},
    {"999 ms", 999, 0, 0, 29},
    {"300 ms and 10 ms back: 7 and 5", 300, 10, 0, 12},
    {"one move to go with 700 ms: half of 650", 700, 0, 1, 325},
    {"nine to go with 550 ms: a tenth", 550, 0, 9, 50},
    {"an increment past half of what is usable", 200, 500, 0, 75},
    {"an increment of hours counts as at most a second", 999, INT64_MAX, 0, 474},
    {"at the reserve nothing is usable", ANSWER_RESERVE_MS, 10, 0, 1},
    {"a reserve and 2 ms: 1 ms of increment fits", ANSWER_RESERVE_MS + 2, 2, 0, 1},
    {"a reserve and 20 ms: the increment is capped at 10", ANSWER_RESERVE_MS + 20, 40, 0, 10},
    {"50 ms: nothing left but the fewest", 50, 0, 0, 1},
    {"no clock at all", 0, 0, 0, 1},
    {"a negative increment adds nothing", 500, -700, 0, 14},
    {"negative moves to go: the rest of the game", 500, 0, -4, 14},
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
