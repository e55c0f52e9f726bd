// The front end's process state put back as the test program had it at its
// start, for the in-process tests of the front end: a program calls its
// start-up once, while a test program runs many tests, in any order and
// repeated, in one process. Held by a fixture, the guard puts it back when
// the test begins and again when it ends.
//
// What it puts back: no think running and no timer armed; the option texts
// at their defaults, the engineOptions block and the engine's copy of it;
// engineOps, engineStarted, the table size and tablebase men of the last
// start; the book closed and its draw unseeded; the mirror without a game (a
// test starts the engine, or sets up the mirror, before it plays or prints
// moves); the remembered game; storedMultiPv and the search output.
//
// What no test can put back: the engine command thread, which never ends
// (once a start has succeeded it runs for the rest of the process, and each
// later start adds one that waits beside it), and the options unit's mark of
// an engine once initialised. Left as they are: the MultiPV lines' texts (a
// test reads only lines it reported), the own copy's board and table (each
// start makes them anew) and the tablebase layer (each of its tests sets it).
#pragma once

#include <functional>

class FreshFrontEnd {
 public:
  FreshFrontEnd();
  ~FreshFrontEnd();
  FreshFrontEnd(const FreshFrontEnd&) = delete;
  FreshFrontEnd& operator=(const FreshFrontEnd&) = delete;

  // False when a think or a timer of an earlier test would not end: the
  // state was then left as it was, and the test should not go on.
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

// Runs a call that a fault could block for ever on a thread of its own and
// waits for its return; false when it had not returned after the wait limit
// (the thread is then left blocked, holding what the call captured).
bool endsWithinWaitLimit(std::function<void()> call);

// Waits until the engine command thread has finished what it runs and taken
// nothing new (true at once without the thread). False after the wait limit,
// and at once for every later call while that wait is still blocked.
bool engineCommandThreadIdle();
