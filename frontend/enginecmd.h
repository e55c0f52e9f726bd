// The engine command thread, which runs the engine commands that may block (a
// think) while the main thread goes on reading UCI lines; go, think and stop.
#pragma once

#include "relaxed.h"
#include "ucitodll.h"

constexpr int COMMAND_BUFFER_SIZE = 2048;  // one command line of at most 2047 characters
constexpr int MAX_COMMAND_TOKENS = COMMAND_BUFFER_SIZE / 2;

// Laid out as the UCI table, with its own commands.
using EngineCommand = UciCommand;
extern const EngineCommand ENGINE_COMMANDS[];

// Initialises the engine and creates the engine command thread, which never
// ends; false when the engine cannot be initialised or the thread created.
bool startEngine();
// True once startEngine has succeeded (the engine is initialised).
bool engineThreadRunning();
// Formats one command, cut at its first newline, and hands it over; waits
// only while the previous command still runs. Without an engine command
// thread the command is dropped and false returned.
bool sendEngineCommand(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One step of the engine command thread: take a command, run it, free the slot.
void engineCommandStep();
// The think command's ponder flag.
constexpr int THINK_NORMAL = 0;
constexpr int THINK_PONDER = 1;
constexpr int THINK_INFINITE = 2;
// Time-control types the front end passes to the engine.
constexpr int TC_FIXED_DEPTH = 0;
constexpr int TC_AVERAGE_PER_MOVE = 1;
constexpr int TC_MOVE_TIME = 4;
constexpr int TC_REMAINING_TIME = 6;
constexpr int INFINITE_SECONDS = 60;

// The line count of the current think, 1 to MAX_MULTIPV; read by the PV report.
extern Relaxed<int> storedMultiPv;

bool onGo(const char* line, char** tokens, int count);
bool onThinkCommand(const char* line, char** tokens, int count);
// Clears the best line, the last think's output and the engine's stop state,
// and marks a think of the ponder flag as running.
void prepareGo(int ponderFlag);
// One think on the engine command thread: the book first, else the engine's
// search; ends with the bestmove line.
void startThinking(int ponderFlag, int type, int ownTime, int movesToGo, int ownIncrement, int lastValue);

// Stops the running think at once, whatever it has found. Nothing without a think.
void requestStop();
// The ponderhit command: acts only while a ponder think waits.
void ponderHit();
// A think runs from its go to its bestmove line.
bool thinkRunning();
// A ponder or infinite think waits for stop or ponderhit.
bool thinkWaits();
// A think runs that no stop has ended and whose bestmove line is not out:
// it may go on for as long as its limits allow.
bool thinkBusy();
// The PV report's side: a new best line (line 0).
void noteBestLine(const Move* pv);
Move bestLineMove(int index);
