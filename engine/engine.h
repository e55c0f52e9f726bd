// Engine-wide values and hooks shared by several units and threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine_api.h"
#include "relaxed.h"

struct Board;
struct Position;

// Stop, time and mode flags (milliseconds where a time is meant).
extern Relaxed<int> stopSearch;
extern Relaxed<int> timeUp;
extern Relaxed<int> mayStop;
extern Relaxed<int> thinkMode;  // 0 idle, 1 searching, 2 waiting (ponder or infinite)
extern Relaxed<int> rootSide;
extern Relaxed<int> rootDepth;
extern Relaxed<int> searchGeneration;
extern Relaxed<int> gameMoveNumber;
extern Relaxed<int> tempo;
extern Relaxed<int> randomOffset;
extern Relaxed<int> futilityMargin;
extern Relaxed<int> tablebasePieceLimit;
extern Relaxed<int> alarmExtension;
extern Relaxed<int> targetTime;
extern Relaxed<int> extendedTime;
extern Relaxed<int> maxTime;
// Held while a think allocates its times and arms its alarm, and by the ponder
// hit, which arms the alarm only with the times of the think in progress. The
// host's alarm request runs under it: the host must not call the ponder hit
// from there.
extern std::mutex thinkTimesMutex;
extern bool thinkTimesCurrent;  // under thinkTimesMutex: cleared as a think begins, set once it has its times
extern Relaxed<int> lastRootScore;
extern Relaxed<int> pvIndex;

// The options in force and the fixed defaults.
extern EngineOptions currentOptions;
extern const EngineOptions DEFAULT_OPTIONS;

// Hooks through which the searches reach the host; none means no call.
using PvHook = void (*)(int depth, int score, const Move* pv, int failHigh);
using CurrentMoveHook = void (*)(int depth, Position* child, int searchedAgain);
using AlarmHook = void (*)(int alarmMs, int latestMs);
using ProbeHook = int (*)(Board* board, int side, int epSquare, int* answer);
using PollHook = void (*)();

extern Relaxed<PvHook> pvHook;
extern Relaxed<CurrentMoveHook> currentMoveHook;
extern Relaxed<AlarmHook> alarmHook;
extern Relaxed<ProbeHook> probeHook;
extern Relaxed<PollHook> pollHook;

// Draws the keys, allocates the transposition table, builds the attack tables
// and the main board; returns the bytes of table obtained.
uint32_t initEngine(uint32_t hashBytes);
