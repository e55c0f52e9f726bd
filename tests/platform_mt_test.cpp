// The one-shot timers: one thread of our own on the monotonic clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform.h"
#include "timer_hold.h"
#include "wait_limit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<int> fired{0};
std::atomic<int> firedOther{0};
std::atomic<int> firingOrder{0};  // the slots that fired, one decimal digit each (slot + 1)
std::atomic<bool> callbackRunning{false};
std::atomic<bool> callbackDone{false};

void countFired() {
  fired++;
  firingOrder = firingOrder * 10 + ALARM_TIMER + 1;
}
void countOther() {
  firedOther++;
  firingOrder = firingOrder * 10 + EXTENSION_TIMER + 1;
}

// Long enough for a timer armed with a short delay to be due.
void letTimersFallDue() { std::this_thread::sleep_for(5ms); }

// The timer thread and its slots live as long as the process: each test starts
// with no timer of an earlier one armed or running, and nothing counted.
class OneShotTimer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quietTimers()) << "an earlier test's timers never became quiet";
    fired = firedOther = firingOrder = 0;
    callbackRunning = callbackDone = false;
  }
  void TearDown() override { EXPECT_TRUE(quietTimers()) << "this test's timers never became quiet"; }
};

}  // namespace

TEST_F(OneShotTimer, FiresOnceAfterItsDelay) {
  TimerThreadHold hold;
  auto start = Clock::now();
  ASSERT_TRUE(armTimer(ALARM_TIMER, 60, countFired));
  EXPECT_TRUE(timerArmed(ALARM_TIMER));
  hold.release();
  ASSERT_TRUE(waitUntil([] { return fired == 1; })) << "the alarm never fired";
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  TimerThreadHold().releaseAndDrain();
  EXPECT_EQ(fired, 1);
}

TEST_F(OneShotTimer, SlotsAreIndependentAndServedInDueOrder) {
  ASSERT_TRUE(armTimer(ALARM_TIMER, 400, countFired));
  ASSERT_TRUE(armTimer(EXTENSION_TIMER, 20, countOther));
  ASSERT_TRUE(waitUntil([] { return fired == 1 && firedOther == 1; })) << "both slots never fired";
  EXPECT_EQ(firingOrder, (EXTENSION_TIMER + 1) * 10 + ALARM_TIMER + 1);
}

TEST_F(OneShotTimer, CancelledTimerNeverFires) {
  TimerThreadHold hold;
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, countFired));
  letTimersFallDue();
  cancelTimer(ALARM_TIMER);
  cancelTimer(EXTENSION_TIMER);  // never armed: nothing to do
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  hold.releaseAndDrain();
  EXPECT_EQ(fired, 0);
}

TEST_F(OneShotTimer, ReArmingReplacesTheEarlierTimer) {
  TimerThreadHold hold;
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, countFired));
  letTimersFallDue();
  auto start = Clock::now();
  ASSERT_TRUE(armTimer(ALARM_TIMER, 200, countOther));
  hold.release();
  ASSERT_TRUE(waitUntil([] { return firedOther == 1; })) << "the re-armed timer never fired";
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_EQ(fired, 0) << "the replaced timer was due first";
  TimerThreadHold().releaseAndDrain();
  EXPECT_EQ(firedOther, 1);
}

TEST_F(OneShotTimer, CancelWaitsForARunningExpiry) {
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, [] {
    callbackRunning = true;
    std::this_thread::sleep_for(150ms);
    callbackDone = true;
  }));
  ASSERT_TRUE(waitUntil([] { return callbackRunning.load(); })) << "the expiry never started";
  cancelTimer(ALARM_TIMER);
  EXPECT_TRUE(callbackDone);
}

TEST_F(OneShotTimer, CallbacksArmAndCancelTimersThemselves) {
  // An expiry that re-arms its own slot and another, as the engine's alarm
  // asks for its extension from inside the alarm.
  ASSERT_TRUE(armTimer(ALARM_TIMER, 0, [] {
    if (fired++ == 0) armTimer(ALARM_TIMER, 10, countFired);  // cancels itself first: must not wait for itself
    armTimer(EXTENSION_TIMER, 10, countOther);
    cancelTimer(SPARE_TIMER);
  }));
  ASSERT_TRUE(waitUntil([] { return fired == 2 && firedOther >= 1; })) << "the timers armed by callbacks never fired";
}

TEST_F(OneShotTimer, ACancelDuringAnExpiryThatReArmsLeavesNothingArmed) {
  // The re-armed timer is far away: only the cancel can have disarmed it.
  ASSERT_TRUE(armTimer(EXTENSION_TIMER, 0, [] {
    callbackRunning = true;
    std::this_thread::sleep_for(100ms);
    armTimer(EXTENSION_TIMER, 60000, countFired);
  }));
  ASSERT_TRUE(waitUntil([] { return callbackRunning.load(); })) << "the expiry never started";
  cancelTimer(EXTENSION_TIMER);
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  EXPECT_EQ(fired, 0);
}
