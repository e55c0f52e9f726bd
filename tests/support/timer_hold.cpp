#include "timer_hold.h"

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

}  // namespace

TimerThreadHold::TimerThreadHold() {
  holding = true;
  held = false;
  armTimer(SPARE_TIMER, 0, holdThread);
  waitUntil([] { return held.load(); });
}

TimerThreadHold::~TimerThreadHold() { release(); }

void TimerThreadHold::release() { holding = false; }

// The marker is armed once the hold has returned (arming a slot waits for its
// running callback) and falls due after every timer armed before it.
void TimerThreadHold::releaseAndDrain() {
  release();
  drained = false;
  armTimer(SPARE_TIMER, 0, markDrained);
  waitUntil([] { return drained.load(); });
}
