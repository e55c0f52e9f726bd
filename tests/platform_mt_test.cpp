// The one-shot timers: one thread of our own on the monotonic clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<int> fired{0};
std::atomic<int> firedOther{0};
std::atomic<bool> callbackRunning{false};
std::atomic<bool> callbackDone{false};

void countFired() { fired++; }
void countOther() { firedOther++; }

// Waits until pred holds or the time runs out; a passing test never waits long.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  auto end = Clock::now() + limit;
  while (!pred() && Clock::now() < end) std::this_thread::sleep_for(1ms);
  return pred();
}

}  // namespace

TEST(OneShotTimer, FiresOnceAfterItsDelay) {
  auto start = Clock::now();
  ASSERT_TRUE(armTimer(ALARM_TIMER, 60, countFired));
  EXPECT_TRUE(timerArmed(ALARM_TIMER));
  ASSERT_TRUE(eventually([] { return fired == 1; }));
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired, 1);
}

TEST(OneShotTimer, SlotsAreIndependentAndServedInDueOrder) {
  ASSERT_TRUE(armTimer(ALARM_TIMER, 400, countFired));
  ASSERT_TRUE(armTimer(EXTENSION_TIMER, 20, countOther));
  ASSERT_TRUE(eventually([] { return firedOther == 1; }));
  EXPECT_EQ(fired, 0);
  ASSERT_TRUE(eventually([] { return fired == 1; }));
}

TEST(OneShotTimer, CancelledTimerNeverFires) {
  ASSERT_TRUE(armTimer(ALARM_TIMER, 50, countFired));
  cancelTimer(ALARM_TIMER);
  cancelTimer(EXTENSION_TIMER);  // never armed: nothing to do
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(fired, 0);
}

TEST(OneShotTimer, ReArmingReplacesTheEarlierTimer) {
  auto start = Clock::now();
  ASSERT_TRUE(armTimer(ALARM_TIMER, 30, countFired));
  ASSERT_TRUE(armTimer(ALARM_TIMER, 200, countFired));
  ASSERT_TRUE(eventually([] { return fired == 1; }));
  EXPECT_GE(Clock::now() - start, 200ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fired, 1);
}

TEST(OneShotTimer, CancelWaitsForARunningExpiry) {
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, [] {
    callbackRunning = true;
    std::this_thread::sleep_for(150ms);
    callbackDone = true;
  }));
  ASSERT_TRUE(eventually([] { return callbackRunning.load(); }));
  cancelTimer(ALARM_TIMER);
  EXPECT_TRUE(callbackDone);
}

TEST(OneShotTimer, CallbacksArmAndCancelTimersThemselves) {
  // An expiry that re-arms its own slot and another, as the engine's alarm
  // asks for its extension from inside the alarm.
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, [] {
    if (fired++ == 0) armTimer(ALARM_TIMER, 10, countFired);  // cancels itself first: must not wait for itself
    armTimer(EXTENSION_TIMER, 10, countOther);
    cancelTimer(STOP_GRACE_TIMER);
  }));
  ASSERT_TRUE(eventually([] { return fired == 2 && firedOther >= 1; }));
}

TEST(OneShotTimer, ACancelDuringAnExpiryThatReArmsLeavesNothingArmed) {
  ASSERT_TRUE(armTimer(EXTENSION_TIMER, 0, [] {
    callbackRunning = true;
    std::this_thread::sleep_for(100ms);
    armTimer(EXTENSION_TIMER, 50, countFired);
  }));
  ASSERT_TRUE(eventually([] { return callbackRunning.load(); }));
  cancelTimer(EXTENSION_TIMER);
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(fired, 0);
}
