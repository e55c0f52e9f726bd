// The game as set up: record, FEN, game moves, game keys and clocks.
#pragma once

#include <cstdint>

#include "board.h"

struct GameRecord {
  int32_t side;  // placeholder until the game record is built
};

extern GameRecord gameRecord;
extern uint64_t gameKeys[126];
extern int gameKeyCount;

int parseFen(const char* fen);
int setupPosition(Position* pos, GameRecord* game);
int playMove(Move move);

// A stop-watch on the millisecond wall clock.
struct Clock {
  uint8_t running;
  int32_t startMs;
  int32_t accumulatedMs;
};

extern Clock searchClock;  // started at each think
int clockElapsed(const Clock* clock);
