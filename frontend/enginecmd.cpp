#include "enginecmd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "book.h"
#include "board.h"
#include "engine.h"
#include "legalmove.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "shortclock.h"
#include "tbprobe.h"

namespace {

// A signal with two states; setting a set signal changes nothing, and a wait
// clears it again (one waiter wakes per set).
struct TwoStateSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool isSet;
};

void setSignal(TwoStateSignal& signal) {
  {
    std::lock_guard<std::mutex> lock(signal.mutex);
    signal.isSet = true;
  }
  signal.changed.notify_one();
}

void waitAndClear(TwoStateSignal& signal) {
  std::unique_lock<std::mutex> lock(signal.mutex);
  signal.changed.wait(lock, [&] { return signal.isSet; });
  signal.isSet = false;
}

// Never destroyed: the engine command thread waits on them until the process
// ends, and destroying a condition waited on would block the exit.
TwoStateSignal& commandReady = *new TwoStateSignal{{}, {}, false};
TwoStateSignal& engineFree = *new TwoStateSignal{{}, {}, true};
// Written only by a sender that holds engineFree, read only by the engine
// command thread after commandReady: the two signals order every access.
char commandBuffer[COMMAND_BUFFER_SIZE];
std::atomic<bool> threadRunning{false};

bool onWaitForIdle(const char* line, char** tokens, int count) { return true; }

// Every slot the front end calls (8 is never filled; 9 only for a game
// restarted at a later position).
bool engineOpsComplete() {
  const EngineOps& o = engineOps;
  return o.setOptions && o.getOptions && o.clearHash && o.initialize && o.freeHash && o.setPosition &&
         o.makeMove && o.setTimeControl && o.setMoveNumber && o.clearStop && o.think && o.ponderHit && o.stop &&
         o.alarm;
}

void runEngineCommand(const char* command) {
  char copy[COMMAND_BUFFER_SIZE];
  char* tokens[MAX_COMMAND_TOKENS];
  std::snprintf(copy, sizeof copy, "%s", command);
  int count = splitTokens(copy, tokens, MAX_COMMAND_TOKENS);
  if (count == 0) return;
  const EngineCommand* entry = findCommand(ENGINE_COMMANDS, tokens[0]);
  if (entry == nullptr || !tokenCountFits(*entry, count)) {
    printError("internal error", command);
    return;
  }
  entry->handler(command, tokens, count);
}

[[noreturn]] void engineThreadMain() {
  for (;;) engineCommandStep();
}

}  // namespace

const EngineCommand ENGINE_COMMANDS[] = {
    {"waitforidle", 1, 1, onWaitForIdle},
    {"think", 9, 9, onThinkCommand},
    {nullptr, 0, 0, nullptr},
};

bool startEngine() {
  if (!engineOpsComplete()) return false;
  initEngineFromOptions();
  try {
    std::thread(engineThreadMain).detach();
  } catch (const std::system_error&) {
    return false;
  }
  threadRunning = true;
  return true;
}

bool engineThreadRunning() { return threadRunning; }

bool sendEngineCommand(const char* format, ...) {
  if (!threadRunning) return false;
  char command[COMMAND_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  if (written < 0) command[0] = '\0';
  cutAtNewline(command);
  waitAndClear(engineFree);
  std::memcpy(commandBuffer, command, sizeof command);
  setSignal(commandReady);
  return true;
}

void engineCommandStep() {
  char command[COMMAND_BUFFER_SIZE];
  waitAndClear(commandReady);
  std::memcpy(command, commandBuffer, sizeof command);
  runEngineCommand(command);
  setSignal(engineFree);
}


// ---------------------------------------------------------------------------
// Go, think and stop

Relaxed<int> storedMultiPv{1};

namespace {

// One think's state. thinkMutex guards all of it.
struct ThinkState {
  bool running;    // from go to the bestmove line
  bool waits;      // ponder or infinite, until stop or ponderhit
  int ponderFlag;
  bool bookMove;   // answered from the book: there is no engine search to stop
  bool stopAsked;  // a stop came: the think is ending
  bool answered;   // its bestmove line is out, or on its way
  std::array<Move, MAX_PV> bestLine;
};

constexpr std::array<Move, MAX_PV> noLine() {
  std::array<Move, MAX_PV> line{};
  line.fill(NO_MOVE);
  return line;
}

// Never destroyed, as the hand-over's signals: a held book move waits on them.
std::mutex& thinkMutex = *new std::mutex;
std::condition_variable& thinkChanged = *new std::condition_variable;  // ponderhit or stop came
ThinkState think = {false, false, THINK_NORMAL, false, false, false, noLine()};

// The limits of one go, as the think command carries them.
struct GoLimits {
  int32_t ponderFlag;
  int32_t type;
  int32_t whiteTime;
  int32_t blackTime;
  int32_t movesToGo;
  int32_t whiteIncrement;
  int32_t blackIncrement;
  int32_t contempt;  // the correction of this think's scores
  // The clocks and increments as given, for a clock under a second.
  int64_t whiteMs;
  int64_t blackMs;
  int64_t whiteIncrementMs;
  int64_t blackIncrementMs;
};

int32_t clampToInt(int64_t v, int64_t low) { return int32_t(std::clamp<int64_t>(v, low, INT32_MAX)); }
// Milliseconds to whole seconds, truncated toward zero; never negative.
int32_t wholeSeconds(int64_t ms) { return clampToInt(ms / 1000, 0); }

void goWhiteTime(GoLimits& g, int64_t v) {
  g.whiteTime = wholeSeconds(v);
  g.whiteMs = std::max<int64_t>(v, 0);
}
void goBlackTime(GoLimits& g, int64_t v) {
  g.blackTime = wholeSeconds(v);
  g.blackMs = std::max<int64_t>(v, 0);
}
void goWhiteIncrement(GoLimits& g, int64_t v) {
  g.whiteIncrement = wholeSeconds(v);
  g.whiteIncrementMs = v;
}
void goBlackIncrement(GoLimits& g, int64_t v) {
  g.blackIncrement = wholeSeconds(v);
  g.blackIncrementMs = v;
}
void goMovesToGo(GoLimits& g, int64_t v) { g.movesToGo = clampToInt(v, 0); }
void goDepth(GoLimits& g, int64_t v) {
  g.type = TC_FIXED_DEPTH;
  g.whiteTime = g.blackTime = clampToInt(v, 0);
}
void goMoveTime(GoLimits& g, int64_t v) {
  g.type = TC_MOVE_TIME;
  g.whiteTime = g.blackTime = clampToInt(v, 1);
}
void goInfinite(GoLimits& g, int64_t) {
  g.ponderFlag = THINK_INFINITE;
  g.type = TC_AVERAGE_PER_MOVE;
  g.whiteTime = g.blackTime = INFINITE_SECONDS;
  g.contempt = 0;
}
void goPonder(GoLimits& g, int64_t) { g.ponderFlag = THINK_PONDER; }

// One go keyword: whether it reads a number, what it does (none: unsupported,
// reported with its error text and otherwise ignored).
struct GoKeyword {
  const char* name;
  bool takesNumber;
  void (*apply)(GoLimits& limits, int64_t value);
  const char* unsupported;
};

constexpr GoKeyword GO_KEYWORDS[] = {
    {"wtime", true, goWhiteTime, nullptr},
    {"btime", true, goBlackTime, nullptr},
    {"winc", true, goWhiteIncrement, nullptr},
    {"binc", true, goBlackIncrement, nullptr},
    {"movestogo", true, goMovesToGo, nullptr},
    {"depth", true, goDepth, nullptr},
    {"movetime", true, goMoveTime, nullptr},
    {"infinite", false, goInfinite, nullptr},
    {"ponder", false, goPonder, nullptr},
    {"mate", true, nullptr, "unsupported option mate"},
    {"nodes", true, nullptr, "unsupported option nodes"},
    {"searchmoves", false, nullptr, "unsupported option searchmoves"},
};

const GoKeyword* findGoKeyword(const char* token) {
  for (const GoKeyword& k : GO_KEYWORDS)
    if (std::strcmp(k.name, token) == 0) return &k;
  return nullptr;
}

// Keywords act in the order given; other tokens (the moves after
// searchmoves among them) are ignored.
GoLimits parseGo(const char* line, char** tokens, int count) {
  GoLimits limits = {THINK_NORMAL, TC_REMAINING_TIME, 0, 0, 0, 0, 0, optionNumber("Contempt"), 0, 0, 0, 0};
  for (int i = 1; i < count; i++) {
    const GoKeyword* k = findGoKeyword(tokens[i]);
    if (k == nullptr) continue;
    if (k->takesNumber && i + 1 >= count) {
      printError("missing argument", line);
      continue;
    }
    int64_t value = k->takesNumber ? std::strtoll(tokens[++i], nullptr, 10) : 0;
    if (k->unsupported != nullptr) printError(k->unsupported, line);
    if (k->apply != nullptr) k->apply(limits, value);
  }
  return limits;
}

// A clock of the side to move under a second (none given, or a clock that
// overwrote a move time) would reach the engine as 0 whole seconds, which
// plans no alarm: the think becomes a move time from the milliseconds.
void fitShortClock(GoLimits& g, bool white) {
  if (g.type != TC_REMAINING_TIME && g.type != TC_MOVE_TIME) return;
  if ((white ? g.whiteTime : g.blackTime) != 0) return;
  g.type = TC_MOVE_TIME;
  g.whiteTime = g.blackTime = shortClockMoveTime(white ? g.whiteMs : g.blackMs,
                                                 white ? g.whiteIncrementMs : g.blackIncrementMs, g.movesToGo);
}

// Marked answered before the line goes out: a GUI may send its next go as
// soon as it reads the line, and that go must find the think ending, not busy.
void answerThink(Move best, Move ponder) {
  {
    std::lock_guard<std::mutex> lock(thinkMutex);
    think.answered = true;
  }
  printBestMove(best, ponder);
}

// The bestmove of a book move found during go ponder waits for ponderhit or stop.
void holdWhilePonderWaits() {
  std::unique_lock<std::mutex> lock(thinkMutex);
  thinkChanged.wait(lock, [] { return !think.waits; });
}

bool answerFromBook(int ponderFlag) {
  if (!optionFlag("OwnBook") || ponderFlag == THINK_INFINITE) return false;
  Move move = bookProbe(&gamePosition, optionNumber("Book_selectivity"));
  if (move == NO_MOVE) return false;
  {
    std::lock_guard<std::mutex> lock(thinkMutex);
    think.bookMove = true;
  }
  engineNodes = 0;
  std::array<Move, MAX_PV> line = noLine();
  line[0] = move;
  reportBookLine(line.data());
  if (ponderFlag == THINK_PONDER) holdWhilePonderWaits();
  answerThink(move, NO_MOVE);
  return true;
}

void searchWithEngine(int ponderFlag) {
  engineOps.think(storedMultiPv, ponderFlag);
  // The lines since the last block, so that the bestmove is line 1 of the last block shown.
  printPendingLines();
  Move best, ponder;
  {
    std::lock_guard<std::mutex> lock(thinkMutex);
    best = think.bestLine[0];
    ponder = think.bestLine[1];
  }
  answerThink(best, ponder);
}

// After the bestmove line. The engine cancels its timers at the end of its
// search; a ponderhit during a book move may have armed them all the same.
void endThink() {
  {
    std::lock_guard<std::mutex> lock(thinkMutex);
    think.waits = false;
  }
  cancelTimer(ALARM_TIMER);
  cancelTimer(EXTENSION_TIMER);
  // Only now: a go waits for a running think, so the timers of the next one
  // are armed after these cancels, never before.
  std::lock_guard<std::mutex> lock(thinkMutex);
  think.running = false;
}

int tokenNumber(const char* token) { return clampToInt(std::strtoll(token, nullptr, 10), INT32_MIN); }

}  // namespace

bool onGo(const char* line, char** tokens, int count) {
  ensureEngineStarted(line);
  // A think that no stop has ended may run for as long as its limits allow:
  // waiting for it here would leave stop and quit unread.
  if (thinkBusy()) {
    printError("search in progress", line);
    return true;
  }
  GoLimits g = parseGo(line, tokens, count);
  // The mirror's game is the one the think will search: only this thread sets it.
  fitShortClock(g, gamePosition.side > 0);
  if (!engineThreadRunning()) return true;
  // A stopped or answered think is ending; it still reads the best line, the
  // stop state and the contempt.
  if (thinkRunning()) sendEngineCommand("waitforidle");
  engineOptions.contempt = g.contempt;
  prepareGo(g.ponderFlag);
  sendEngineCommand("think %d %d %d %d %d %d %d %d", g.ponderFlag, g.type, g.whiteTime, g.blackTime, g.movesToGo,
                    g.whiteIncrement, g.blackIncrement, 0);
  return true;
}

void prepareGo(int ponderFlag) {
  {
    std::lock_guard<std::mutex> lock(thinkMutex);
    think.running = true;
    think.waits = ponderFlag != THINK_NORMAL;
    think.ponderFlag = ponderFlag;
    think.bookMove = false;
    think.stopAsked = false;
    think.answered = false;
    think.bestLine[0] = think.bestLine[1] = NO_MOVE;
  }
  // The root as the think will see it: the mirror's game is set only on this thread.
  beginSearchOutput(countLegalMoves(&gamePosition));
  engineOps.clearStop();
}

bool onThinkCommand(const char* line, char** tokens, int count) {
  FRONT_ASSERT(tokenCountFits(*findCommand(ENGINE_COMMANDS, "think"), count));
  int v[8];
  for (int i = 0; i < 8; i++) v[i] = tokenNumber(tokens[i + 1]);
  int side = gamePosition.side;
  rootSide = side;
  bool white = side > 0;
  startThinking(v[0], v[1], white ? v[2] : v[3], v[4], white ? v[5] : v[6], v[7]);
  return true;
}

void startThinking(int ponderFlag, int type, int ownTime, int movesToGo, int ownIncrement, int lastValue) {
  engineOps.setTimeControl(type, ownTime, movesToGo, ownIncrement, lastValue);
  tbHits = 0;
  // Before the book: it decides whether a book move shows its line.
  storedMultiPv = std::clamp(optionNumber("MultiPV"), 1, MAX_MULTIPV);
  if (!answerFromBook(ponderFlag)) searchWithEngine(ponderFlag);
  endThink();
}

void requestStop() {
  std::lock_guard<std::mutex> lock(thinkMutex);
  if (!think.running) return;
  think.waits = false;
  think.stopAsked = true;
  thinkChanged.notify_all();
  // Whatever the search has found: before its first line the engine answers
  // a move of its own.
  if (!think.bookMove) engineOps.stop();
}

void ponderHit() {
  std::lock_guard<std::mutex> lock(thinkMutex);
  if (!think.running || !think.waits || think.ponderFlag != THINK_PONDER) return;
  think.waits = false;
  thinkChanged.notify_all();
  // Under the lock, so that the think cannot end in between and leave the
  // alarm that the engine's ponder hit arms behind; the alarm's own
  // callbacks never take this lock.
  if (!think.bookMove) engineOps.ponderHit();
}

bool thinkRunning() {
  std::lock_guard<std::mutex> lock(thinkMutex);
  return think.running;
}

bool thinkWaits() {
  std::lock_guard<std::mutex> lock(thinkMutex);
  return think.waits;
}

bool thinkBusy() {
  std::lock_guard<std::mutex> lock(thinkMutex);
  return think.running && !think.answered && !think.stopAsked;
}

void noteBestLine(const Move* pv) {
  std::lock_guard<std::mutex> lock(thinkMutex);
  think.bestLine = noLine();
  for (int i = 0; i < MAX_PV && moveFrom(pv[i]) != NO_SQUARE; i++) think.bestLine[i] = pv[i];
}

Move bestLineMove(int index) {
  std::lock_guard<std::mutex> lock(thinkMutex);
  return think.bestLine[index];
}
