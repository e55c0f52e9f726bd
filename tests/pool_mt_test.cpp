// The thread pool: its counts and limits in this process's own engine code,
// then searches through the loaded library with helpers at work, changing
// the thread count between searches, and a soak of short searches stopped
// at random moments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "engine_host.h"
#include "game.h"
#include "legalmove.h"
#include "moves.h"
#include "perft.h"
#include "return_watch.h"
#include "rootsearch.h"
#include "search.h"
#include "vrnmain.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> gameFens(size_t count) {
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  std::vector<std::string> fens;
  std::string line;
  while (fens.size() < count && std::getline(in, line)) fens.push_back(line.substr(0, line.find(" c0 ")));
  return fens;
}

// ---------------------------------------------------------------------------
// The pool in this process

class Pool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initSearchTestEngine();
    startThreadPool(0);
  }
  void TearDown() override { setThreadCount(1); }
};

TEST_F(Pool, CountsFollowTheRequest) {
  EXPECT_EQ(processorCount, std::min(int(std::thread::hardware_concurrency()), MAX_THREADS));
  EXPECT_EQ(helperCount(), 2 * processorCount);
  struct Case {
    int requested;
    int threads;
  };
  const Case cases[] = {
      {0, processorCount}, {-3, processorCount}, {41, processorCount}, {1, 1}, {4, 4}, {40, 40},
  };
  for (const Case& c : cases) {
    setThreadCount(c.requested);
    EXPECT_EQ(threadCount, c.threads) << c.requested;
    EXPECT_EQ(slotsInUse, 2 * c.threads + 1) << c.requested;
    EXPECT_EQ(runTokens(), c.threads - 1) << "thread 1 holds one token";
  }
}

TEST_F(Pool, SplitMastersAreLimited) {
  SplitLimiter* limiter = splitLimiter();
  // Every master is a searching thread that holds a run token to lend.
  setThreadCount(4);
  for (int master = 2; master <= 3; master++) takeRunToken();
  EXPECT_EQ(claimSplitRight(limiter, 1), 1);
  EXPECT_EQ(claimSplitRight(limiter, 2), 1);
  EXPECT_EQ(claimSplitRight(limiter, 3), 0) << "two masters at most with 8 threads or fewer";
  EXPECT_EQ(claimSplitRight(limiter, 1), 1) << "a registered master keeps its right";
  releaseSplitRight(limiter, 1);
  EXPECT_EQ(claimSplitRight(limiter, 3), 1);
  releaseSplitRight(limiter, 2);
  releaseSplitRight(limiter, 3);

  setThreadCount(9);
  for (int master = 2; master <= 4; master++) takeRunToken();
  for (int id = 1; id <= 3; id++) EXPECT_EQ(claimSplitRight(limiter, id), 1) << id;
  EXPECT_EQ(claimSplitRight(limiter, 4), 0);
  for (int id = 1; id <= 3; id++) releaseSplitRight(limiter, id);
}

TEST_F(Pool, RegisteredMasterLendsItsToken) {
  setThreadCount(3);
  EXPECT_EQ(runTokens(), 2);
  ASSERT_EQ(claimSplitRight(splitLimiter(), 1), 1);
  EXPECT_EQ(runTokens(), 3);
  releaseSplitRight(splitLimiter(), 1);
}

bool waitForIdle(int count) {
  return waitUntil([count] { return idleHelpers() == count; });
}

TEST_F(Pool, HelpersDroppedByALowerCountComeBack) {
  if (processorCount < 2) GTEST_SKIP() << "one processor: no helper is ever dropped";
  ASSERT_TRUE(waitForIdle(helperCount())) << idleHelpers() << " of " << helperCount() << " helpers queued";
  setThreadCount(1 + (processorCount > 2));
  // Searches deep enough to split pop helpers; those beyond the count are dropped.
  for (const std::string& fen : gameFens(4)) {
    ReturnWatch watch("the search of " + fen);
    searchRootTo(fen.c_str(), sanitizedBuild() ? 9 : 11);
  }
  setThreadCount(processorCount);
  EXPECT_TRUE(waitForIdle(helperCount())) << idleHelpers() << " of " << helperCount() << " helpers queued";
}

// A split node hands its second and third moves out one after the other: the
// helper of the third starts from the node's count with the second move in
// it, so that late moves are reduced as late ones wherever they are searched.
TEST_F(Pool, AFinishedHelpersMoveCountsForTheNextMoveHandedOut) {
  if (processorCount < 2) GTEST_SKIP() << "one processor: the pool has no helper to spare";
  ASSERT_TRUE(waitForIdle(helperCount())) << idleHelpers() << " of " << helperCount() << " helpers queued";
  // An idle slot keeps its last job: an earlier run of this test left one for
  // the same move of a node at the same stack address.
  for (int k = 1; k <= helperCount(); k++) threadSlot(k)->job = SplitJob{};
  setThreadCount(2);
  Position* root = prepareTestRoot("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "f1c4");
  Position* node = &below.node;
  // The node as its move loop finds it: a full window, nothing searched yet.
  int beta = INFINITE_SCORE, alpha = -INFINITE_SCORE;
  node->firstBeta = node->estimate = beta;
  node->bestScore = alpha;
  node->futilityGap = -9999;
  node->hashMove = NO_MOVE;
  node->movesSearched = 0;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  Position child;
  // The master searches the first move itself.
  searchMove(node, 4, &beta, &alpha, killers, pv, moveByText(node, "g8e7"), &child, nullptr);
  ASSERT_EQ(node->movesSearched, 1);
  ASSERT_EQ(claimSplitRight(splitLimiter(), mainBoard.threadId), 1);
  const Move second = moveByText(node, "g8f6"), third = moveByText(node, "f8c5");
  ASSERT_TRUE(handOutMove(node, 4, &beta, &alpha, killers, pv, second, &child));
  ASSERT_TRUE(waitUntil([] { return runTokens() == 2; })) << "the second move's helper gives its token back";
  ASSERT_TRUE(handOutMove(node, 4, &beta, &alpha, killers, pv, third, &child));
  {
    ReturnWatch watch("the join of the split's helpers");
    joinSplit(node, &child);
  }
  EXPECT_EQ(node->movesSearched, 3);
  int helpers = 0;
  for (int k = 1; k <= helperCount(); k++) {
    const ThreadSlot* slot = threadSlot(k);
    if (slot->job.move != third || slot->job.splitPosition != node) continue;
    helpers++;
    EXPECT_EQ(slot->helperPosition->movesSearched, 3) << "started from 2, counted its own move";
  }
  EXPECT_EQ(helpers, 1);
  setThreadCount(processorCount);  // helpers set aside by the count of 2 come back
}

// ---------------------------------------------------------------------------
// Through the library, as a host drives it

EngineOps& engineWithThreads(int threads) {
  EngineOps& ops = EngineHost::get().ops();
  static bool initialised = false;
  EngineOptions options;
  ops.getOptions(&options);
  options.threads = threads;
  ops.setOptions(&options);
  if (!initialised) ops.initialize(32 << 20, 0);
  initialised = true;
  return ops;
}

// The best move of the last line reported for index 0.
Move lastBestMove() {
  Move best = NO_MOVE;
  for (const PvRecord& r : hostRecords().pvReports)
    if (r.pvIndex == 0 && !r.pv.empty()) best = r.pv[0];
  return best;
}

// Every line the engine reported replays legally from fen.
void expectLegalLines(const std::string& fen) {
  for (const PvRecord& r : hostRecords().pvReports) {
    ASSERT_EQ(setUpGame(fen.c_str()), 0);
    for (Move m : r.pv) {
      ASSERT_TRUE(isLegalMove(&gamePosition, m)) << fen << " depth " << r.depth << " move " << moveText(m);
      ASSERT_EQ(playMove(m), 0);
    }
  }
}

int searchDepth() { return sanitizedBuild() ? 9 : 11; }


// No hook or record of an earlier test on the recording host, before and after.
class PoolSearch : public ::testing::Test {
 protected:
  void SetUp() override { resetRecordingHost(); }
  void TearDown() override { resetRecordingHost(); }
};

TEST_F(PoolSearch, HelpersSearchWithEveryThreadCount) {
  initSearchTestEngine();
  const std::vector<std::string> fens = gameFens(sanitizedBuild() ? 4 : 8);
  for (int threads : {2, 4, 8, 1, 4}) {
    EngineOps& ops = engineWithThreads(threads);
    for (const std::string& fen : fens) {
      clearHostRecords();
      ops.clearHash();
      ASSERT_EQ(ops.setPosition(fen.c_str()), 0);
      ops.setTimeControl(0, searchDepth(), 0, 0, 0);
      ops.clearStop();
      watchedThink(ops);
      ASSERT_NE(lastBestMove(), NO_MOVE) << fen << " with " << threads << " threads";
      expectLegalLines(fen);
    }
  }
}

// Mates stay exact when helpers search the root's moves too.
TEST_F(PoolSearch, MatesWithFourThreads) {
  initSearchTestEngine();
  EngineOps& ops = engineWithThreads(4);
  struct Case {
    const char* fen;
    const char* best;
    int score;
  };
  const Case cases[] = {
      {"k7/8/1Q3RK1/8/8/8/8/8 w - - 7 83", "f6f8", 9997},
      {"8/2p5/2P5/4k3/8/7p/p2K4/1r6 b - - 3 66", nullptr, 9993},
      {"8/8/1p4p1/6Pp/6rP/3bk2K/4p3/4R3 b - - 11 49", nullptr, 9991},
  };
  for (const Case& c : cases) {
    clearHostRecords();
    ops.clearHash();
    ASSERT_EQ(ops.setPosition(c.fen), 0);
    ops.setTimeControl(0, 15, 0, 0, 0);
    ops.clearStop();
    watchedThink(ops);
    const HostRecords r = hostRecords();
    ASSERT_FALSE(r.pvReports.empty()) << c.fen;
    EXPECT_EQ(r.pvReports.back().score, c.score) << c.fen;
    if (c.best) {
      EXPECT_EQ(moveText(lastBestMove()), c.best);
    }
    expectLegalLines(c.fen);
  }
}

// The legal moves of fen, by the generator of this process's own engine code.
std::set<Move> legalMoves(const char* fen) {
  EXPECT_EQ(setUpGame(fen), 0) << fen;
  Position probe;
  copyPosition(&probe, &gamePosition);
  probe.nodeFlags &= NF_EP_POSSIBLE;
  resetMoveStack(&probe);
  std::set<Move> moves;
  for (Move m = nextMove(&probe); m != NO_MOVE; m = nextMove(&probe))
    if (isLegalMove(&gamePosition, m)) moves.insert(m);
  EXPECT_EQ(moves.size(), perft(&gamePosition, 1)) << fen;
  return moves;
}

// The root moves the engine announced, by iteration depth.
std::map<int, std::set<Move>> announcedMoves(const HostRecords& r) {
  std::map<int, std::set<Move>> byDepth;
  for (const CurrentMoveRecord& m : r.currentMoves)
    if (m.move != NO_MOVE) byDepth[m.depth].insert(m.move);
  return byDepth;
}

std::string missingMoves(const std::set<Move>& legal, const std::set<Move>& announced) {
  std::string text;
  for (Move m : legal)
    if (!announced.count(m)) {
      text += ' ';
      text += moveText(m);
    }
  return text;
}

// A slow host (a GUI pipe may take milliseconds per line) keeps a helper's
// report of a new best root move in progress for long. Meanwhile neither the
// root nor the other helpers may take the raised alpha against the beta that
// the report's fold is about to widen again for a cut-off: every iteration
// searches, and announces, every legal move. In these middlegames helpers
// find new best root moves at depths 10 to 12.
TEST_F(PoolSearch, SlowReportsLeaveNoRootMoveUnsearched) {
  const char* const fens[] = {
      "r5k1/5pp1/5q2/7P/1p6/8/p4PPK/Q2R4 w - - 2 36",
      "r5k1/1pp1b1pp/p1p5/4p2q/4P1N1/2NP4/PPP2r2/R1BQ2K1 b - - 2 17",
      "bbr2rk1/p2q2pp/8/8/1P1pN3/P2P1pP1/3P1P1P/R1BQR2K b - - 2 25",
      "r6k/1pp2prq/1pnpBQ2/4n3/4P2p/1NN5/PPP5/1K4RR w - - 7 25",
      "rn2k1r1/2qp3p/pp2p2p/1P2Pp2/2PQ1P2/P6P/5PB1/R3K1R1 w Qq - 2 19",
      "4b1k1/1Q4pp/1Pp1pp2/2Bpn2q/8/6PP/5P2/4RBK1 w - - 0 37",
  };
  initSearchTestEngine();
  EngineOps& ops = engineWithThreads(4);
  EngineOptions options;
  ops.getOptions(&options);
  setPvReportHook([](const PvRecord&) { std::this_thread::sleep_for(2ms); });
  for (const char* fen : fens) {
    const std::set<Move> legal = legalMoves(fen);
    // The threads interleave differently in every search: depth 10 is cheap enough to try thrice.
    for (int maxDepth : sanitizedBuild() ? std::vector<int>{10, 10} : std::vector<int>{10, 10, 10, 11, 12}) {
      options.maxDepth = maxDepth;
      ops.setOptions(&options);
      clearHostRecords();
      ops.clearHash();
      ASSERT_EQ(ops.setPosition(fen), 0);
      ops.setTimeControl(6, 100000, 0, 0, 0);  // time to spare: the search ends at the depth limit
      ops.clearStop();
      watchedThink(ops);
      const std::map<int, std::set<Move>> announced = announcedMoves(hostRecords());
      ASSERT_TRUE(announced.count(maxDepth)) << fen;
      for (const auto& [depth, moves] : announced)
        if (depth >= 10) {
          EXPECT_EQ(moves, legal) << fen << " depth " << depth << ", never searched:" << missingMoves(legal, moves);
        }
    }
  }
  setPvReportHook(nullptr);
  options.maxDepth = 60;
  ops.setOptions(&options);
}

// Short searches with random thread counts, ended by movetime, by a stop at
// a random moment or by a ponder hit racing the stop: every think returns,
// and the move it names is legal.
TEST_F(PoolSearch, SoakOfStoppedSearches) {
  initSearchTestEngine();
  const std::vector<std::string> fens = gameFens(200);
  const char* env = std::getenv("VARNEL_SOAK_SECONDS");
  const auto budget = std::chrono::seconds(env ? std::atoi(env) : sanitizedBuild() ? 10 : 20);
  const auto end = std::chrono::steady_clock::now() + budget;
  std::mt19937 random(12345);
  int searches = 0;
  while (std::chrono::steady_clock::now() < end) {
    const std::string& fen = fens[random() % fens.size()];
    EngineOps& ops = engineWithThreads(1 + int(random() % 8));
    clearHostRecords();
    ASSERT_EQ(ops.setPosition(fen.c_str()), 0);
    const int kind = int(random() % 3);
    const auto delay = std::chrono::milliseconds(random() % 40);
    ops.clearStop();
    std::atomic<bool> returned{false};
    std::thread think;
    if (kind == 0) {
      // A movetime search; the test plays the host's timer: the alarm, then
      // the end of the one extension it may ask for.
      ops.setTimeControl(4, 5 + int(random() % 60), 0, 0, 0);
      think = std::thread([&] {
        ops.think(1, 0);
        returned = true;
      });
      std::this_thread::sleep_for(delay);
      ops.alarm();
      std::this_thread::sleep_for(delay);
      ops.alarm();
    } else {
      ops.setTimeControl(1, 60, 0, 0, 0);  // infinite, or a ponder that a ponder hit may end
      think = std::thread([&] {
        ops.think(1, 1);
        returned = true;
      });
      std::this_thread::sleep_for(delay);
      if (kind == 2) ops.ponderHit();
      ops.stop();
    }
    // The watchdog: a think that does not return is a hang.
    if (!waitUntil([&returned] { return returned.load(); })) {
      ADD_FAILURE() << "think did not return: " << fen;
      std::abort();
    }
    think.join();
    const Move best = lastBestMove();
    if (best != NO_MOVE) {
      ASSERT_EQ(setUpGame(fen.c_str()), 0);
      ASSERT_TRUE(isLegalMove(&gamePosition, best)) << fen << " " << moveText(best);
    }
    searches++;
  }
  engineWithThreads(1);
  std::printf("%d searches\n", searches);
}

}  // namespace
