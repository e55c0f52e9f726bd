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

extern TimeControl timeControl;

// Runs one think on root with 1..50 lines; the host receives the lines through the PV hook.
void iterativeDeepening(Position* root, int multiPv);
