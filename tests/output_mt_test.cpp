// The engine's alarm requests on the two one-shot timers, against a fake
// alarm entry that asks for its extension as the engine's does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "output.h"
#include "platform.h"
#include "timer_hold.h"
#include "wait_limit.h"
#include "ucitodll.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> alarms{0};
std::atomic<bool> alarmRunning{false};
std::atomic<int> extensionMs{0};

// The engine's alarm entry: the first expiry with an extension left asks for
// it (after a while, so that the think can end meanwhile); a later one stops.
void fakeAlarm() {
  alarms++;
  int extension = extensionMs.exchange(0);
  if (extension == 0) return;
  alarmRunning = true;
  std::this_thread::sleep_for(100ms);
  onTimerRequest(-extension);
}

// Long enough for a timer armed with a short delay to be due.
void letTimersFallDue() { std::this_thread::sleep_for(5ms); }

class TimerRequestTest : public testing::Test {
 protected:
  void SetUp() override { engineOps.alarm = fakeAlarm; }
};

}  // namespace

TEST_F(TimerRequestTest, AlarmAndExtensionEachCallTheAlarmEntryOnce) {
  onTimerRequest(30);
  ASSERT_TRUE(waitUntil([] { return alarms == 1; }));
  {
    TimerThreadHold hold;
    onTimerRequest(-30);
    EXPECT_TRUE(timerArmed(EXTENSION_TIMER));
    EXPECT_FALSE(timerArmed(ALARM_TIMER));
  }
  ASSERT_TRUE(waitUntil([] { return alarms == 2; }));
  TimerThreadHold().releaseAndDrain();
  EXPECT_EQ(alarms, 2);
}

TEST_F(TimerRequestTest, TheAlarmGrantsItsExtension) {
  extensionMs = 40;
  onTimerRequest(20);
  ASSERT_TRUE(waitUntil([] { return alarms == 2; }));
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
}

TEST_F(TimerRequestTest, ZeroCancelsBothTimers) {
  TimerThreadHold hold;
  onTimerRequest(1);
  onTimerRequest(-1);
  letTimersFallDue();
  onTimerRequest(0);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  hold.releaseAndDrain();
  EXPECT_EQ(alarms, 0);
}

TEST_F(TimerRequestTest, TheEndOfASearchDuringAnAlarmLeavesNoExtension) {
  // The think ends while the alarm's expiry is asking for the extension: the
  // cancel waits for that expiry, which re-enters the timer request, and then
  // removes the extension it armed (far away: only the cancel can remove it).
  extensionMs = 60000;
  onTimerRequest(1);
  ASSERT_TRUE(waitUntil([] { return alarmRunning.load(); }));
  onTimerRequest(0);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  EXPECT_EQ(alarms, 1);
}
