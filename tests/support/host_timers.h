// Real one-shot timers for test hosts: the alarm and extension timers that a
// host keeps for the engine's alarm requests, each calling the engine's alarm
// entry once when it runs out. Kept apart from the program's own timer layer,
// so the engine's time control can be tested against timers we trust.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "engine_api.h"

// One timer with a thread of its own; onExpiry runs on that thread, with no lock held.
class OneShotTimer {
 public:
  explicit OneShotTimer(std::function<void()> onExpiry);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Runs out after delay; an armed timer is armed again from now.
  void arm(std::chrono::milliseconds delay);
  void cancel();
  bool armed() const;
  int expiries() const;  // how many times it ran out

 private:
  void run();

  using Clock = std::chrono::steady_clock;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> deadline_;
  int expiries_ = 0;
  bool quitting_ = false;
  std::function<void()> onExpiry_;
  std::thread worker_;
};

// The host's pair of timers behind the alarm-request word: a request above 0
// arms the alarm timer, below 0 the extension timer for the negated time, and
// 0 cancels both.
class HostTimers {
 public:
  explicit HostTimers(std::function<void()> onExpiry);
  ~HostTimers();
  void request(int milliseconds);
  bool armed() const { return alarm.armed() || extension.armed(); }

  // The alarm's expiry may arm the extension: the extension goes last.
  OneShotTimer extension;
  OneShotTimer alarm;
};

// The recording callbacks of engine_host.h whose alarm requests also drive
// timers (none: only recorded). The timers must outlive every request.
HostCallbacks timedRecordingCallbacks(HostTimers* timers);
