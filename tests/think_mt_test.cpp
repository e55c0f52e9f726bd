// The think entry's clock through the loaded library, against a host with
// real one-shot timers: move time, the single legal move, waiting thinks and
// the ponder hit, the one alarm extension, leftover timers, the easy move.
// Nothing is expected within a time: CI machines are loaded and sanitizers
// slow the search, so the tests wait for events and check what happened.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "host_timers.h"
#include "library_think.h"
#include "perft.h"
#include "return_watch.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// White's only legal move is Kh2.
constexpr const char* ONE_LEGAL_MOVE = "6k1/5ppp/8/8/8/8/5PP1/r5K1 w - - 0 1";
// Black's queen has just been taken on d5: only exd5 wins it back.
constexpr const char* BEFORE_QUEEN_TRADE = "r1b1kbnr/pp3ppp/2n1p3/3q4/3Q4/2N1PN2/PP3PPP/R1B1KB1R w KQkq - 0 1";
constexpr Move D4_TAKES_D5 = makeMoveCode(0x33, 0x43);

milliseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// Slot 11 on a thread of its own, as the program's engine command thread calls it.
class ThinkThread {
 public:
  explicit ThinkThread(int ponderFlag) : start_(SteadyClock::now()), thread_([this, ponderFlag] {
      thinkingLibrary().think(1, ponderFlag);
      took_ = since(start_).count();
      done_ = true;
    }) {}
  // A think a failed test left running is stopped as a host ends one.
  ~ThinkThread() {
    if (!done_) thinkingLibrary().stop();
    ReturnWatch watch("a think stopped at the end of its test");
    thread_.join();
  }
  bool done() const { return done_; }
  // False only when the think never returns.
  bool returns() {
    return waitUntil([this] { return done_.load(); });
  }
  milliseconds took() const { return milliseconds(took_.load()); }

 private:
  const SteadyClock::time_point start_;
  std::atomic<bool> done_{false};
  std::atomic<long long> took_{0};
  std::thread thread_;
};

std::vector<int> armingRequests(const HostRecords& r) {
  std::vector<int> arming;
  for (int ms : r.alarmRequests)
    if (ms != 0) arming.push_back(ms);
  return arming;
}

// Long times wherever a timer must still be armed when it is looked at.
TEST(HostTimers, RunOutOnceAndCanBeCancelledOrArmedAgain) {
  std::atomic<int> runOut{0};
  HostTimers timers([&runOut] { runOut += 1; });
  timers.request(60000);
  EXPECT_TRUE(timers.alarm.armed());
  EXPECT_FALSE(timers.extension.armed());
  timers.request(20);  // the later time replaces the earlier
  ASSERT_TRUE(waitUntil([&] { return runOut == 1; })) << "the alarm runs out";
  EXPECT_FALSE(timers.armed());
  timers.request(-60000);
  EXPECT_TRUE(timers.extension.armed());
  EXPECT_FALSE(timers.alarm.armed());
  timers.request(-20);
  ASSERT_TRUE(waitUntil([&] { return runOut == 2; })) << "the extension runs out";
  timers.request(60000);
  timers.request(-60000);
  timers.request(0);
  EXPECT_FALSE(timers.armed());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runOut, 2);
  EXPECT_EQ(timers.alarm.expiries(), 1);
  EXPECT_EQ(timers.extension.expiries(), 1);
}

// The loaded library with the timers behind its alarm requests.
class TimedThink : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRecordingHost();
    thinkingLibrary();
    EngineHost::get().reinit(timedRecordingCallbacks(&timers));
  }
  void TearDown() override {
    resetRecordingHost();
    timers.request(0);
  }

  HostTimers timers{[] { thinkingLibrary().alarm(); }};
};

// What ends it is the alarm: it ran out once, and the think had not ended before.
TEST_F(TimedThink, MoveTimeEndsAtItsAlarm) {
  prepareLibraryThink({START_FEN, {moveTime, 1000, 0, 0, 0}});
  const auto start = SteadyClock::now();
  watchedThink();
  EXPECT_GE(since(start), 750ms);
  HostRecords r = hostRecords();
  EXPECT_EQ(armingRequests(r), std::vector<int>{1000}) << "no extension: the latest time is the alarm's";
  EXPECT_EQ(timers.alarm.expiries(), 1);
  EXPECT_NE(bestLine(r), nullptr);
  EXPECT_FALSE(timers.armed());
}

TEST_F(TimedThink, OneLegalMoveStopsAtTheFirstDepthOfSevenOrMore) {
  initMoveTestTables();
  ASSERT_EQ(setUpGame(ONE_LEGAL_MOVE), 0);
  ASSERT_EQ(perft(&gamePosition, 1), 1u) << "the fixture has one legal move";
  // 60 % of the planned 18.75 s would end it much later.
  prepareLibraryThink({ONE_LEGAL_MOVE, {remainingTime, 600, 0, 0, 0}});
  watchedThink();
  HostRecords r = hostRecords();
  std::set<int> depths = reportedDepths(r);
  ASSERT_FALSE(depths.empty());
  const int last = *depths.rbegin();
  depths.erase(last);
  EXPECT_GE(last, 7);
  if (!depths.empty()) {
    EXPECT_LE(*depths.rbegin(), 6) << "an iteration of 7 or more before the last";
  }
  EXPECT_TRUE(endsWithTheFinalReport(r));
  EXPECT_FALSE(timers.armed());
}

struct WaitingCase {
  const char* what;
  int maxDepth;
};

TEST_F(TimedThink, WaitingThinkRunsUntilStop) {
  const WaitingCase cases[] = {{"still searching", 60}, {"iterations over", 4}};
  for (const WaitingCase& c : cases) {
    SCOPED_TRACE(c.what);
    prepareLibraryThink({START_FEN, {averagePerMove, 60, 0, 0, 0}, c.maxDepth});
    ThinkThread think(1);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(think.done());
    EXPECT_TRUE(armingRequests(hostRecords()).empty()) << "a waiting think arms no alarm";
    EXPECT_EQ(thinkingLibrary().stop(), 1);
    EXPECT_TRUE(think.returns()) << "the think returns after the stop";
  }
}

TEST_F(TimedThink, FixedDepthWhileWaitingSearchesOneDepthThenWaits) {
  prepareLibraryThink({START_FEN, {fixedDepth, 5, 0, 0, 0}});
  ThinkThread think(1);
  ASSERT_TRUE(waitForRecords(endsWithTheFinalReport)) << "the depth is searched and its line reported once more";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(think.done());
  EXPECT_EQ(reportedDepths(hostRecords()), std::set<int>{5});
  thinkingLibrary().stop();
  EXPECT_TRUE(think.returns()) << "the think returns after the stop";
}

TEST_F(TimedThink, PonderHitGoesOnAsATimedSearch) {
  // Plans 1875 ms; the alarm at 10 s and the latest stop at 24 s are far away.
  // The hit comes with the first line, before any iteration has ended, so it
  // cannot find the time used, however slow the machine.
  prepareLibraryThink({START_FEN, {remainingTime, 60, 0, 0, 0}});
  std::atomic<bool> hit{false};
  std::atomic<bool> armedBeforeTheHit{false};
  setPvReportHook([&](const PvRecord&) {
    if (hit.exchange(true)) return;
    armedBeforeTheHit = !armingRequests(hostRecords()).empty();
    thinkingLibrary().ponderHit();
  });
  ThinkThread think(1);
  ASSERT_TRUE(think.returns()) << "the think returns after the ponder hit, at its alarm at the latest";
  EXPECT_FALSE(armedBeforeTheHit) << "a waiting think arms no alarm";
  const std::vector<int> arming = armingRequests(hostRecords());
  ASSERT_FALSE(arming.empty());
  EXPECT_EQ(arming.front(), 10000) << "the ponder hit arms the alarm";
  EXPECT_FALSE(timers.armed()) << "the alarm is cancelled when the think ends";
  EXPECT_GE(think.took(), 1125ms) << "60 % of the planned time, counted from the start of the think";
  // The first iteration to end past 60 % ends the think with its final
  // report; only one still running at the alarm meets it, and may take the
  // one extension up to the latest stop.
  if (timers.alarm.expiries() == 0) {
    EXPECT_EQ(arming.size(), 1u);
    EXPECT_TRUE(endsWithTheFinalReport(hostRecords()));
  } else {
    EXPECT_GE(think.took(), 10000ms);
    EXPECT_TRUE(arming == std::vector<int>{10000} || arming == (std::vector<int>{10000, -14000}));
  }
}

TEST_F(TimedThink, PonderHitStopsAtOnceWhenTheTimeIsUsedAndTheMoveSettled) {
  // Plans 187 ms: used up long before the ponder hit. The queen recapture
  // keeps the best move settled from iteration to iteration.
  prepareLibraryThink({BEFORE_QUEEN_TRADE, {remainingTime, 6, 0, 0, 0}});
  ASSERT_EQ(thinkingLibrary().makeMove(D4_TAKES_D5, ' '), 0);
  // The hit comes with the depth mark that starts an iteration, once one has
  // ended well after the planned time (a line was reported after 300 ms): the
  // time is used and the move settled. The search waits for the hook, so no
  // line can slip in between.
  std::atomic<long> linesAtTheHit{-1};
  setCurrentMoveHook([&](const CurrentMoveRecord& mark) {
    if (mark.move != NO_MOVE || linesAtTheHit >= 0) return;
    const HostRecords r = hostRecords();
    if (r.pvReports.empty() || r.pvReports.back().elapsedMs < 300) return;
    linesAtTheHit = long(r.pvReports.size());
    thinkingLibrary().ponderHit();
  });
  ThinkThread think(1);
  ASSERT_TRUE(waitUntil([&] { return linesAtTheHit >= 0; })) << "an iteration starts after a line at 300 ms";
  EXPECT_TRUE(think.returns()) << "the think returns after the ponder hit";
  EXPECT_EQ(long(hostRecords().pvReports.size()), linesAtTheHit) << "a stopped search sends no further line";
}

TEST_F(TimedThink, AlarmWhileTheMoveIsInDoubtTakesOneExtensionThenStops) {
  // 1 s left: the alarm at 166 ms, the latest stop at 400 ms. Stopping is
  // allowed after a completed iteration; none completes while the first
  // line's report is held.
  prepareLibraryThink({START_FEN, {remainingTime, 1, 0, 0, 0}});
  std::atomic<bool> held{false};
  setPvReportHook([&](const PvRecord&) {
    if (held.exchange(true)) return;
    if (!waitUntil([&] { return timers.extension.expiries() > 0; })) ADD_FAILURE() << "the extension never ran out";
  });
  const auto start = SteadyClock::now();
  watchedThink(1, 0, 2 * WAIT_LIMIT);  // the held report gives up first
  EXPECT_GE(since(start), 400ms);
  EXPECT_EQ(armingRequests(hostRecords()), (std::vector<int>{166, -234}));
  EXPECT_EQ(timers.alarm.expiries(), 1);
  EXPECT_EQ(timers.extension.expiries(), 1);
  EXPECT_FALSE(timers.armed());
}

TEST_F(TimedThink, AnAlarmArmedWhileIdleNeverReachesTheNextThink) {
  // A timed think leaves its times behind: alarm 100 s, latest 240 s, so
  // that only a cancel can disarm the alarm while the test runs.
  prepareLibraryThink({ONE_LEGAL_MOVE, {remainingTime, 600, 0, 0, 0}});
  watchedThink();
  EXPECT_FALSE(timers.armed()) << "the think cancels its alarm when it ends";
  // A ponder hit between thinks arms the alarm for them.
  thinkingLibrary().ponderHit();
  const std::vector<int> arming = armingRequests(hostRecords());
  ASSERT_FALSE(arming.empty());
  EXPECT_EQ(arming.back(), 100000);
  EXPECT_TRUE(timers.alarm.armed());
  prepareLibraryThink({START_FEN, {averagePerMove, 60, 0, 0, 0}});
  ThinkThread think(1);
  EXPECT_TRUE(waitUntil([&] { return !timers.armed(); })) << "the next think cancels it";
  EXPECT_EQ(timers.alarm.expiries(), 0) << "the alarm ran out instead";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(think.done()) << "the waiting think was stopped by a leftover alarm";
}

TEST_F(TimedThink, APonderHitAsTheThinkBeginsArmsOnlyThatThinksTimes) {
  // A timed think leaves its times behind: alarm 1000 ms, latest 2400 ms.
  prepareLibraryThink({ONE_LEGAL_MOVE, {remainingTime, 6, 0, 0, 0}});
  watchedThink();
  struct Case {
    const char* what;
    TimeControl control;
    int alarm;  // the first alarm armed; 0: none
  };
  const Case cases[] = {
      {"a fixed depth arms nothing", {fixedDepth, 3, 0, 0, 0}, 0},
      {"a clock arms its own alarm", {remainingTime, 3, 0, 0, 0}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepareLibraryThink({START_FEN, c.control});
    // The ponder hit comes inside the cancel of leftover alarms that begins the
    // think, before the think has its own times.
    std::atomic<bool> sent{false};
    setAlarmRequestHook([&sent](int ms) {
      if (ms == 0 && !sent.exchange(true)) thinkingLibrary().ponderHit();
    });
    watchedThink(1, 1);  // the ponder hit has ended the waiting: it returns by itself
    setAlarmRequestHook(nullptr);
    EXPECT_TRUE(sent);
    const std::vector<int> arming = armingRequests(hostRecords());
    EXPECT_EQ(arming.empty() ? 0 : arming.front(), c.alarm);
    EXPECT_FALSE(timers.armed());
  }
}

TEST_F(TimedThink, PonderHitAfterTheIterationsEndedLeavesNoTimerArmed) {
  // The single legal move ends the iterations; the waiting goes on until the ponder hit.
  prepareLibraryThink({ONE_LEGAL_MOVE, {remainingTime, 60, 0, 0, 0}});
  ThinkThread think(1);
  ASSERT_TRUE(waitForRecords(endsWithTheFinalReport)) << "the single legal move ends the iterations";
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(think.done());
  thinkingLibrary().ponderHit();
  EXPECT_TRUE(think.returns()) << "the think returns after the ponder hit";
  EXPECT_EQ(armingRequests(hostRecords()), std::vector<int>{10000});
  EXPECT_FALSE(timers.armed()) << "the think entry cancels the ponder hit's alarm as it returns";
}

// The easy-move factor is inside the think: what shows outside is how soon
// a timed think stops. Without an easy move it runs to 60 % of its plan.
TEST_F(TimedThink, AnEasyRecaptureStopsEarly) {
  // Whether the easy-move test runs at all depends on how fast the first
  // iterations end: a loaded machine can miss it, so this runs on request.
  if (sanitizedBuild() || !std::getenv("VARNEL_SLOW_TESTS"))
    GTEST_SKIP() << "timing-dependent: set VARNEL_SLOW_TESTS on a quiet machine";
  // Plans 18750 ms: a recapture stops once 12 % is used (2250 ms), anything
  // else at 60 %; the plan is long so that a loaded machine still reaches
  // the easy-move test within its 5 %.
  prepareLibraryThink({BEFORE_QUEEN_TRADE, {remainingTime, 600, 0, 0, 0}});
  ASSERT_EQ(thinkingLibrary().makeMove(D4_TAKES_D5, ' '), 0);
  const auto start = SteadyClock::now();
  watchedThink();
  const milliseconds took = since(start);
  EXPECT_GE(took, 2250ms);
  EXPECT_LT(took, 8000ms);
  const HostRecords r = hostRecords();
  const PvRecord* best = bestLine(r);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->pv[0], makeMoveCode(0x54, 0x43)) << "exd5";
}

}  // namespace
