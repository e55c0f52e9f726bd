// Threaded searches in this process's own engine code, watched from the
// pool's side: after every search at 2, 3 and 4 threads the run tokens, the
// helpers and the split limiter are back at rest; a stop while helpers
// search the root's moves lets no more than one further root move start per
// thread; a split node stores the bound that its helpers' moves gave it; the
// root's best move, falling at a split root, is rescued and reported outside
// the split lock, and no line reaches the host after a better one; a cut-off
// by the master's own move at its split node stops its helpers; mates come
// out the same at 4 threads as at 1. Nothing here depends on the machine's
// speed: waits end on the event, with a long safety limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "legalmove.h"
#include "mates.h"
#include "perft.h"
#include "rootsearch.h"
#include "search.h"
#include "searchtools.h"
#include "vrnmain.h"
#include "wait_limit.h"

namespace {

using namespace std::chrono_literals;

constexpr int THREAD_COUNTS[] = {2, 3, 4};
// Many root moves, none of them forced.
constexpr const char* MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";
// 26 root moves and a search that reaches the reports' depth quickly.
constexpr const char* ROOKS = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// Root moves are reported from this depth on.
constexpr int ROOT_REPORT_DEPTH = 10;

// Runs a search on a thread of its own: one that never ends is a hang, which
// is reported before the process ends (its threads cannot be joined).
void watched(const std::function<void()>& search) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    search();
    done = true;
  });
  if (!waitUntil([&] { return done.load(); })) {
    ADD_FAILURE() << "the search never ended";
    std::abort();
  }
  thread.join();
}

int parkedHelpers() {
  int parked = 0;
  for (int k = 1; k <= helperCount(); k++) parked += threadSlot(k)->parked ? 1 : 0;
  return parked;
}

// Every helper is queued for work, or left out by the thread count.
bool helpersAtRest() { return idleHelpers() + parkedHelpers() == helperCount(); }

bool limiterEmpty() {
  for (const std::atomic<int>& id : splitLimiter()->ids)
    if (id != 0) return false;
  return true;
}

// The threads that searched nodes deep enough to poll.
std::mutex pollMutex;
std::set<std::thread::id> pollingThreads;

void notePollingThread() {
  std::lock_guard lock(pollMutex);
  pollingThreads.insert(std::this_thread::get_id());
}

int threadsThatSearched() {
  std::lock_guard lock(pollMutex);
  return int(pollingThreads.size());
}

class PoolThink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSearchTestEngine();
    startThreadPool(0);
  }
  void TearDown() override {
    pollHook = nullptr;
    currentMoveHook = nullptr;
    pvHook = nullptr;
    stopSearch = 0;
    setThreadCount(1);
  }

  // Every helper queued again, then n search threads.
  static void startWith(int n) {
    setThreadCount(processorCount);
    ASSERT_TRUE(waitUntil([] { return idleHelpers() == helperCount(); }))
        << idleHelpers() << " of " << helperCount() << " helpers queued for work";
    setThreadCount(n);
    stopSearch = 0;
    std::lock_guard lock(pollMutex);
    pollingThreads.clear();
    pollHook = notePollingThread;
  }

  // What a search must leave behind, however it ended.
  static void expectAtRest(int n) {
    ASSERT_TRUE(waitUntil(helpersAtRest)) << idleHelpers() << " queued, " << parkedHelpers() << " left out, of "
                                          << helperCount();
    EXPECT_EQ(runTokens(), n - 1) << "thread 1 keeps one token, the others are free";
    EXPECT_TRUE(limiterEmpty()) << "no thread is a split master any more";
  }
};

// The root counts every legal move, whichever thread searched it: a root
// that counted one would end a think as if it had a single legal move.
TEST_F(PoolThink, EverySearchLeavesThePoolAtRest) {
  const int depth = sanitizedBuild() ? 9 : 11;
  ASSERT_EQ(setUpGame(MIDDLEGAME), 0);
  const int legalMoves = int(perft(&gamePosition, 1));
  for (int n : THREAD_COUNTS) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    startWith(n);
    RootSearch r;
    watched([&] { r = searchRootTo(MIDDLEGAME, depth); });
    ASSERT_FALSE(r.pv.empty());
    EXPECT_GT(threadsThatSearched(), 1) << "helpers took part";
    EXPECT_EQ(r.movesSearched, legalMoves);
    expectAtRest(n);
  }
}

// ---------------------------------------------------------------------------
// A stop while helpers search the root's moves

// Root moves reported at the depth of the stop, before and after it.
struct RootMoves {
  std::mutex mutex;
  int depth = 0;
  bool stopped = false;
  std::set<Move> before;
  std::set<Move> after;
};
RootMoves rootMoves;

// Stops at the first root move that a helper reports: the root is then a
// split point, and the rest of its moves wait to be handed out.
void onRootMove(int depth, Position* child, int) {
  if (!child) return;
  std::lock_guard lock(rootMoves.mutex);
  const Move m = child->lastMove;
  if (rootMoves.stopped) {
    if (!rootMoves.before.count(m)) rootMoves.after.insert(m);
    return;
  }
  if (depth != rootMoves.depth) rootMoves.before.clear();
  rootMoves.depth = depth;
  rootMoves.before.insert(m);
  if (child->pg->threadId != 1) {
    stopSearch = 1;
    rootMoves.stopped = true;
  }
}

// One iteration after another until the stop, as an infinite think runs.
void deepenUntilStopped(int lastDepth) {
  Position* root = &gamePosition;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move noExclusions[1] = {NO_MOVE};
  for (int d = 1; d <= lastDepth && !stopSearch; d++) {
    rootDepth = d;
    resetMoveStack(root);
    Move pv[MAX_PV] = {NO_MOVE};
    const int score = searchNode(root, d, INFINITE_SCORE, -INFINITE_SCORE, killers, pv, noExclusions);
    if (!stopSearch) lastRootScore = score;
  }
}

// Once the stop is seen, each thread may still start the root move it was
// handed before the stop, and the split root one more that it was handing
// out: at most n in all, however long each takes. Without the stop at the
// split root every remaining move would start.
TEST_F(PoolThink, AStopAtASplitRootStartsAtMostOneMoreMovePerThread) {
  for (int n : THREAD_COUNTS) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    startWith(n);
    {
      std::lock_guard lock(rootMoves.mutex);
      rootMoves.depth = 0;
      rootMoves.stopped = false;
      rootMoves.before.clear();
      rootMoves.after.clear();
    }
    ASSERT_NE(prepareTestRoot(ROOKS), nullptr);
    startHashSearch(&hashTable, true);
    currentMoveHook = onRootMove;
    watched([] { deepenUntilStopped(ROOT_REPORT_DEPTH + 1); });
    currentMoveHook = nullptr;
    unmarkGameHistory(&hashTable);
    std::lock_guard lock(rootMoves.mutex);
    ASSERT_TRUE(rootMoves.stopped) << "no helper searched a root move";
    EXPECT_LE(int(rootMoves.after.size()), n) << rootMoves.before.size() << " root moves started before the stop";
    expectAtRest(n);
  }
}

// ---------------------------------------------------------------------------
// The bound of a split node

// Black takes the queen with Rxd5. The table gives the node a pawn move as
// its move, so that its own thread searches that first and a helper takes the
// queen: the bound stored must be the one the helper's score makes.
TEST_F(PoolThink, ASplitNodeStoresTheBoundItsHelpersFound) {
  const char* fen = "3rk3/pp6/8/3Q4/8/8/PP6/4K3 w - - 0 1";
  const int depth = 8;
  struct Case {
    int beta, alpha;
  };
  const Case windows[] = {{INFINITE_SCORE, 0}, {100, 0}};
  for (int n : {2, 4}) {
    for (const Case& w : windows) {
      SCOPED_TRACE(std::to_string(n) + " threads, window " + std::to_string(w.alpha) + ".." + std::to_string(w.beta));
      startWith(n);
      Position* root = prepareTestRoot(fen);
      ASSERT_NE(root, nullptr);
      NodeBelow below(root, "e1e2");
      Position* node = &below.node;
      const int depthKey = 2 * depth + (hasThreat(node) ? 1 : 0);
      // A table move, not deep enough to answer the node.
      uint32_t pre = 0;
      HashEntry* planted = acquireHashEntry(&hashTable, node->key, uint8_t(depthKey - 2), 2, &pre);
      ASSERT_NE(planted, nullptr);
      setEntryDepthKey(planted, depthKey - 2);
      setEntryMove(planted, moveByText(node, "a7a6"));
      releaseHashEntry(planted, makeHashWord(boundLower, -500));

      Move killers[2] = {NO_MOVE, NO_MOVE};
      Move pv[MAX_PV] = {NO_MOVE};
      int score = 0;
      watched([&] { score = searchNode(node, depth, w.beta, w.alpha, killers, pv, nullptr); });
      EXPECT_GT(threadsThatSearched(), 1) << "helpers took part";
      EXPECT_GE(score, std::min(w.beta, 300)) << "the queen is taken";
      EXPECT_LT(score, 9000);
      const HashEntry* e = probeHash(&hashTable, node->key);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(entryDepthKey(e), depthKey);
      EXPECT_EQ(entryScore(e), score);
      EXPECT_EQ(entryState(e) & boundExact, score >= w.beta ? uint32_t(boundLower) : uint32_t(boundExact));
      expectAtRest(n);
    }
  }
}

// ---------------------------------------------------------------------------
// The root's best move in doubt at a split root

// White's queen against the bare king; Qd7+ gives the queen away to the king,
// every other queen move keeps it.
constexpr const char* QUEEN_ENDING = "4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1";
constexpr const char* GIVEAWAY = "d2d7";
// The last iteration's score, far above anything the queen ending gives: the
// best move's line, reported at the root, always asks for the rescue.
constexpr int FAR_ABOVE = 5000;

// What the threads of a split root did, seen through the engine's hooks.
struct RootWatch {
  std::mutex mutex;
  std::map<Move, std::thread::id> searchedBy;  // root moves at their searching thread
  std::vector<std::pair<Move, int>> lines;     // reported: first move, score
  std::thread::id master;
  const int* alpha = nullptr;                   // the split root's
  int pollsAfterRaise = 0;                      // by threads that search no root move
  bool waitTimedOut = false;
  bool masterDone = false;
  std::function<void(std::thread::id)> onPoll;  // runs on every polling thread
};
RootWatch watch;

void noteRootMove(int depth, Position* child, int) {
  if (!child || depth != rootDepth) return;
  std::lock_guard lock(watch.mutex);
  watch.searchedBy[child->lastMove] = std::this_thread::get_id();
}

void noteRootLine(int, int score, const Move* pv, int) {
  std::lock_guard lock(watch.mutex);
  watch.lines.push_back({pv[0], score});
}

bool alphaRaised() { return loadShared(watch.alpha) > -INFINITE_SCORE; }

bool searchesARootMove(std::thread::id thread) {
  for (const auto& [move, searcher] : watch.searchedBy)
    if (searcher == thread) return true;
  return false;
}

bool searches(std::thread::id thread, Move m) {
  std::lock_guard lock(watch.mutex);
  auto it = watch.searchedBy.find(m);
  return it != watch.searchedBy.end() && it->second == thread;
}

bool reported(Move m) {
  std::lock_guard lock(watch.mutex);
  for (const auto& [move, score] : watch.lines)
    if (move == m) return true;
  return false;
}

void noteRootPoll() {
  const std::thread::id me = std::this_thread::get_id();
  {
    std::lock_guard lock(watch.mutex);
    if (me != watch.master && !searchesARootMove(me) && alphaRaised()) watch.pollsAfterRaise++;
  }
  if (watch.onPoll) watch.onPoll(me);
}

// Holds the polling thread until pred holds; a wait that meets the limit
// fails the test.
void holdUntil(const std::function<bool()>& pred) {
  if (waitUntil(pred)) return;
  std::lock_guard lock(watch.mutex);
  watch.waitTimedOut = true;
}

bool masterDone() {
  std::lock_guard lock(watch.mutex);
  return watch.masterDone;
}

void resetWatch() {
  std::lock_guard lock(watch.mutex);
  watch.searchedBy.clear();
  watch.lines.clear();
  watch.pollsAfterRaise = 0;
  watch.waitTimedOut = false;
  watch.masterDone = false;
  watch.onPoll = nullptr;
}

Move queenEndingMove(const char* text) {
  EXPECT_EQ(setUpGame(QUEEN_ENDING), 0);
  return gameMoveByText(text);
}

// The queen ending's root, split by thread 1 at depth rootDepth after a first
// move of its own (searched shallow: the helpers only copy the child it left
// made), with the giveaway as the last iteration's best move. Each helper
// gets one of the moves handed out; then thread 1 searches its own move, if
// any, as a split node does when no helper is idle; the join waits for all.
void splitRoot(int depth, const std::vector<Move>& handedOut, Move own = NO_MOVE) {
  Position* root = prepareTestRoot(QUEEN_ENDING);
  ASSERT_NE(root, nullptr);
  rootDepth = depth;
  lastRootScore = FAR_ABOVE;
  mayStop = 1;
  Move noExclusions[1] = {NO_MOVE};
  Position child;
  runMoveStep(root, 4, moveByText(root, "e1e2"), &child, INFINITE_SCORE, -INFINITE_SCORE, noExclusions);
  root->hashMove = moveByText(root, GIVEAWAY);
  root->bestScore = -INFINITE_SCORE;
  int beta = INFINITE_SCORE, alpha = -INFINITE_SCORE;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  watch.alpha = &alpha;
  watch.master = std::this_thread::get_id();
  currentMoveHook = noteRootMove;
  pvHook = noteRootLine;
  pollHook = noteRootPoll;
  ASSERT_EQ(claimSplitRight(splitLimiter(), mainBoard.threadId), 1);
  for (Move m : handedOut) ASSERT_TRUE(handOutMove(root, depth, &beta, &alpha, killers, pv, m, &child));
  if (own != NO_MOVE) {
    takeRunToken();
    searchMove(root, depth, &beta, &alpha, killers, pv, own, &child, noExclusions);
    returnRunToken();
    std::lock_guard lock(watch.mutex);
    watch.masterDone = true;
  }
  joinSplit(root, &child);
  pvHook = nullptr;
  pollHook = nullptr;
  currentMoveHook = nullptr;
  lastRootScore = -INFINITE_SCORE;
}

void expectLegalLines() {
  for (const auto& [move, score] : watch.lines) {
    ASSERT_EQ(setUpGame(QUEEN_ENDING), 0);
    EXPECT_TRUE(isLegalMove(&gamePosition, move)) << moveText(move);
  }
}

// A helper given the root's best move sees it fall far below the last score:
// it reports the line and runs the rescue search, deep enough here for the
// rescue's own nodes to split among further helpers. Neither may run under
// the root's split lock, where a wait for a run token could stall the split's
// other threads (debug builds assert it).
TEST_F(PoolThink, AHelpersRescueSplitsOutsideTheSplitLock) {
  const Move giveaway = queenEndingMove(GIVEAWAY);
  startWith(4);
  resetWatch();
  watched([giveaway] { splitRoot(12, {giveaway}); });
  EXPECT_EQ(int(mayStop), 0) << "the best move fell";
  std::lock_guard lock(watch.mutex);
  ASSERT_EQ(watch.lines.size(), 1u);
  EXPECT_EQ(watch.lines[0].first, giveaway);
  EXPECT_GT(watch.pollsAfterRaise, 0) << "the rescue's nodes split";
  expectLegalLines();
  expectAtRest(4);
}

// Thread 1 searches the root's best move itself at its own split root, while
// a helper holds another move: the rescue runs outside thread 1's split lock
// too, and its best move is next on the root's stack.
TEST_F(PoolThink, TheMastersRescueRunsOutsideItsSplitLock) {
  const Move giveaway = queenEndingMove(GIVEAWAY), other = queenEndingMove("e1f1");
  startWith(4);
  resetWatch();
  // The helper's move scores above the giveaway: it waits until thread 1 is done.
  watch.onPoll = [other](std::thread::id me) {
    if (searches(me, other)) holdUntil(masterDone);
  };
  watched([giveaway, other] { splitRoot(12, {other}, giveaway); });
  EXPECT_EQ(int(mayStop), 0) << "the best move fell";
  const Position* root = &gamePosition;
  ASSERT_EQ(root->cur - root->moveStack, 1) << "the rescue's move is next";
  const Move rescued = root->cur[-1];
  EXPECT_NE(rescued, giveaway);
  std::lock_guard lock(watch.mutex);
  EXPECT_FALSE(watch.waitTimedOut);
  ASSERT_FALSE(watch.lines.empty());
  EXPECT_EQ(watch.lines[0].first, giveaway);
  expectLegalLines();
  EXPECT_TRUE(isLegalMove(&gamePosition, rescued)) << moveText(rescued);
  expectAtRest(4);
}

// Helper A's best move falls and its rescue search holds A back from
// reporting until helper B, whose move scores above A's, has reported: A's
// line, raised first but sent last, must not reach the host after B's, since
// the host's best move is the first move of the last line.
TEST_F(PoolThink, ALineRaisedBeforeAnotherIsNotReportedAfterIt) {
  const Move giveaway = queenEndingMove(GIVEAWAY), better = queenEndingMove("d2d1");
  startWith(4);
  resetWatch();
  watch.onPoll = [giveaway, better](std::thread::id me) {
    if (searches(me, better)) holdUntil(alphaRaised);
    if (searches(me, giveaway) && alphaRaised()) holdUntil([better] { return reported(better); });
  };
  watched([giveaway, better] { splitRoot(ROOT_REPORT_DEPTH, {giveaway, better}); });
  std::lock_guard lock(watch.mutex);
  EXPECT_FALSE(watch.waitTimedOut) << "a thread held back until the limit: the other could not go on";
  ASSERT_FALSE(watch.lines.empty());
  EXPECT_EQ(moveText(watch.lines.back().first), moveText(better)) << watch.lines.size() << " lines";
  for (size_t i = 1; i < watch.lines.size(); i++)
    EXPECT_GT(watch.lines[i].second, watch.lines[i - 1].second) << "line " << i;
  expectLegalLines();
  expectAtRest(4);
}

// ---------------------------------------------------------------------------
// A raise of alpha by the master's own move at its split node

// Holds every thread but the master at its first poll until released.
struct HelperHold {
  std::thread::id master;
  std::atomic<int> polls{0};
  std::atomic<bool> released{false};
  std::atomic<bool> timedOut{false};
};
HelperHold hold;

void holdHelpers() {
  if (std::this_thread::get_id() == hold.master) return;
  hold.polls++;
  if (!waitUntil([] { return hold.released.load(); })) hold.timedOut = true;
}

// Black takes the queen with Rxd5. With no helper idle the master searches
// that move itself while its helper, held at its first poll, is inside a
// quiet move: the master's cut-off must reach the helper as a new generation
// (its Board falls behind the master's), so that the helper gives its move
// up at the next check instead of searching it to the end before the join.
TEST_F(PoolThink, AMastersOwnCutOffStopsItsHelper) {
  const int depth = 8;
  startWith(2);
  Position* root = prepareTestRoot("3rk3/pp6/8/3Q4/8/8/PP6/4K3 w - - 0 1");
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "e1e2");
  Position* node = &below.node;
  int beta = 100, alpha = 0;
  Position child;
  // The first move, searched shallow: only the child scratch it leaves matters.
  runMoveStep(node, 4, moveByText(node, "a7a6"), &child, beta, alpha);
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  const Move quiet = moveByText(node, "b7b6"), takesQueen = moveByText(node, "d8d5");
  hold.polls = 0;
  hold.released = false;
  hold.timedOut = false;
  pollHook = holdHelpers;
  const Board* helperBoard = nullptr;
  watched([&] {
    hold.master = std::this_thread::get_id();
    ASSERT_EQ(claimSplitRight(splitLimiter(), mainBoard.threadId), 1);
    ASSERT_TRUE(handOutMove(node, depth, &beta, &alpha, killers, pv, quiet, &child));
    // An idle slot may still hold an earlier search's job for the same move and node.
    for (int k = 1; k <= helperCount(); k++)
      if (threadSlot(k)->worker.status != idle && threadSlot(k)->job.move == quiet &&
          threadSlot(k)->job.splitPosition == node)
        helperBoard = threadSlot(k)->helperPosition->pg;
    EXPECT_TRUE(waitUntil([] { return hold.polls > 0; })) << "the helper searches";
    takeRunToken();
    searchMove(node, depth, &beta, &alpha, killers, pv, takesQueen, &child, nullptr);
    returnRunToken();
    EXPECT_GE(alpha, beta) << "the queen is taken: a cut-off";
    EXPECT_TRUE(helperBoard && leftBehind(helperBoard)) << "the raise reached the helper";
    const int pollsHeld = hold.polls;
    hold.released = true;
    joinSplit(node, &child);
    EXPECT_EQ(hold.polls - pollsHeld, 0) << "the helper searched on after the cut-off";
  });
  pollHook = nullptr;
  EXPECT_FALSE(hold.timedOut);
  expectAtRest(2);
}

// ---------------------------------------------------------------------------
// Mates, one clear solution each

// The mates up to 3 moves (2 in sanitized builds) search deep enough to split.
TEST_F(PoolThink, MatesAtFourThreadsAsAtOne) {
  const int longest = sanitizedBuild() ? 2 : 3;
  for (const MateCase& c : loadMates()) {
    if (c.distance > longest || mayBeFoundOneMoveLate(c)) continue;
    SCOPED_TRACE(c.fen);
    const int depth = mateDepth(c.distance);
    setThreadCount(1);
    const RootSearch one = searchRootTo(c.fen.c_str(), depth);
    startWith(4);
    RootSearch four;
    watched([&] { four = searchRootTo(c.fen.c_str(), depth); });
    ASSERT_FALSE(one.pv.empty());
    ASSERT_FALSE(four.pv.empty());
    EXPECT_EQ(moveText(four.pv[0]), moveText(one.pv[0]));
    EXPECT_EQ(four.score, one.score);
    EXPECT_EQ(four.score, 9999 - 2 * c.distance);
    expectAtRest(4);
  }
}

}  // namespace
