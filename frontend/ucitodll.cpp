#include "ucitodll.h"

#include <unistd.h>

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "enginecmd.h"
#include "engine.h"
#include "mirror.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "tbprobe.h"

const UciCommand UCI_COMMANDS[] = {
    {"uci", 1, 1, onUci},
    {"debug", 1, 2, nullptr},
    {"isready", 1, 1, onIsReady},
    {"setoption", 3, -1, onSetOption},
    {"ucinewgame", 1, 1, onUciNewGame},
    {"position", 2, -1, onPosition},
    {"quit", 1, 1, onQuit},
    {"go", 1, -1, onGo},
    {"stop", 1, 1, onStop},
    {"ponderhit", 1, 1, onPonderHit},
    {nullptr, 0, 0, nullptr},
};

HostCallbacks frontCallbacks;
EngineOps engineOps;
bool engineStarted = false;

char threadsDefaultText[16];
char threadsLimitsText[32];

namespace {

constexpr char BANNER[] = "Varnel 13 by the Varnel developers";

// A CRLF line keeps its carriage return after the newline is cut; GUIs that
// send CRLF expect it gone, as text-mode input removes it.
void dropCarriageReturn(std::string* line) {
  if (!line->empty() && line->back() == '\r') line->pop_back();
}

// The line's first token, for the error line of a line refused whole.
std::string firstToken(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return line.substr(start, line.find(' ', start) - start);
}

bool countFitsEntry(const char* name, int count) {
  const UciCommand* entry = findCommand(UCI_COMMANDS, name);
  return entry != nullptr && tokenCountFits(*entry, count);
}

// The loop has already checked the count; a handler re-checks it as an
// invariant, and a failure names the handler's own line.
#define assertCount(name, count) FRONT_ASSERT(countFitsEntry(name, count))

}  // namespace

int startUp() {
  engineStarted = false;
  int processors = countProcessors();
  std::snprintf(threadsDefaultText, sizeof threadsDefaultText, "%d", processors);
  std::snprintf(threadsLimitsText, sizeof threadsLimitsText, "min 1 max %d", processors);
  setOptionDefaults();
  void* library = loadEngineLibrary();
  if (library == nullptr) {
    printError("Cannot find engine module", "");
    return -1;
  }
  EngineInitFn engineInit = findEngineInit(library);
  if (engineInit == nullptr) {
    printError("Engine entry point not found", "");
    return -1;
  }
  // The engine copies the record: every word must be in place before.
  frontCallbacks.alarmRequest = onTimerRequest;
  frontCallbacks.pvReport = onPvInfo;
  frontCallbacks.currentMoveReport = onCurrentMove;
  frontCallbacks.nodeCountReport = onNodeCount;
  frontCallbacks.tablebaseProbe = onTablebaseProbe;
  engineInit(&frontCallbacks, &engineOps);
  std::printf("%s\n", BANNER);
  pollHook = printNodesInfo;
  clockStart(&infoClock);
  return 0;
}

bool dispatchLine(const UciCommand* table, const char* line) {
  std::string copy = line;
  std::vector<char*> tokenArray(size_t(tokenCapacity(copy.size())));
  char** tokens = tokenArray.data();
  int count = splitTokens(copy.data(), tokens, int(tokenArray.size()));
  if (count == 0) return true;
  const UciCommand* entry = findCommand(table, tokens[0]);
  if (entry == nullptr) {
    printError("Unknown command", tokens[0]);
    return true;
  }
  if (entry->handler == nullptr) return true;
  if (count < entry->fewest) {
    printError("too few parameters", line);
    return true;
  }
  if (!tokenCountFits(*entry, count)) {
    printError("too many parameters", line);
    return true;
  }
  return entry->handler(line, tokens, count);
}

LineRead readLine(std::FILE* in, std::string* line) {
  line->clear();
  bool tooLong = false;
  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (line->size() < MAX_LINE_LENGTH)
      line->push_back(char(c));
    else
      tooLong = true;
  }
  if (tooLong) return LineRead::tooLong;
  return c == EOF && line->empty() ? LineRead::end : LineRead::line;
}

void uciLoop() {
  std::string line;
  for (;;) {
    LineRead read = readLine(stdin, &line);
    if (read == LineRead::end) return;
    // Nothing of a refused line runs: a tail taken as a command could do anything.
    if (read == LineRead::tooLong) {
      printError("line too long", firstToken(line).c_str());
      continue;
    }
    dropCarriageReturn(&line);
    if (!dispatchLine(UCI_COMMANDS, line.c_str())) return;
  }
}

void endProcess(int status) {
  std::fflush(stdout);
  _exit(status);
}

int splitTokens(char* text, char** tokens, int capacity) {
  int count = 0;
  char* p = text;
  for (;;) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    assert(count < capacity);  // callers size the array for their buffer
    if (count == capacity) break;
    tokens[count++] = p;
    while (*p != ' ' && *p != '\0') p++;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  return count;
}

// Every token but the last needs a character and a separating space.
int tokenCapacity(size_t length) { return int(length / 2 + 1); }

void cutAtNewline(char* text) {
  char* newline = std::strchr(text, '\n');
  if (newline != nullptr) *newline = '\0';
}

bool tokenCountFits(const UciCommand& entry, int count) {
  return count >= entry.fewest && (entry.most < 0 || count <= entry.most);
}

const UciCommand* findCommand(const UciCommand* table, const char* name) {
  for (const UciCommand* entry = table; entry->name != nullptr; entry++)
    if (std::strcmp(entry->name, name) == 0) return entry;
  return nullptr;
}

void ensureEngineStarted(const char* line) {
  if (engineStarted) return;
  if (!startEngine()) printError("Engine initialization failed", line);
  engineStarted = true;
}

bool onUci(const char* line, char** tokens, int count) {
  assertCount("uci", count);
  printLine("id name Varnel 13");
  printLine("id author the Varnel developers");
  listOptions();
  printLine("uciok");
  return true;
}

bool onIsReady(const char* line, char** tokens, int count) {
  assertCount("isready", count);
  ensureEngineStarted(line);
  // During a search readyok comes at once and the search goes on. A think
  // that a stop has ended, or whose bestmove is on its way, is waited for:
  // its bestmove then comes before the readyok, never after it.
  if (!thinkBusy()) sendEngineCommand("waitforidle");
  printLine("readyok");
  return true;
}

bool onUciNewGame(const char* line, char** tokens, int count) {
  assertCount("ucinewgame", count);
  ensureEngineStarted(line);
  requestStop();
  sendEngineCommand("waitforidle");
  if (engineThreadRunning()) engineOps.clearHash();
  return true;
}

bool onQuit(const char* line, char** tokens, int count) {
  assertCount("quit", count);
  return false;
}

bool onStop(const char* line, char** tokens, int count) {
  assertCount("stop", count);
  ensureEngineStarted(line);
  requestStop();
  return true;
}

bool onPonderHit(const char* line, char** tokens, int count) {
  assertCount("ponderhit", count);
  ponderHit();
  return true;
}

namespace {

// Never destroyed: a search thread may still print as the process ends.
std::recursive_mutex& printMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

}  // namespace

LineBlock::LineBlock() { printMutex().lock(); }
LineBlock::~LineBlock() { printMutex().unlock(); }

void printLine(const char* format, ...) {
  char text[PRINT_BUFFER_SIZE + 1];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(text, PRINT_BUFFER_SIZE, format, args);
  va_end(args);
  // Longer lines are cut: the buffer is never overrun.
  size_t length = written < 0 ? 0 : written < PRINT_BUFFER_SIZE ? size_t(written) : size_t(PRINT_BUFFER_SIZE - 1);
  text[length] = '\n';
  LineBlock hold;
  std::fwrite(text, 1, length + 1, stdout);
  std::fflush(stdout);
}

void printError(const char* what, const char* detail) {
  printLine("info string Error (%s): %s", what, detail);
}

void assertFailed(const char* unit, int line) {
  printLine("info string Assert Failed: %s+%d\n", unit, line);
  endProcess(1);
}
