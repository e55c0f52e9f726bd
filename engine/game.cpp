#include "game.h"

GameRecord gameRecord;
uint64_t gameKeys[126];
int gameKeyCount;

int parseFen(const char* fen) { return -1; }
int setupPosition(Position* pos, GameRecord* game) { return -1; }
int playMove(Move move) { return 0; }

Clock searchClock;
int clockElapsed(const Clock* clock) { return clock->accumulatedMs; }
