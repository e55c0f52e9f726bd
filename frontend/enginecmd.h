// The engine command thread: runs the engine commands that may block (a
// think) while the main thread goes on reading UCI lines.
#pragma once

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
// Stops the engine's search.
void requestStop();
