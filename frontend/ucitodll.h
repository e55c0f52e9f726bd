// The program's start-up, the UCI command loop and the one road to standard
// output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine_api.h"

// A line read is taken whole up to this many characters; a longer one is
// refused whole (a position command of a long game stays far below it).
constexpr size_t MAX_LINE_LENGTH = size_t(1) << 20;
constexpr int PRINT_BUFFER_SIZE = 2048;  // a printed line holds at most 2047 characters

// A handler gets the whole line, its tokens and their count; false ends the loop.
using CommandHandler = bool (*)(const char* line, char** tokens, int count);

// One dispatch entry; the token counts include the command word, most -1 = any.
// A table ends with an entry whose name is null.
struct UciCommand {
  const char* name;
  int32_t fewest;
  int32_t most;
  CommandHandler handler;  // none: accepted and ignored
};

extern const UciCommand UCI_COMMANDS[];

// The front end's own record (the engine core keeps its copy as hostCallbacks).
extern HostCallbacks frontCallbacks;
extern EngineOps engineOps;
extern bool engineStarted;  // main thread only

// The Threads option's default and limits, written at start-up.
extern char threadsDefaultText[16];
extern char threadsLimitsText[32];

// Binds the engine library; 0, or -1 when it cannot be bound.
int startUp();
// Splits one line and runs its entry of the table; false ends the loop.
bool dispatchLine(const UciCommand* table, const char* line);

enum class LineRead { line, tooLong, end };
// Reads one line without its newline. A line past MAX_LINE_LENGTH keeps its
// first MAX_LINE_LENGTH characters and the rest is read and dropped. end:
// the input ended (or failed) before any character.
LineRead readLine(std::FILE* in, std::string* line);
// Reads and runs commands until quit or the end of standard input.
void uciLoop();
// Flushes standard output and ends the process at once: engine threads may
// still run, so static destructors must not.
[[noreturn]] void endProcess(int status);

// Cuts text in place at spaces; returns the count (at most capacity).
int splitTokens(char* text, char** tokens, int capacity);
// Room for every token of a text of that length.
int tokenCapacity(size_t length);
void cutAtNewline(char* text);
// First entry of a null-terminated table with that exact name, or none.
const UciCommand* findCommand(const UciCommand* table, const char* name);
bool tokenCountFits(const UciCommand& entry, int count);

bool onUci(const char* line, char** tokens, int count);
bool onIsReady(const char* line, char** tokens, int count);
bool onUciNewGame(const char* line, char** tokens, int count);
bool onQuit(const char* line, char** tokens, int count);
bool onStop(const char* line, char** tokens, int count);
bool onPonderHit(const char* line, char** tokens, int count);

// Starts the engine command thread once, for the commands that need it.
void ensureEngineStarted(const char* line);

// Formats one line (cut at 2047 characters) and writes it whole with its
// newline, then flushes; safe from any thread.
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Held while a thread prints lines that belong together (a MultiPV block):
// no other thread's line falls among them. printLine may be called within;
// no other lock may be taken, since any thread may wait here.
class LineBlock {
 public:
  LineBlock();
  ~LineBlock();
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;
};
void printError(const char* what, const char* detail);
[[noreturn]] void assertFailed(const char* unit, int line);

// An internal invariant of the front end; a failure ends the process.
#define FRONT_ASSERT(condition) ((condition) ? (void)0 : assertFailed(__FILE__, __LINE__))
