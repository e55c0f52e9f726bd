#include "timer_hold.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform.h"
#include "wait_limit.h"

namespace {

std::atomic<bool> holding{false};
std::atomic<bool> held{false};
std::atomic<bool> drained{false};

void holdThread() {
  held = true;
  while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void markDrained() { drained = true; }

// The marker falls due after every timer armed before it, and runs only once
// the callback running now (there is one timer thread) has returned.
bool drainTimers() {
  drained = false;
  armTimer(SPARE_TIMER, 0, markDrained);
  return waitUntil([] { return drained.load(); });
}

bool anyTimerArmed() {
  for (int slot = 0; slot < TIMER_SLOT_COUNT; slot++)
    if (timerArmed(slot)) return true;
  return false;
}

}  // namespace

TimerThreadHold::TimerThreadHold() {
  holding = true;
  held = false;
  armTimer(SPARE_TIMER, 0, holdThread);
  EXPECT_TRUE(waitUntil([] { return held.load(); })) << "the timer thread never ran the hold";
}

TimerThreadHold::~TimerThreadHold() { release(); }

void TimerThreadHold::release() { holding = false; }

// Arming a slot waits for its running callback: the marker is armed once the
// hold has returned.
void TimerThreadHold::releaseAndDrain() {
  release();
  EXPECT_TRUE(drainTimers()) << "the timer thread never served the timers due";
}

bool quietTimers() {
  return waitUntil([] {
    for (int slot = 0; slot < TIMER_SLOT_COUNT; slot++) cancelTimer(slot);
    return drainTimers() && !anyTimerArmed();
  });
}
