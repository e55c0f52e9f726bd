// Time allocation: the planned, alarm and latest thinking times of a think
// from the time control. Worked in 64 bits: clock times of many hours would
// overflow the products in 32.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine.h"
#include "think.h"

TimeControl timeControl;

namespace {

struct Times {
  int64_t target = 0;
  int64_t extended = 0;
  int64_t latest = 0;
};

// Shared by the period and remaining-time controls: rem milliseconds for n moves (0: the rest).
Times forMoves(int64_t rem, int64_t n) {
  Times t;
  if (n > 0) {
    t.target = rem / (n + 1);
    t.extended = (n + 2) * rem / (5 * n);
  } else {
    t.target = rem / 32;
    t.extended = rem / 6;
  }
  t.latest = 2 * rem / 5;
  return t;
}

Times forSuddenDeath(const TimeControl& tc, int64_t move, int64_t used) {
  Times t;
  const int64_t inc = tc.type == suddenDeathIncrement ? int64_t(tc.value2) * 1000 : 0;
  const int64_t usedNet = used - move * inc;
  const int64_t rem = int64_t(tc.value1) * 1000 - usedNet;
  const int64_t r2 = rem - 2000;
  if (move > 30)
    t.target = r2 / 32;
  else
    t.target = std::min(r2 / 20, (int64_t(tc.value1) * 1000 / 2 - usedNet) / (32 - move));
  t.target += inc;
  t.extended = r2 / 6 + (inc > 0 ? 4 * inc : 0);
  t.latest = (2 * rem - 4000) / 5;
  t.extended = std::min(t.extended, t.latest);
  return t;
}

// The seconds and the moves left of the period that move lies in.
Times forPeriods(const TimeControl& tc, int64_t move, int64_t used) {
  int64_t seconds, n;
  if (tc.value2 == 0) {
    seconds = tc.value1;
    n = 0;
  } else if (move <= tc.value2) {
    seconds = tc.value1;
    n = tc.value2 - move + 1;
  } else if (tc.value4 <= 0) {
    seconds = int64_t(tc.value1) + tc.value3;
    n = 0;
  } else {
    const int64_t k = (move - tc.value2 + tc.value4 - 1) / tc.value4;
    seconds = tc.value1 + k * tc.value3;
    n = tc.value4 - (move - tc.value2 - 1) % tc.value4;
  }
  return forMoves(seconds * 1000 - used, n);
}

int clampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

void allocateTime(int usedMs) {
  const TimeControl tc = timeControl;
  const int64_t move = gameMoveNumber;
  Times t;
  switch (tc.type) {
    case averagePerMove:
      t.target = int64_t(tc.value1) * 1000;
      t.extended = t.latest = int64_t(tc.value1) * 8000;
      break;
    case moveTime:
      t.extended = t.latest = tc.value1;
      t.target = (3 * int64_t(tc.value1) / 4000) * 1000;
      break;
    case suddenDeath:
    case suddenDeathIncrement: t = forSuddenDeath(tc, move, usedMs); break;
    case periods: t = forPeriods(tc, move, usedMs); break;
    case remainingTime: t = forMoves(int64_t(tc.value1) * 1000, tc.value2); break;
    default: break;  // a fixed depth, or a type we do not know: no clock
  }
  extendedTime = clampToInt(t.extended);
  maxTime = clampToInt(std::max(t.latest, t.extended));
  targetTime = clampToInt(std::max<int64_t>(std::min(t.extended, t.target), 1));
}

int randomOffsetFor(int moveNumber, int r) {
  if (moveNumber <= 16) return (r * 5) / 32768 - 2;
  return (r * 3) / 32768 - 1;
}
