// Holds the program's timer thread inside a callback of the spare slot:
// timers armed meanwhile fall due without being served, so that a test can
// cancel or re-arm them with no race against the clock. And the timers made
// quiet, for a test that starts or ends with no timer of an earlier test.
#pragma once

class TimerThreadHold {
 public:
  TimerThreadHold();  // returns once the thread is held
  ~TimerThreadHold();
  TimerThreadHold(const TimerThreadHold&) = delete;
  TimerThreadHold& operator=(const TimerThreadHold&) = delete;

  // Lets the thread go on.
  void release();
  // Lets it go on and waits until it has served every timer due by now.
  void releaseAndDrain();
};

// Cancels every slot until none is armed and no callback runs; a callback may
// arm another slot while it is being cancelled. False when the timers never
// became quiet within the wait limit.
bool quietTimers();
