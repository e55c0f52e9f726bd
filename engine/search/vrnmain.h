// Thread pool, split synchronisation and the tablebase lock. A node deep
// enough hands each move after its first to an idle helper thread, one move
// per helper; three counting devices bound the parallelism: run tokens (how
// many threads search at once), split rights (how many masters at once) and
// donated tokens (a master lends its own run token while it only hands out).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "board.h"
#include "relaxed.h"

constexpr int MAX_THREADS = 40;
constexpr int THREAD_SLOTS = 2 * MAX_THREADS + 1;
constexpr int MAX_SPLIT_MASTERS = 3;

// A counting semaphore that never holds more than it was given.
struct Semaphore {
  int count_ = 0;
  int max_count_ = 0;
  int waiters = 0;
  std::mutex mutex;
  std::condition_variable condition;
};

void semaphoreInit(Semaphore* s, int value);
void semaphoreWait(Semaphore* s);
// 0 when a token was taken, 1 when none was free.
int semaphoreTryWait(Semaphore* s);
void semaphorePost(Semaphore* s);

// The helpers working for one master, and what the finished ones hand back
// until the master takes it into its split node.
struct ChildCount {
  int children = 0;
  int waiting = 0;
  std::mutex mutex;
  std::condition_variable condition;
  int movesSearched = 0;       // moves the helpers counted at the split node
  int bestScore = -9999;       // the best of the helpers' best scores
  bool killersBack = false;    // a helper's child killers to give the master's child
  Move childKillers[2] = {NO_MOVE, NO_MOVE};
};

enum WorkerStatus : int { idle = 0, workAssigned = 1, workInProgress = 2 };

struct WorkerState {
  std::atomic<int> status{idle};
  int waiters = 0;
  std::mutex mutex;
  std::condition_variable condition;
  ChildCount* parentCount = nullptr;
};

struct SplitJob {
  Position* splitPosition;
  Position* helperPosition;
  Position* masterChild;
  int depth;
  int* beta;
  int* alpha;
  Move* killers;
  Move* pv;
  Move move;
};

struct ThreadSlot {
  WorkerState worker;
  ChildCount childCount;
  Board board;
  SplitJob job;
  Position* helperPosition = nullptr;
  // The master's child as it was at the hand-out: the helper's own scratch child.
  Position childCopy;
  // Guards a split node's alpha, line, killers and root report while helpers
  // search its moves (the slot's thread being the master).
  std::mutex splitMutex;
  // Dropped when the thread count went down; queued again when it goes up.
  std::atomic<bool> parked{false};
};

struct IdleQueue {
  int ring[THREAD_SLOTS] = {};
  int head = 0;
  int tail = 0;
  int waiters = 0;
  std::mutex mutex;
  std::condition_variable condition;
};

struct SplitLimiter {
  std::atomic<int> capacity{2};
  std::atomic<int> ids[MAX_SPLIT_MASTERS] = {};
  std::mutex mutex;
};

// Threads that may search at once (1..40), and the helper slots in use (2n + 1).
extern Relaxed<int> threadCount;
extern Relaxed<int> slotsInUse;
extern int processorCount;
// The count last asked for (0 = all processors).
extern int requestedThreads;

// Builds the pool at the first call; later calls only change the thread count.
void startThreadPool(int requested);
// Changes how many search threads may run at once; called only between searches.
void setThreadCount(int requested);
// Helpers created by the pool.
int helperCount();

// Serialise the host's tablebase probes: the host's probe code is not
// re-entrant.
void lockTablebase();
void unlockTablebase();

// The split operations of the node search.
int claimSplitRight(SplitLimiter* limiter, int threadId);
void releaseSplitRight(SplitLimiter* limiter, int threadId);
SplitLimiter* splitLimiter();
ThreadSlot* threadSlot(int index);

// Hands move m of the split node pos to an idle helper, waiting for a run
// token first; what finished helpers handed back comes into pos and child
// before m is copied. False when no helper is idle: the master then searches
// m itself on the token it took, and gives it back with returnRunToken.
bool handOutMove(Position* pos, int depth, int* beta, int* alpha, Move* killers, Move* pv, Move m,
                 Position* child);
void returnRunToken();
// A run token taken as a searching thread holds one (for tests that play masters).
void takeRunToken();
// Ends the split at pos: waits for its helpers and takes back what they counted.
void joinSplit(Position* pos, Position* child);
// The lock of the split node that pos stands for, or none when pos is no
// split node (neither a master's split point nor a helper's copy of one).
std::mutex* splitLockFor(const Position* pos);

// Debug builds count the locks this thread holds under which it may neither
// search nor wait for a run token: the split locks and the root report's. A
// thread waiting for a token under a split lock holds up the split's other
// threads, which may hold every token meanwhile.
#ifndef NDEBUG
void noteSearchLock(int change);
bool holdsSearchLock();
#else
inline void noteSearchLock(int) {}
inline bool holdsSearchLock() { return false; }
#endif

// Holds the split lock of pos while it lives, when pos is a split node. A
// fold there raises alpha before it widens a narrowed beta again, so the
// window is read, and a cut-off decided, only under this lock.
class SplitLock {
 public:
  explicit SplitLock(const Position* pos) : mutex_(splitLockFor(pos)) {
    if (!mutex_) return;
    mutex_->lock();
    noteSearchLock(1);
  }
  ~SplitLock() {
    if (!mutex_) return;
    noteSearchLock(-1);
    mutex_->unlock();
  }
  SplitLock(const SplitLock&) = delete;
  SplitLock& operator=(const SplitLock&) = delete;

 private:
  std::mutex* mutex_;
};

struct Window {
  int alpha;
  int beta;
};
// The window of node pos as one reading: under its split lock when it is a split node.
Window readWindow(const Position* pos, const int* alpha, const int* beta);

// The pool's state, for tests.
int idleHelpers();
int runTokens();
