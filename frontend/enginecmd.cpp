#include "enginecmd.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "options.h"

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

// Every slot the front end calls (8 is never filled, 9 never called).
bool engineOpsComplete() {
  const EngineOps& o = engineOps;
  return o.setOptions && o.getOptions && o.clearHash && o.initialize && o.freeHash && o.setPosition &&
         o.makeMove && o.setTimeControl && o.clearStop && o.think && o.ponderHit && o.stop && o.alarm;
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
    // think comes here with go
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

void requestStop() {
  // With go this stops only once a best move is known and defers the stop
  // until then; for now any started engine is stopped at once.
  if (threadRunning) engineOps.stop();
}
