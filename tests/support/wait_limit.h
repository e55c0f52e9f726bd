// How long a test waits for something to happen before it gives up: far
// longer than any machine needs, loaded or sanitized, so that only a hang or
// a lost event meets it. No test expects anything to happen sooner.
#pragma once

#include <chrono>
#include <thread>

constexpr std::chrono::milliseconds WAIT_LIMIT{300000};
constexpr int WAIT_LIMIT_MS = int(WAIT_LIMIT.count());

// Polls until pred holds or the limit has passed; returns the last verdict.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = WAIT_LIMIT) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
