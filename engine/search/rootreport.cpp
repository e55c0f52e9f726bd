/*
 * Hands numbered root lines to the host's pvHook one at a time, and drops any whose number is not
 * above the last one sent.
 */
#include "rootreport.h"

#include <atomic>
#include <mutex>

#include "engine.h"
#include "vrnmain.h"

namespace {

std::atomic<uint64_t> linesNumbered{0};
std::mutex reportMutex;
uint64_t lastReported = 0;  // under reportMutex

}  // namespace

uint64_t numberRootLine() { return linesNumbered.fetch_add(1, std::memory_order_relaxed) + 1; }

void reportRootLine(uint64_t number, int depth, int score, const Move* pv, int failHigh) {
  std::lock_guard<std::mutex> lock(reportMutex);
  // A number from numberRootLine is 1 or more, so the first line passes the initial 0.
  if (number <= lastReported) return;
  lastReported = number;
  PvHook report = pvHook;
  if (!report) return;
  noteSearchLock(1);
  report(depth, score, pv, failHigh);
  noteSearchLock(-1);
}
