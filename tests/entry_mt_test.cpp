// The think entry's waiting mode and the entries that end it, called from other
// threads of the host as the program calls them, through the loaded library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine.h"
#include "engine_host.h"
#include "return_watch.h"

namespace {

using namespace std::chrono_literals;

// Runs slot 11 on a thread of its own, as the program's engine command thread does.
class Think {
 public:
  Think(EngineOps& ops, int ponderFlag) : ops_(ops), thread_([&ops, ponderFlag, this] {
      ops.think(1, ponderFlag);
      done_ = true;
    }) {}
  // A think a failed test left running is stopped as a host ends one.
  ~Think() {
    if (!done_) ops_.stop();
    ReturnWatch watch("a think stopped at the end of its test");
    thread_.join();
  }
  bool done() const { return done_; }
  // True once the think has returned; false only when it never does.
  bool returns() {
    return waitUntil([this] { return done_.load(); });
  }

 private:
  EngineOps& ops_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

EngineOps& readyEngine() {
  resetRecordingHost();
  EngineOps& ops = EngineHost::get().ops();
  ops.initialize(1 << 20, 0);
  ops.clearStop();
  return ops;
}

TEST(Think, WithoutWaitingReturnsWhenTheSearchEnds) {
  EngineOps& ops = readyEngine();
  Think think(ops, 0);
  EXPECT_TRUE(think.returns()) << "the think returns without a stop";
}

TEST(Think, WaitingEndsOnStop) {
  EngineOps& ops = readyEngine();
  Think think(ops, 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(think.done()) << "pondering waits for stop or ponder hit";
  EXPECT_EQ(ops.stop(), 1);
  EXPECT_TRUE(think.returns()) << "the think returns after the stop";
}

TEST(Think, WaitingEndsOnPonderHit) {
  EngineOps& ops = readyEngine();
  Think think(ops, 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(think.done());
  ops.ponderHit();
  EXPECT_TRUE(think.returns()) << "the think returns after the ponder hit";
}

TEST(Think, WaitingEndsOnAnAlarmWithoutExtension) {
  EngineOps& ops = readyEngine();
  clearHostRecords();
  Think think(ops, 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(think.done());
  ops.alarm();
  EXPECT_TRUE(think.returns()) << "the think returns after the alarm";
  // The think only cancels timers (requests of 0): the alarm asked for no extension.
  for (int ms : hostRecords().alarmRequests) EXPECT_EQ(ms, 0);
}

TEST(Think, ClearStopKeepsAnEarlierStopFromEndingTheNextThink) {
  EngineOps& ops = readyEngine();
  ops.stop();
  ops.clearStop();
  Think think(ops, 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(think.done());
  ops.stop();
  EXPECT_TRUE(think.returns()) << "the think returns after the stop";
}

TEST(Think, PonderHitThatOvertakesTheThinkStillEndsItsWaiting) {
  // The host hands the think to its command thread and returns; a ponderhit
  // read right after go ponder may reach the engine before the think starts.
  EngineOps& ops = readyEngine();
  ops.ponderHit();
  Think think(ops, 1);
  bool returned = think.returns();
  if (!returned) ops.stop();
  EXPECT_TRUE(returned) << "the think waited for a ponder hit that had already come";
}

TEST(Think, PonderHitBeforeAnEarlierClearStopDoesNotEndTheNextWaiting) {
  EngineOps& ops = EngineHost::get().ops();
  ops.initialize(1 << 20, 0);
  ops.ponderHit();
  ops.clearStop();
  Think think(ops, 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(think.done());
  ops.stop();
  EXPECT_TRUE(think.returns()) << "the think returns after the stop";
}

TEST(Think, TheExecutablesOwnStopIsNotTheLibrarys) {
  EngineOps& ops = readyEngine();
  stopSearch = 0;
  Think think(ops, 1);
  std::this_thread::sleep_for(100ms);
  stopSearch = 1;
  thinkMode = 1;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(think.done());
  ops.stop();
  EXPECT_TRUE(think.returns()) << "the think returns after the stop";
  EXPECT_EQ(thinkMode, 1) << "the library's think left this executable's mode alone";
}

}  // namespace
