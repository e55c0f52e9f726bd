// The pool's records live for the whole process and are never destroyed:
// helper threads wait in them until the process ends.
#include "vrnmain.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "engine.h"
#include "search.h"
#include "searchtools.h"

Relaxed<int> threadCount{1};
Relaxed<int> slotsInUse{3};
int processorCount = 1;
int requestedThreads;

namespace {

// The deepest search with its scratch positions fits many times over.
constexpr size_t HELPER_STACK_BYTES = 64u << 20;

struct Pool {
  ThreadSlot slots[THREAD_SLOTS];
  IdleQueue idleQueue;
  SplitLimiter limiter;
  Semaphore runSlots;
  Semaphore donateSlots;
  std::mutex tablebaseMutex;
  int helpers = 0;
  bool started = false;
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// An empty exclusion list: a helper at the root reports its line like thread 1.
Move EMPTY_EXCLUSIONS[1] = {NO_MOVE};

int systemProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return int(std::clamp<long>(n, 1, MAX_THREADS));
}

// ---------------------------------------------------------------------------
// Idle queue

void pushIdleThread(IdleQueue* q, int k) {
  std::lock_guard<std::mutex> lock(q->mutex);
  if (q->waiters > 0) q->condition.notify_one();
  q->ring[q->tail] = k;
  q->tail = (q->tail + 1) % THREAD_SLOTS;
}

// An idle helper in use, or -1 when none is queued; helpers beyond the
// thread count are parked on the way.
int popIdleHelper() {
  Pool& p = pool();
  IdleQueue* q = &p.idleQueue;
  std::lock_guard<std::mutex> lock(q->mutex);
  while (q->head != q->tail) {
    int k = q->ring[q->head];
    q->head = (q->head + 1) % THREAD_SLOTS;
    if (k < slotsInUse) return k;
    p.slots[k].parked = true;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Workers and their masters

// A finished job's count, best score and child killers, for the master to
// take into its split node before it hands out or searches its next move.
void handBack(ChildCount* c, int movesSearched, int bestScore, const Move* killers) {
  std::lock_guard<std::mutex> lock(c->mutex);
  c->movesSearched += movesSearched;
  c->bestScore = std::max(c->bestScore, bestScore);
  if (killers) {
    c->childKillers[0] = killers[0];
    c->childKillers[1] = killers[1];
    c->killersBack = true;
  }
}

// The master takes what its finished helpers handed back. Only the master
// writes its split node's count and best score, so no plain write races.
void takeHandedBack(ChildCount* c, Position* pos, Position* child) {
  std::lock_guard<std::mutex> lock(c->mutex);
  pos->movesSearched += c->movesSearched;
  pos->bestScore = std::max(pos->bestScore, c->bestScore);
  if (c->killersBack) {
    child->killers[0] = c->childKillers[0];
    child->killers[1] = c->childKillers[1];
  }
  c->movesSearched = 0;
  c->bestScore = -INFINITE_SCORE;
  c->killersBack = false;
}

void childDone(ChildCount* c) {
  std::lock_guard<std::mutex> lock(c->mutex);
  assert(c->children > 0);
  if (--c->children == 0 && c->waiting > 0) c->condition.notify_one();
}

void waitForChildren(ChildCount* c) {
  std::unique_lock<std::mutex> lock(c->mutex);
  if (c->children > 0) {
    c->waiting++;
    c->condition.wait(lock, [c] { return c->children == 0; });
    c->waiting--;
  }
}

void assignWork(WorkerState* w, ChildCount* c) {
  std::lock_guard<std::mutex> lock(w->mutex);
  assert(w->status == idle);
  w->status = workAssigned;
  w->parentCount = c;
  {
    std::lock_guard<std::mutex> count(c->mutex);
    c->children++;
  }
  if (w->waiters > 0) w->condition.notify_one();
}

void waitForWork(WorkerState* w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  w->waiters++;
  assert(w->status != workInProgress);
  w->condition.wait(lock, [w] { return w->status == workAssigned; });
  w->status = workInProgress;
  w->waiters--;
}

// One job: the one move of a split node, searched again while a better
// alpha found by another helper leaves this one behind.
void runJob(int k) {
  ThreadSlot& slot = pool().slots[k];
  const SplitJob& job = slot.job;
  Position* h = job.helperPosition;
  Board* b = h->pg;
  assert(b->threadId == k + 1);
  Position* child = &slot.childCopy;
  const Move k0[2] = {child->killers[0], child->killers[1]};
  const int m0 = h->movesSearched;
  h->nodeFlags |= NF_HELPER_ROOT;
  Move* exclusions = job.splitPosition->parent ? nullptr : EMPTY_EXCLUSIONS;
  do {
    h->movesSearched = m0;
    writeGeneration(b, readGeneration(b->parentBoard));
    const Window w = readWindow(h, job.alpha, job.beta);
    if (w.beta > w.alpha)
      searchMove(h, job.depth, job.beta, job.alpha, job.killers, job.pv, job.move, child, exclusions);
  } while (leftBehind(b) && !stopSearch);
  addNodes(&mainBoard, b->nodes);
  b->nodes = 0;
  const bool killersChanged = child->killers[0] != k0[0] || child->killers[1] != k0[1];
  ChildCount* master = slot.worker.parentCount;
  // Handed back before the token: the master, woken by a token, finds the
  // count of the job that freed it.
  handBack(master, h->movesSearched > m0 ? 1 : 0, h->bestScore, killersChanged ? child->killers : nullptr);
  // The run token goes back before the master can see the job finished: a
  // search that has ended holds no token of a helper.
  semaphorePost(&pool().runSlots);
  slot.worker.status = idle;
  childDone(master);
}

void* helperThreadMain(void* arg) {
  const int k = int(reinterpret_cast<intptr_t>(arg));
  ThreadSlot& slot = pool().slots[k];
  for (;;) {
    pushIdleThread(&pool().idleQueue, k);
    waitForWork(&slot.worker);
    runJob(k);
  }
  return nullptr;
}

void startHelper(int k) {
  ThreadSlot& slot = pool().slots[k];
  slot.helperPosition = new Position;
  initPosition(slot.helperPosition, &slot.board);
  slot.board.threadId = k + 1;
  slot.job.helperPosition = slot.helperPosition;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, HELPER_STACK_BYTES);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, helperThreadMain, reinterpret_cast<void*>(intptr_t(k)));
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "cannot create a search thread: error %d\n", err);
    std::abort();
  }
  pool().helpers = k;
}

void setCounts(int n) {
  Pool& p = pool();
  threadCount = n;
  slotsInUse = 2 * n + 1;
  p.limiter.capacity = n > 8 ? 3 : 2;
  semaphoreInit(&p.runSlots, n);
  semaphoreWait(&p.runSlots);  // thread 1's own token
  semaphoreInit(&p.donateSlots, n);
  // Helpers parked by a lower count come back.
  for (int k = 1; k <= p.helpers && k < slotsInUse; k++)
    if (p.slots[k].parked.exchange(false)) pushIdleThread(&p.idleQueue, k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Semaphores

void semaphoreInit(Semaphore* s, int value) {
  std::lock_guard<std::mutex> lock(s->mutex);
  s->waiters = 0;
  s->count_ = s->max_count_ = value;
}

void semaphoreWait(Semaphore* s) {
  std::unique_lock<std::mutex> lock(s->mutex);
  s->waiters++;
  s->condition.wait(lock, [s] { return s->count_ > 0; });
  s->waiters--;
  s->count_--;
}

int semaphoreTryWait(Semaphore* s) {
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->count_ == 0) return 1;
  s->count_--;
  return 0;
}

void semaphorePost(Semaphore* s) {
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->waiters > 0) s->condition.notify_one();
  assert(s->count_ < s->max_count_);
  if (s->count_ < s->max_count_) s->count_++;
}

// ---------------------------------------------------------------------------
// Set-up

void startThreadPool(int requested) {
  Pool& p = pool();
  if (p.started) {
    setThreadCount(requested);
    return;
  }
  p.started = true;
  requestedThreads = requested;
  processorCount = systemProcessors();
  const int n = requested >= 1 && requested <= processorCount ? requested : processorCount;
  for (int k = 1; k <= 2 * processorCount; k++) startHelper(k);
  setCounts(n);
}

void setThreadCount(int requested) {
  requestedThreads = requested;
  // The options may change before the first initialise: there is nothing to resize yet.
  if (!pool().started) return;
  setCounts(requested >= 1 && requested <= MAX_THREADS ? requested : processorCount);
}

int helperCount() { return pool().helpers; }

void lockTablebase() { pool().tablebaseMutex.lock(); }

void unlockTablebase() { pool().tablebaseMutex.unlock(); }

// ---------------------------------------------------------------------------
// Split rights

SplitLimiter* splitLimiter() { return &pool().limiter; }

ThreadSlot* threadSlot(int index) { return &pool().slots[index]; }

int claimSplitRight(SplitLimiter* limiter, int id) {
  const int capacity = limiter->capacity;
  bool free = false;
  for (int i = 0; i < capacity; i++) {
    int holder = limiter->ids[i];
    if (holder == id) return 1;
    if (holder == 0) free = true;
  }
  if (!free) return 0;
  std::lock_guard<std::mutex> lock(limiter->mutex);
  for (int i = 0; i < capacity; i++) {
    if (limiter->ids[i] != 0) continue;
    // A registered master lends its own run token while it only hands out.
    if (semaphoreTryWait(&pool().donateSlots) != 0) return 0;
    limiter->ids[i] = id;
    semaphorePost(&pool().runSlots);
    return 1;
  }
  return 0;
}

void releaseSplitRight(SplitLimiter* limiter, int id) {
  std::lock_guard<std::mutex> lock(limiter->mutex);
  for (std::atomic<int>& holder : limiter->ids)
    if (holder == id) {
      holder = 0;
      return;
    }
}

// ---------------------------------------------------------------------------
// Hand-out and join

bool handOutMove(Position* pos, int depth, int* beta, int* alpha, Move* killers, Move* pv, Move m,
                 Position* child) {
  Pool& p = pool();
  Board* b = pos->pg;
  b->splitPoint = pos;
  assert(!holdsSearchLock() && "a run token is awaited under a split lock");
  semaphoreWait(&p.runSlots);
  ChildCount* mine = &p.slots[b->threadId - 1].childCount;
  // The moves searched so far count for this one, wherever it is searched:
  // late moves are reduced as late ones.
  takeHandedBack(mine, pos, child);
  // Never block for a helper while holding a token: with more threads than
  // processors every thread could end up waiting. The master searches the
  // move itself on that token instead.
  const int k = popIdleHelper();
  if (k < 0) return false;
  ThreadSlot& slot = p.slots[k];
  Position* h = slot.helperPosition;
  copyFromMaster(h, pos);
  Board* hb = h->pg;
  hb->threadId = k + 1;
  writeGeneration(hb, searchGeneration);
  hb->parentBoard = b;
  hb->splitPoint = &noSplitPosition;
  copySplitPosition(&slot.childCopy, child);
  resetMoveStack(&slot.childCopy);
  slot.job = {pos, h, &slot.childCopy, depth, beta, alpha, killers, pv, m};
  assignWork(&slot.worker, mine);
  assert(b->splitPoint == pos);
  return true;
}

void joinSplit(Position* pos, Position* child) {
  Pool& p = pool();
  Board* b = pos->pg;
  assert(b->splitPoint != &noSplitPosition);
  assert(!holdsSearchLock() && "helpers and a run token are awaited under a split lock");
  releaseSplitRight(&p.limiter, b->threadId);
  b->splitPoint = nullptr;
  ChildCount* mine = &p.slots[b->threadId - 1].childCount;
  waitForChildren(mine);
  takeHandedBack(mine, pos, child);
  semaphorePost(&p.donateSlots);
  semaphoreWait(&p.runSlots);
  writeGeneration(b, searchGeneration);
}

#ifndef NDEBUG
namespace {
thread_local int searchLocksHeld = 0;
}  // namespace

void noteSearchLock(int change) {
  searchLocksHeld += change;
  assert(searchLocksHeld >= 0);
}

bool holdsSearchLock() { return searchLocksHeld > 0; }
#endif

std::mutex* splitLockFor(const Position* pos) {
  const Board* b = pos->pg;
  if (pos->nodeFlags & NF_HELPER_ROOT) return &pool().slots[b->parentBoard->threadId - 1].splitMutex;
  if (b->splitPoint == pos) return &pool().slots[b->threadId - 1].splitMutex;
  return nullptr;
}

Window readWindow(const Position* pos, const int* alpha, const int* beta) {
  SplitLock lock(pos);
  return {loadShared(alpha), loadShared(beta)};
}

void returnRunToken() { semaphorePost(&pool().runSlots); }

void takeRunToken() { semaphoreWait(&pool().runSlots); }

int idleHelpers() {
  IdleQueue& q = pool().idleQueue;
  std::lock_guard<std::mutex> lock(q.mutex);
  return (q.tail - q.head + THREAD_SLOTS) % THREAD_SLOTS;
}

int runTokens() {
  Semaphore& s = pool().runSlots;
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.count_;
}
