// The engine's side of the host callbacks: the copy of the host's record and
// the wrappers that turn the engine's records into plain arguments.
#pragma once

#include "board.h"
#include "engine_api.h"

// Filled once by EngineInit before any other call; read by every thread after.
extern HostCallbacks hostCallbacks;

// Binds pvHook, currentMoveHook, alarmHook and probeHook to the wrappers below.
void bindHostHooks();

// Arms the host's alarm for alarmMs and keeps latestMs - alarmMs as the one extension; (0, 0) cancels.
void setAlarm(int alarmMs, int latestMs);
// Sends the node count, then the line unless it is empty.
void reportPv(int depth, int score, const Move* pv, int failHigh);
// Without a child only marks the depth reached.
void reportCurrentMove(int depth, Position* child, int searchedAgain);
// Returns 1 with the host's signed count in *answer, or 0 when no table answers.
int probeTablebase(Board* board, int side, int epSquare, int* answer);

