// Thread pool, split synchronisation and the tablebase lock.
#pragma once

// Builds the pool at the first call; later calls only change the thread count.
void startThreadPool(int requested);
// Changes how many search threads may run at once; called only between searches.
void setThreadCount(int requested);

// The count last asked for (0 = all processors).
extern int requestedThreads;

// Serialise the host's tablebase probes: the host's probe code is not
// re-entrant.
void lockTablebase();
void unlockTablebase();
