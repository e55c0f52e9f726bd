/*
 * Runs each one-shot timer on its own worker thread. The thread sleeps on a condition variable
 * until the deadline that arm sets, cancel clears or a later arm replaces, then calls the expiry
 * function without the lock held. HostTimers pairs two such timers. timedRecordingCallbacks
 * publishes one HostTimers through a global pointer, so that the engine's alarm request, a plain
 * function, can reach it.
 */
#include "host_timers.h"

#include <atomic>
#include <utility>

#include "engine_host.h"

OneShotTimer::OneShotTimer(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), worker_([this] { run(); }) {}

OneShotTimer::~OneShotTimer() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void OneShotTimer::arm(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + delay;
  }
  wake_.notify_all();
}

void OneShotTimer::cancel() {
  {
    std::lock_guard lock(mutex_);
    deadline_.reset();
  }
  wake_.notify_all();
}

bool OneShotTimer::armed() const {
  std::lock_guard lock(mutex_);
  return deadline_.has_value();
}

int OneShotTimer::expiries() const {
  std::lock_guard lock(mutex_);
  return expiries_;
}

void OneShotTimer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (quitting_) return;
    if (!deadline_) {
      wake_.wait(lock);
      continue;
    }
    // Woken early by a new time, a cancel or the end: look again.
    if (wake_.wait_until(lock, *deadline_) != std::cv_status::timeout) continue;
    // Once the lock is retaken, the deadline may have been cancelled or moved later, so it is
    // checked again before firing.
    if (!deadline_ || Clock::now() < *deadline_) continue;
    deadline_.reset();
    expiries_ += 1;
    // The lock is dropped so that the expiry function can arm or cancel this timer without
    // deadlocking.
    lock.unlock();
    onExpiry_();
    lock.lock();
  }
}

namespace {

std::atomic<HostTimers*> activeTimers{nullptr};

void onTimedAlarmRequest(int milliseconds) {
  recordingCallbacks().alarmRequest(milliseconds);
  if (HostTimers* timers = activeTimers.load()) timers->request(milliseconds);
}

}  // namespace

HostTimers::HostTimers(std::function<void()> onExpiry) : extension(onExpiry), alarm(onExpiry) {}

HostTimers::~HostTimers() {
  HostTimers* self = this;
  // Clears the global pointer only if it still names this object.
  activeTimers.compare_exchange_strong(self, nullptr);
}

void HostTimers::request(int milliseconds) {
  if (milliseconds > 0) {
    alarm.arm(std::chrono::milliseconds(milliseconds));
  } else if (milliseconds < 0) {
    // The negation is done as long long, so even the most negative int gives a positive delay; a
    // request of -250 arms the extension for 250 ms.
    extension.arm(std::chrono::milliseconds(-static_cast<long long>(milliseconds)));
  } else {
    alarm.cancel();
    extension.cancel();
  }
}

HostCallbacks timedRecordingCallbacks(HostTimers* timers) {
  activeTimers = timers;
  HostCallbacks callbacks = recordingCallbacks();
  callbacks.alarmRequest = onTimedAlarmRequest;
  return callbacks;
}
