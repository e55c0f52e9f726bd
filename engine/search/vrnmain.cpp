// Until the pool is built these only keep the requested count; the helper
// threads and their counts come with the pool itself.
#include "vrnmain.h"

int requestedThreads;

namespace {
bool poolStarted;
}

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
