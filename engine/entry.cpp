// The library's one export and the entry points that drive a think.
#include <chrono>
#include <mutex>
#include <thread>

#include "engine.h"
#include "hostwrap.h"
#include "slots.h"
#include "think.h"

namespace {

void engineSetTimeControl(int type, int value1, int value2, int value3, int value4) {
  timeControl = {type, value1, value2, value3, value4};
}

// Timers left armed by an earlier think, or by a ponder hit while no search
// ran, must not fire into this one.
void cancelAlarms() {
  if (AlarmHook alarm = alarmHook) alarm(0, 0);
}

// Returns when the search is over and, in the waiting mode, only after stop or ponder hit.
void engineThink(int multiPv, int ponderFlag) {
  {
    std::lock_guard<std::mutex> lock(thinkTimesMutex);
    thinkTimesCurrent = false;  // the times are the last think's until this one allocates its own
  }
  cancelAlarms();
  rootSide = gamePosition.side;
  thinkMode.raw().store(ponderFlag ? 2 : 1);
  // A ponder hit that came before this entry has ended the waiting already.
  if (ponderFlag && ponderHitSinceClearStop) thinkMode = 1;
  if (gamePositionReady) iterativeDeepening(&gamePosition, multiPv);
  while (thinkMode == 2 && stopSearch == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  thinkMode = 0;
  cancelAlarms();
}

void fillOps(EngineOps* ops) {
  ops->setOptions = engineSetOptions;
  ops->getOptions = engineGetOptions;
  ops->clearHash = engineClearHash;
  ops->initialize = engineInitialize;
  ops->freeHash = engineFreeHash;
  ops->setPosition = engineSetPosition;
  ops->makeMove = engineMakeMove;
  ops->setTimeControl = engineSetTimeControl;
  ops->setMoveNumber = engineSetMoveNumber;
  ops->clearStop = engineClearStop;
  ops->think = engineThink;
  ops->ponderHit = enginePonderHit;
  ops->stop = engineStop;
  ops->alarm = engineAlarm;
}

}  // namespace

// Binds the library to its host; allocates nothing and starts no thread.
extern "C" __attribute__((visibility("default"))) int EngineInit(HostCallbacks* host, EngineOps* ops) {
  fillOps(ops);
  pollHook = nullptr;
  hostCallbacks = *host;
  currentOptions = DEFAULT_OPTIONS;
  followPieceWeights();
  bindHostHooks();
  return 0;
}
