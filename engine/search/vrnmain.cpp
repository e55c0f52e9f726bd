// Until the pool is built these only keep the requested count; the helper
// threads and their counts come with the pool itself.
#include "vrnmain.h"

#include <mutex>

int requestedThreads;

namespace {
bool poolStarted;
std::mutex tablebaseMutex;
}  // namespace

void startThreadPool(int requested) {
  if (poolStarted) {
    setThreadCount(requested);
    return;
  }
  poolStarted = true;
  requestedThreads = requested;
}

void setThreadCount(int requested) {
  requestedThreads = requested;
  // The options may change before the first initialise: there is nothing to resize yet.
  if (!poolStarted) return;
}

void lockTablebase() { tablebaseMutex.lock(); }

void unlockTablebase() { tablebaseMutex.unlock(); }
