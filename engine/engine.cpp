/*
 * Defines the engine-wide flags, times, hooks and option block that engine.h declares, with their
 * starting values: rootSide, searchGeneration, gameMoveNumber and tempo start at 1, futilityMargin
 * at -9, and currentOptions begins as a copy of DEFAULT_OPTIONS.
 */
#include "engine.h"

Relaxed<int> stopSearch;
Relaxed<int> timeUp;
Relaxed<int> mayStop;
Relaxed<int> thinkMode;
Relaxed<int> rootSide{1};
Relaxed<int> rootDepth;
Relaxed<int> searchGeneration{1};
Relaxed<int> gameMoveNumber{1};
Relaxed<int> tempo{1};
Relaxed<int> randomOffset;
Relaxed<int> futilityMargin{-9};
Relaxed<int> tablebasePieceLimit;
Relaxed<int> alarmExtension;
Relaxed<int> targetTime;
Relaxed<int> extendedTime;
Relaxed<int> maxTime;
std::mutex thinkTimesMutex;
bool thinkTimesCurrent = true;
Relaxed<int> lastRootScore;
Relaxed<int> pvIndex;

// In EngineOptions field order: rootAlphaFloor is -9999, every weight is 100 percent, and maxDepth
// is 60.
const EngineOptions DEFAULT_OPTIONS = {0,   0,   1,   0,   0,   -9999, 0,   4,   1,   1,   1,   1,   1,
                                       100, 100, 100, 100, 100, 100,   100, 100, 100, 100, 100, 100, 60};
EngineOptions currentOptions = DEFAULT_OPTIONS;

Relaxed<PvHook> pvHook;
Relaxed<CurrentMoveHook> currentMoveHook;
Relaxed<AlarmHook> alarmHook;
Relaxed<ProbeHook> probeHook;
Relaxed<PollHook> pollHook;
