#include "shortclock.h"

#include <algorithm>

int32_t shortClockMoveTime(int64_t clockMs, int64_t incrementMs, int64_t movesToGo) {
  const int64_t usable = std::max<int64_t>(0, clockMs - ANSWER_RESERVE_MS);
  // As the engine shares a clock: evenly over the moves to go, else a 32nd.
  int64_t ms = movesToGo > 0 ? usable / (movesToGo + 1) : usable / MOVES_LEFT_UNKNOWN;
  // A quarter of the increment: the rest pays for each answer's own delays,
  // which on a busy machine come near the whole increment, and keeps the
  // clock up where a stall cannot use it up.
  ms += std::clamp<int64_t>(incrementMs, 0, SHORT_CLOCK_MS) / 4;
  ms = std::min(ms, usable / 2);
  return int32_t(std::max<int64_t>(ms, 1));
}
