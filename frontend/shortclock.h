// A clock under a second. The engine plans a clock in whole seconds, so it
// would see 0 and plan no alarm at all; the go handler gives such a think a
// move time from the clock's milliseconds instead.
#pragma once

#include <cstdint>

constexpr int64_t SHORT_CLOCK_MS = 1000;   // below this the whole seconds are 0
// Kept back for the answer's own way: the think's set-up, the stop reaching
// the search, the bestmove line and the GUI's reading of it. On a busy
// machine that way stalls now and then for a good part of a second.
constexpr int64_t ANSWER_RESERVE_MS = 200;
constexpr int64_t MOVES_LEFT_UNKNOWN = 32;  // the engine's share of a clock without moves to go

// Milliseconds to think (at least 1) with clockMs on the clock, incrementMs
// coming back after the move and movesToGo moves to the next control (0 or
// less: the rest of the game).
int32_t shortClockMoveTime(int64_t clockMs, int64_t incrementMs, int64_t movesToGo);
