#include "fresh_front_end.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "board.h"
#include "book.h"
#include "engine.h"
#include "enginecmd.h"
#include "game.h"
#include "lastgame.h"
#include "options.h"
#include "output.h"
#include "tbprobe.h"
#include "timer_hold.h"
#include "ucitodll.h"
#include "wait_limit.h"

namespace {

// The values the process started with, taken before the first test runs:
// whatever a start-up initialiser gave them, a test finds them again.
struct StartState {
  bool taken = false;
  char threadsDefault[sizeof threadsDefaultText];
  char threadsLimits[sizeof threadsLimitsText];
  EngineOptions engineOptions;
  EngineOptions currentOptions;
  EngineOps engineOps;
  bool engineStarted;
  int32_t hashSizeKB;
  int32_t tablebaseMen;
  int32_t tbHits;
  int storedMultiPv;
  int64_t engineNodes;
  int rootSide;
  Position gamePosition;
  GameRecord gameRecord;
  int gameWinner;
  int gameMoveNumber;
  int gameKeyCount;
  LastGame lastGame;
};

StartState& startState() {
  static StartState* state = new StartState;
  return *state;
}

void takeStartState() {
  StartState& s = startState();
  if (s.taken) return;
  std::memcpy(s.threadsDefault, threadsDefaultText, sizeof s.threadsDefault);
  std::memcpy(s.threadsLimits, threadsLimitsText, sizeof s.threadsLimits);
  s.engineOptions = engineOptions;
  s.currentOptions = currentOptions;
  s.engineOps = engineOps;
  s.engineStarted = engineStarted;
  s.hashSizeKB = hashSizeKB;
  s.tablebaseMen = tablebaseMen;
  s.tbHits = tbHits;
  s.storedMultiPv = storedMultiPv;
  s.engineNodes = engineNodes;
  s.rootSide = rootSide;
  s.gamePosition = gamePosition;
  s.gameRecord = gameRecord;
  s.gameWinner = gameWinner;
  s.gameMoveNumber = gameMoveNumber;
  s.gameKeyCount = gameKeyCount;
  s.lastGame = lastGame;
  s.taken = true;
}

class StartStateRecorder : public testing::Environment {
 public:
  void SetUp() override { takeStartState(); }
};

testing::Environment* const startStateRecorder = testing::AddGlobalTestEnvironment(new StartStateRecorder);

// Set once a think or an idle wait never ended: nothing can be put back after
// that, and every later guard says so at once instead of waiting again.
std::atomic<bool> thinkNeverEnded{false};
std::atomic<bool> idleWaitBlocked{false};

void resetGameClock(Clock* clock) {
  resetClock(clock);
  clock->startMs = 0;
}

void putBackOptions(const StartState& s) {
  std::memcpy(threadsDefaultText, s.threadsDefault, sizeof s.threadsDefault);
  std::memcpy(threadsLimitsText, s.threadsLimits, sizeof s.threadsLimits);
  setOptionDefaults();
  engineOptions = s.engineOptions;
  currentOptions = s.currentOptions;
  hashSizeKB = s.hashSizeKB;
  tablebaseMen = s.tablebaseMen;
  tbHits = s.tbHits;
  if (openingBook.file != nullptr) std::fclose(openingBook.file);
  openingBook = {nullptr, 0};
  bookSeedDraw(0);
}

void putBackMirror(const StartState& s) {
  gamePosition = s.gamePosition;
  gameRecord = s.gameRecord;
  gameWinner = s.gameWinner;
  gameMoveNumber = s.gameMoveNumber;
  gameKeyCount = s.gameKeyCount;
  resetGameClock(&whiteClock);
  resetGameClock(&blackClock);
  resetGameClock(&searchClock);
  lastGame = s.lastGame;
}

void putBackSearchOutput(const StartState& s) {
  storedMultiPv = s.storedMultiPv;
  rootSide = s.rootSide;
  beginSearchOutput(0);
  engineNodes = s.engineNodes;
  resetGameClock(&infoClock);
  std::array<Move, MAX_PV> noLine;
  noLine.fill(NO_MOVE);
  noteBestLine(noLine.data());
}

// A think reads the options, the slots and the mirror, and its end cancels
// the timers: it ends first, then the timers go quiet, then the rest.
bool putBack() {
  if (thinkNeverEnded) {
    ADD_FAILURE() << "a think of an earlier test never ended: the front end's state is left as it is";
    return false;
  }
  if (thinkRunning()) {
    requestStop();
    if (!waitUntil([] { return !thinkRunning(); })) {
      thinkNeverEnded = true;
      ADD_FAILURE() << "a think still ran after a stop and the wait limit";
      return false;
    }
  }
  if (!engineCommandThreadIdle()) {
    ADD_FAILURE() << "the engine command thread never became idle";
    return false;
  }
  if (!quietTimers()) {
    ADD_FAILURE() << "the timers never became quiet";
    return false;
  }
  const StartState& s = startState();
  putBackOptions(s);
  engineOps = s.engineOps;
  engineStarted = s.engineStarted;
  putBackMirror(s);
  putBackSearchOutput(s);
  return true;
}

}  // namespace

FreshFrontEnd::FreshFrontEnd() {
  takeStartState();
  ready_ = putBack();
}

FreshFrontEnd::~FreshFrontEnd() { putBack(); }

bool endsWithinWaitLimit(std::function<void()> call) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([call = std::move(call), done] {
      call();
      *done = true;
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return waitUntil([&] { return done->load(); });
}

bool engineCommandThreadIdle() {
  if (!engineThreadRunning()) return true;
  if (idleWaitBlocked) return false;
  idleWaitBlocked = true;
  // The first send returns once the running command has ended, the second
  // once the first's own waitforidle has. Cleared before the wait can see
  // the end, so that a next call never finds it set by this one.
  return endsWithinWaitLimit([] {
    sendEngineCommand("waitforidle");
    sendEngineCommand("waitforidle");
    idleWaitBlocked = false;
  });
}
