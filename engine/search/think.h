// Iterative deepening and time allocation (engine library only).
#pragma once

#include <cstdint>

#include "board.h"

// The time control set through EngineOps slot 7 for the next think.
struct TimeControl {
  int32_t type;
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
};

enum TimeControlType : int32_t {
  fixedDepth = 0,
  averagePerMove = 1,
  suddenDeath = 2,
  suddenDeathIncrement = 3,
  moveTime = 4,
  periods = 5,
  remainingTime = 6,
};

constexpr int MAX_MULTIPV = 50;

extern TimeControl timeControl;

// Runs one think on root with 1..50 lines; the host receives the lines through the PV hook.
void iterativeDeepening(Position* root, int multiPv);
// targetTime, extendedTime and maxTime from the time control, the game's move
// number and the milliseconds the side to move has used.
void allocateTime(int usedMs);
// The opening randomisation offset for one draw r (0..32767) at a move number.
int randomOffsetFor(int moveNumber, int r);
