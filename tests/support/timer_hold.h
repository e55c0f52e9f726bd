// Holds the program's timer thread inside a callback of the spare slot:
// timers armed meanwhile fall due without being served, so that a test can
// cancel or re-arm them with no race against the clock.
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
