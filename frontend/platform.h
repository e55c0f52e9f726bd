// Linux stand-ins for the platform services the program needs: loading the
// engine library, the processor count and the one-shot timers.
#pragma once

#include "engine_api.h"

// File name of the engine library, looked for beside the running program.
constexpr const char ENGINE_LIBRARY_NAME[] = "vrn13.x64.so";
// Only the lowest CPUs of the affinity mask count as the program's processors.
constexpr int MAX_COUNTED_CPUS = 40;

// Loads the engine library from the directory of the running executable;
// returns none when it cannot be loaded.
void* loadEngineLibrary();
// Resolves "EngineInit" in a loaded library; none when it is missing.
EngineInitFn findEngineInit(void* library);
// Processors of the process affinity mask among CPUs 0..39 (at least 1).
int countProcessors();

// One-shot timers, all served by one thread of our own on the monotonic clock.
// Each slot holds at most one armed timer. The program arms the search's two;
// the spare one is free for other callers (tests hold the timer thread in it).
enum TimerSlot { ALARM_TIMER, EXTENSION_TIMER, SPARE_TIMER, TIMER_SLOT_COUNT };
using TimerCallback = void (*)();

// Arms the slot to call back once, on the timer thread, after ms milliseconds
// (0 or less: at once); a timer armed in the slot is cancelled first. False
// when the timer thread cannot be started.
bool armTimer(int slot, int ms, TimerCallback callback);
// Disarms the slot. While the slot's callback runs, waits until it has
// returned, unless called from the timer thread itself. The callback may arm
// and cancel timers, so a caller must hold no lock that a callback takes.
void cancelTimer(int slot);
bool timerArmed(int slot);
