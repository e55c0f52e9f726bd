// The engine command thread's hand-over, go, think and stop, driven against a
// fake engine table whose think behaves as the engine's: it reports what a
// test scripts, and in the waiting mode returns only after stop or ponder hit.
// Each test runs in a process of its own, so each starts with no engine thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "bookwriter.h"
#include "engine.h"
#include "enginecmd.h"
#include "game.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "wait_limit.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Lines = std::vector<std::string>;

std::mutex callsMutex;
std::vector<std::string> calls;
EngineOptions sentOptions;
std::atomic<int> stopCalls{0};

// What the fake engine's think was given and did.
struct TimeControlCall {
  int type, v1, v2, v3, v4;
  bool operator==(const TimeControlCall&) const = default;
};
struct ThinkCall {
  int multiPv, ponderFlag;
  bool operator==(const ThinkCall&) const = default;
};

// Never destroyed: a think left waiting on them must not block the exit of a failed test.
std::mutex& fakeMutex = *new std::mutex;
std::condition_variable& fakeChanged = *new std::condition_variable;
std::vector<TimeControlCall> timeControls;
std::vector<ThinkCall> thinks;
bool fakeStopped = false;
bool fakePonderHit = false;
bool thinkEntered = false;
int scriptsDone = 0;
std::atomic<int> ponderHitCalls{0};
std::atomic<int> alarmCalls{0};
// What the engine's ponder hit asks of the alarm (0: nothing).
std::atomic<int> ponderHitAlarmMs{0};
// Runs on the think thread as the engine's search would, before the waiting.
std::function<void()> searchScript;

void note(const std::string& call) {
  std::lock_guard<std::mutex> lock(callsMutex);
  calls.push_back(call);
}

int fakeSetOptions(const EngineOptions* o) {
  sentOptions = *o;
  note("setOptions");
  return 0;
}
void fakeGetOptions(EngineOptions* out) {
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) optionFields(out)[i] = 1000 + i;
  note("getOptions");
}
uint32_t fakeInitialize(uint32_t bytes, int men) {
  note("initialize " + std::to_string(bytes) + " " + std::to_string(men));
  return bytes;
}
void fakeNothing() {}
void fakeClearHash() { note("clearHash"); }
int fakeSetPosition(const char*) { return 0; }
int fakeMakeMove(Move, int) { return 0; }
void fakeTimeControl(int type, int v1, int v2, int v3, int v4) {
  std::lock_guard<std::mutex> lock(fakeMutex);
  timeControls.push_back({type, v1, v2, v3, v4});
}
void fakeMoveNumber(int) {}
int fakeClearStop() {
  std::lock_guard<std::mutex> lock(fakeMutex);
  fakeStopped = fakePonderHit = false;
  return 0;
}
void fakeThink(int multiPv, int ponderFlag) {
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    thinks.push_back({multiPv, ponderFlag});
    thinkEntered = true;
  }
  fakeChanged.notify_all();
  if (searchScript) searchScript();
  std::unique_lock<std::mutex> lock(fakeMutex);
  scriptsDone++;
  fakeChanged.notify_all();
  if (ponderFlag) fakeChanged.wait(lock, [] { return fakeStopped || fakePonderHit; });
  thinkEntered = false;
}
int fakeStop() {
  stopCalls++;
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakeStopped = true;
  }
  fakeChanged.notify_all();
  return 1;
}
void fakePonderHitEntry() {
  ponderHitCalls++;
  if (ponderHitAlarmMs != 0) onTimerRequest(ponderHitAlarmMs);
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakePonderHit = true;
  }
  fakeChanged.notify_all();
}

void fakeAlarm() { alarmCalls++; }

void installFakeEngine() {
  setOptionDefaults();
  setOptionValue("OwnBook", "false");
  setOptionValue("Use_tablebases", "false");
  engineOps = EngineOps{fakeSetOptions, fakeGetOptions, fakeClearHash,   fakeInitialize, fakeNothing,
                        fakeSetPosition, fakeMakeMove,  fakeTimeControl, nullptr,        fakeMoveNumber,
                        fakeClearStop,  fakeThink,      fakePonderHitEntry, fakeStop,    fakeAlarm};
}

Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A PV report as a search thread sends it.
void reportLine(const std::vector<std::string>& moves, int score = 25) {
  std::vector<Move> pv;
  for (const std::string& m : moves) pv.push_back(moveFromText(m));
  pv.resize(MAX_PV, NO_MOVE);
  onNodeCount(1000);
  onPvInfo(0, 3, score, 10, 5, pv.data(), 0);
}

void waitUntilThinkEntered() {
  std::unique_lock<std::mutex> lock(fakeMutex);
  fakeChanged.wait(lock, [] { return thinkEntered; });
}

// Runs `rounds` thinks started by `go` whose search reports its first line at
// the moment `racer` runs on this thread; `check` sees each round once both
// are over. The two meet in either order.
void raceTheFirstLine(const char* go, int rounds, const std::function<void()>& racer,
                      const std::function<void(int)>& check) {
  std::atomic<bool> release{false};
  std::atomic<bool> reported{false};
  searchScript = [&] {
    while (!release) {
    }
    reportLine({"e2e4"});
    reported = true;
  };
  for (int i = 0; i < rounds; i++) {
    release = false;
    reported = false;
    dispatchLine(UCI_COMMANDS, go);
    waitUntilThinkEntered();
    release = true;
    racer();
    while (!reported) std::this_thread::yield();
    check(i);
    if (testing::Test::HasFatalFailure()) return;
    sendEngineCommand("waitforidle");
  }
}

// The searches of this many thinks have done what they were scripted to do.
void waitUntilScriptsDone(int count) {
  std::unique_lock<std::mutex> lock(fakeMutex);
  fakeChanged.wait(lock, [count] { return scriptsDone >= count; });
}

// Runs UCI lines as the loop does, then waits until the engine command thread
// has finished its command; returns what was printed meanwhile.
Lines run(const Lines& input) {
  CaptureStdout();
  for (const std::string& line : input) dispatchLine(UCI_COMMANDS, line.c_str());
  sendEngineCommand("waitforidle");
  sendEngineCommand("waitforidle");
  return splitLines(GetCapturedStdout());
}

class GoTest : public testing::Test {
 protected:
  void SetUp() override {
    installFakeEngine();
    ASSERT_TRUE(startEngine());
    engineStarted = true;
  }
  // The lines with the given prefix.
  static Lines withPrefix(const Lines& lines, const std::string& prefix) {
    Lines found;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }
  static TimeControlCall lastTimeControl() {
    std::lock_guard<std::mutex> lock(fakeMutex);
    return timeControls.empty() ? TimeControlCall{-1, 0, 0, 0, 0} : timeControls.back();
  }
  static std::vector<ThinkCall> thinkCalls() {
    std::lock_guard<std::mutex> lock(fakeMutex);
    return thinks;
  }
};

}  // namespace

TEST(EngineCommand, WithoutTheThreadCommandsAreDropped) {
  installFakeEngine();
  EXPECT_FALSE(engineThreadRunning());
  EXPECT_FALSE(sendEngineCommand("waitforidle"));
  EXPECT_FALSE(sendEngineCommand("waitforidle"));  // would block if the first had taken the slot
  requestStop();
  EXPECT_EQ(stopCalls, 0);
}

TEST(EngineCommand, AMissingSlotFailsTheStart) {
  installFakeEngine();
  engineOps.think = nullptr;
  EXPECT_FALSE(startEngine());
  EXPECT_FALSE(engineThreadRunning());
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(sendEngineCommand("waitforidle"));
}

TEST(EngineCommand, StartReadsTheEngineOptionsThenInitialisesFromTheOptions) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  EXPECT_TRUE(engineThreadRunning());
  std::lock_guard<std::mutex> lock(callsMutex);
  EXPECT_EQ(calls, (std::vector<std::string>{"getOptions", "initialize 16777216 0", "setOptions"}));
  // The engine's own values stay, but for those the options set.
  EngineOptions expected;
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) optionFields(&expected)[i] = 1000 + i;
  expected.threads = optionNumber("Threads");
  expected.contempt = 0;
  expected.clearHashEachSearch = 0;
  expected.maxDepth = 60;
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) EXPECT_EQ(optionFields(&sentOptions)[i], optionFields(&expected)[i]) << i;
}

TEST(EngineCommand, BadCommandsReportInternalErrorAndFreeTheSlot) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  CaptureStdout();
  EXPECT_TRUE(sendEngineCommand("bogus %d", 1));
  EXPECT_TRUE(sendEngineCommand("waitforidle %s", "now"));
  EXPECT_TRUE(sendEngineCommand("   "));
  EXPECT_TRUE(sendEngineCommand("waitforidle\nbogus"));  // cut at the newline
  EXPECT_TRUE(sendEngineCommand("WaitForIdle"));
  EXPECT_TRUE(sendEngineCommand("%s", std::string(3000, 'z').c_str()));
  // A send returns once the previous command has finished: its output is out.
  EXPECT_TRUE(sendEngineCommand("waitforidle"));
  EXPECT_EQ(GetCapturedStdout(),
            "info string Error (internal error): bogus 1\n"
            "info string Error (internal error): waitforidle now\n"
            "info string Error (internal error): WaitForIdle\n"
            "info string Error (internal error): " +
                std::string(2047 - 36, 'z') + "\n");
}

TEST(EngineCommand, ManySendsPassOneAtATime) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  for (int i = 0; i < 5000; i++) ASSERT_TRUE(sendEngineCommand(i % 2 ? "waitforidle" : ""));
}

TEST(EngineCommand, StopAndPonderHitWithoutAThinkDoNothing) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  engineStarted = true;
  EXPECT_EQ(run({"stop", "ponderhit", "stop"}), Lines{});
  EXPECT_EQ(stopCalls, 0);
  EXPECT_EQ(ponderHitCalls, 0);
  // Nor after a think has ended.
  searchScript = [] { reportLine({"e2e4"}); };
  run({"go depth 2"});
  EXPECT_EQ(run({"stop", "ponderhit"}), Lines{});
  EXPECT_EQ(stopCalls, 0);
  EXPECT_EQ(ponderHitCalls, 0);
}

TEST_F(GoTest, LimitsBecomeTheTimeControlOfTheSideToMove) {
  struct Case {
    const char* go;
    TimeControlCall expected;
  };
  const Case cases[] = {
      // No time on White's clock: the fewest milliseconds (see the short clocks below).
      {"go wtime -500 btime 1000 winc 999 binc 2500 movestogo 5", {4, 1, 5, 0, 0}},
      {"go wtime 1500 btime 1000 winc 999 binc 2500", {6, 1, 0, 0, 0}},
      {"go wtime 90000 btime 1 wtime 30500 winc 2000", {6, 30, 0, 2, 0}},  // the last value counts
      {"go depth 7", {0, 7, 0, 0, 0}},
      {"go depth 3 movetime 1500", {4, 1500, 0, 0, 0}},  // the last keyword writing the slots decides
      {"go movetime 1500 depth 3", {0, 3, 0, 0, 0}},
      {"go", {4, 1, 0, 0, 0}},
      {"go bogus 12 wtime 4000", {6, 4, 0, 0, 0}},
      // Values outside the limits are clamped to them.
      {"go winc -5000 movestogo -3 wtime 8000", {6, 8, 0, 0, 0}},
      {"go depth -2", {0, 0, 0, 0, 0}},
      {"go movetime 0", {4, 1, 0, 0, 0}},
      {"go movetime -50", {4, 1, 0, 0, 0}},
      {"go wtime 99999999999999 movestogo 99999999999", {6, INT_MAX, INT_MAX, 0, 0}},
  };
  searchScript = [] { reportLine({"e2e4"}); };
  for (const Case& c : cases) {
    Lines out = run({c.go});
    EXPECT_EQ(lastTimeControl(), c.expected) << c.go;
    EXPECT_EQ(out.back(), "bestmove e2e4") << c.go;
  }
  EXPECT_EQ(thinkCalls().back(), (ThinkCall{1, 0}));
  // Black to move takes Black's clock.
  ASSERT_EQ(parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  searchScript = [] { reportLine({"e7e5"}); };
  run({"go wtime 1000 btime 7000 winc 1000 binc 3000 movestogo 9"});
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{6, 7, 9, 3, 0}));
}

TEST_F(GoTest, ClocksUnderASecondBecomeMoveTimesFromTheirMilliseconds) {
  struct Case {
    const char* go;
    TimeControlCall expected;
  };
  const Case whiteToMove[] = {
      {"go wtime 900 btime 900", {4, 21, 0, 0, 0}},
      {"go wtime 999 btime 60000", {4, 24, 0, 0, 0}},
      {"go wtime 50 btime 50", {4, 1, 0, 0, 0}},
      {"go wtime 300 btime 300 winc 10 binc 10", {4, 5, 0, 0, 0}},
      {"go wtime 700 btime 700 movestogo 1", {4, 250, 1, 0, 0}},
      {"go movetime 10 wtime 100 btime 100", {4, 1, 0, 0, 0}},  // the clock wrote the move time's slot
      // A second or more stays whole seconds; a move time or a depth given last stays.
      {"go wtime 1000 btime 900", {6, 1, 0, 0, 0}},
      {"go wtime 1999 btime 900 winc 10", {6, 1, 0, 0, 0}},
      {"go wtime 100 movetime 10", {4, 10, 0, 0, 0}},
      {"go wtime 100 depth 4", {0, 4, 0, 0, 0}},
  };
  searchScript = [] { reportLine({"e2e4"}); };
  for (const Case& c : whiteToMove) {
    Lines out = run({c.go});
    EXPECT_EQ(lastTimeControl(), c.expected) << c.go;
    EXPECT_EQ(out.back(), "bestmove e2e4") << c.go;
  }
  // A ponder think keeps its move time for the ponder hit.
  dispatchLine(UCI_COMMANDS, "go ponder wtime 900 btime 900");
  waitUntilThinkEntered();
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{4, 21, 0, 0, 0}));
  EXPECT_EQ(thinkCalls().back(), (ThinkCall{1, 1}));
  run({"ponderhit"});
  // Black to move: Black's clock decides.
  ASSERT_EQ(parseFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  searchScript = [] { reportLine({"e7e5"}); };
  run({"go wtime 60000 btime 800 binc 20"});
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{4, 23, 0, 0, 0}));
  run({"go wtime 800 btime 60000"});
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{6, 60, 0, 0, 0}));
}

TEST_F(GoTest, UnsupportedAndIncompleteKeywordsAreReportedAndTheSearchRuns) {
  struct Case {
    const char* go;
    Lines errors;
    TimeControlCall expected;
  };
  const std::string E = "info string Error (";
  const Case cases[] = {
      {"go mate 3", {E + "unsupported option mate): go mate 3"}, {4, 1, 0, 0, 0}},
      {"go nodes 1000 depth 2", {E + "unsupported option nodes): go nodes 1000 depth 2"}, {0, 2, 0, 0, 0}},
      {"go searchmoves e2e4 d2d4 depth 2", {E + "unsupported option searchmoves): go searchmoves e2e4 d2d4 depth 2"},
       {0, 2, 0, 0, 0}},
      {"go depth", {E + "missing argument): go depth"}, {4, 1, 0, 0, 0}},
      {"go depth 4 wtime", {E + "missing argument): go depth 4 wtime"}, {0, 4, 0, 0, 0}},
      {"go mate", {E + "missing argument): go mate"}, {4, 1, 0, 0, 0}},
  };
  searchScript = [] { reportLine({"e2e4", "e7e5"}); };
  for (const Case& c : cases) {
    Lines out = run({c.go});
    EXPECT_EQ(withPrefix(out, "info string"), c.errors) << c.go;
    EXPECT_EQ(out.back(), "bestmove e2e4 ponder e7e5") << c.go;
    EXPECT_EQ(lastTimeControl(), c.expected) << c.go;
  }
}

TEST_F(GoTest, MultiPvCountIsKeptWithinItsLimits) {
  struct Case {
    const char* value;
    int sent;
  };
  const Case cases[] = {{"3", 3}, {"80", 50}, {"50", 50}, {"0", 1}, {"-4", 1}, {"x", 1}};
  searchScript = [] { reportLine({"e2e4"}); };
  for (const Case& c : cases) {
    run({std::string("setoption name MultiPV value ") + c.value, "go depth 1"});
    EXPECT_EQ(thinkCalls().back(), (ThinkCall{c.sent, 0})) << c.value;
    EXPECT_EQ(storedMultiPv, c.sent);
  }
}

TEST_F(GoTest, InfiniteAndPonderWaitForStopOrPonderHit) {
  searchScript = [] { reportLine({"d2d4", "d7d5"}); };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  EXPECT_TRUE(thinkWaits());
  dispatchLine(UCI_COMMANDS, "ponderhit");  // not a ponder think: nothing
  EXPECT_TRUE(thinkWaits());
  dispatchLine(UCI_COMMANDS, "stop");
  sendEngineCommand("waitforidle");
  Lines out = splitLines(GetCapturedStdout());
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{1, 60, 0, 0, 0}));
  EXPECT_EQ(thinkCalls().back(), (ThinkCall{1, 2}));
  EXPECT_EQ(out.back(), "bestmove d2d4 ponder d7d5");
  EXPECT_EQ(ponderHitCalls, 0);

  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go ponder wtime 5000");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "ponderhit");
  sendEngineCommand("waitforidle");
  out = splitLines(GetCapturedStdout());
  EXPECT_EQ(thinkCalls().back(), (ThinkCall{1, 1}));
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{6, 5, 0, 0, 0}));
  EXPECT_EQ(ponderHitCalls, 1);
  EXPECT_EQ(out.back(), "bestmove d2d4 ponder d7d5");
  EXPECT_FALSE(thinkRunning());
}

TEST_F(GoTest, InfiniteSearchReportsScoresWithoutContempt) {
  searchScript = [] { reportLine({"e2e4"}, 35); };
  setOptionValue("Contempt", "20");
  Lines out = run({"go depth 2"});
  EXPECT_EQ(out.front().rfind("info score cp 15 depth 3 ", 0), 0u) << out.front();
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "stop");
  sendEngineCommand("waitforidle");
  out = splitLines(GetCapturedStdout());
  EXPECT_EQ(out.front().rfind("info score cp 35 depth 3 ", 0), 0u) << out.front();
}

TEST_F(GoTest, WhileAThinkWaitsIsReadyAnswersAndGoIsRefused) {
  searchScript = [] { reportLine({"e2e4"}); };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilScriptsDone(1);
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "go depth 3");
  dispatchLine(UCI_COMMANDS, "go ponder");
  Lines out = splitLines(GetCapturedStdout());
  EXPECT_EQ(withPrefix(out, "readyok"), Lines{"readyok"});
  EXPECT_EQ(withPrefix(out, "info string"), (Lines{"info string Error (search in progress): go depth 3",
                                                   "info string Error (search in progress): go ponder"}));
  EXPECT_EQ(withPrefix(out, "bestmove"), Lines{});
  EXPECT_EQ(thinkCalls().size(), 1u);
  EXPECT_TRUE(thinkWaits());
  // The commands that change the game or the settings stop the think first.
  out = run({"setoption name Contempt value 5"});
  EXPECT_EQ(out, Lines{"bestmove e2e4"});
  EXPECT_EQ(optionNumber("Contempt"), 5);
  EXPECT_EQ(sentOptions.contempt, 5);
}

TEST_F(GoTest, NewGameStopsAWaitingThinkThenClearsTheHash) {
  searchScript = [] { reportLine({"e2e4"}); };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go ponder");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "ucinewgame");
  Lines out = splitLines(GetCapturedStdout());
  EXPECT_EQ(out.back(), "bestmove e2e4");
  EXPECT_FALSE(thinkRunning());
  std::lock_guard<std::mutex> lock(callsMutex);
  EXPECT_EQ(calls.back(), "clearHash");
}

// A search that ends only by a stop, as a deep fixed depth does: its first
// line, then a wait for the stop (the limit only ends a test that failed).
// Records whether the stop came.
std::function<void()> lineThenWaitForStop(const std::string& move, std::atomic<bool>& stopped) {
  return [move, &stopped] {
    reportLine({move});
    stopped = waitUntil([] { return stopCalls > 0; });
  };
}

TEST_F(GoTest, GoDuringAThinkIsRefusedUntilAStopEndsThatThink) {
  std::atomic<bool> stopped{false};
  std::atomic<int> thinkNumber{0};
  const auto firstThink = lineThenWaitForStop("g1f3", stopped);
  searchScript = [&] {
    if (thinkNumber++ == 0)
      firstThink();
    else
      reportLine({"e2e4"});
  };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go depth 40");
  waitUntilThinkEntered();
  // Waiting for that think here would leave the stop below unread.
  dispatchLine(UCI_COMMANDS, "go depth 6");
  dispatchLine(UCI_COMMANDS, "stop");
  // A stopped think ends soon: a go now waits for its bestmove, then runs.
  dispatchLine(UCI_COMMANDS, "go depth 6");
  sendEngineCommand("waitforidle");
  sendEngineCommand("waitforidle");
  EXPECT_TRUE(stopped);
  Lines out = splitLines(GetCapturedStdout());
  EXPECT_EQ(withPrefix(out, "info string"), Lines{"info string Error (search in progress): go depth 6"});
  EXPECT_EQ(withPrefix(out, "bestmove"), (Lines{"bestmove g1f3", "bestmove e2e4"}));
  EXPECT_EQ(thinkCalls().size(), 2u);
}

// An isready during a search is answered after its bestmove line, and the
// loop reads on meanwhile: a stop after it still ends the search.
TEST_F(GoTest, IsReadyDuringAThinkIsAnsweredAfterItsBestMoveAndAStopAfterItActs) {
  std::atomic<bool> stopped{false};
  searchScript = lineThenWaitForStop("g1f3", stopped);
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go depth 40");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "stop");
  sendEngineCommand("waitforidle");
  EXPECT_TRUE(stopped) << "the stop was read only after the search ended";
  Lines out = splitLines(GetCapturedStdout());
  std::erase_if(out, [](const std::string& l) { return l.rfind("info ", 0) == 0; });
  EXPECT_EQ(out, (Lines{"bestmove g1f3", "readyok", "readyok"}));
  // Once the think is over an isready is answered at once again.
  EXPECT_EQ(run({"isready"}), Lines{"readyok"});
}

// A GUI may send its next go the moment it reads a bestmove line: that go
// must find the think ending, not busy. An output pipe kept full holds the
// engine command thread inside the bestmove line's write meanwhile.
TEST_F(GoTest, AThinkIsAnsweredBeforeItsBestMoveLineGoesOut) {
  searchScript = nullptr;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  const int savedOut = dup(STDOUT_FILENO);
  ASSERT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, '.');
  while (write(fds[1], filler.data(), filler.size()) > 0) {
  }
  while (write(fds[1], filler.data(), 1) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  dispatchLine(UCI_COMMANDS, "go depth 3");
  const bool answeredWhileWriting = waitUntil([] { return !thinkBusy(); });
  // Drained before anything is reported: a report goes to the same pipe.
  std::string drained;
  char chunk[4096];
  while (drained.find("bestmove") == std::string::npos) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    drained.append(chunk, size_t(n));
  }
  sendEngineCommand("waitforidle");
  std::fflush(stdout);
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(answeredWhileWriting);
  EXPECT_NE(drained.find("bestmove e1e1"), std::string::npos);
}

TEST_F(GoTest, StopBeforeTheFirstBestMoveIsHeldUntilItComes) {
  std::atomic<bool> release{false};
  searchScript = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reportLine({"c2c4", "e7e5"});
  };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "stop");
  EXPECT_EQ(stopCalls, 0);  // no best move yet: held
  EXPECT_TRUE(thinkRunning());
  release = true;
  waitUntilScriptsDone(1);
  EXPECT_EQ(stopCalls, 1);  // by the report itself, long before any grace
  sendEngineCommand("waitforidle");
  Lines out = splitLines(GetCapturedStdout());
  EXPECT_EQ(out.back(), "bestmove c2c4 ponder e7e5");
}

TEST_F(GoTest, StopAndFirstBestMoveRacingLoseNoStop) {
  // The search reports its first line at the moment the stop comes; one of
  // the two must reach the engine, whatever the order.
  int before = 0;
  raceTheFirstLine(
      "go infinite", 300,
      [&] {
        before = stopCalls;
        requestStop();
      },
      [&](int i) {
        // Both calls are over: the stop has reached the engine, long before any grace.
        ASSERT_GT(stopCalls, before) << "iteration " << i;
      });
}

TEST_F(GoTest, WithNoBestMoveToComeAStopStillEndsTheThink) {
  // The engine's iterations end with no line (no legal move at the root): it
  // sends its node count, cancels its alarm, and a stop then goes through at once.
  searchScript = [] {
    onTimerRequest(0);  // the cancel at the think's start ends nothing
    onNodeCount(100);
    onTimerRequest(0);
  };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go ponder");
  waitUntilScriptsDone(1);
  dispatchLine(UCI_COMMANDS, "stop");
  EXPECT_EQ(stopCalls, 1);
  sendEngineCommand("waitforidle");
  EXPECT_EQ(splitLines(GetCapturedStdout()), Lines{"bestmove e1e1"});
  // A stop held before that end goes through at the end.
  std::atomic<bool> release{false};
  searchScript = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    onNodeCount(100);
    onTimerRequest(0);
  };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "stop");
  EXPECT_EQ(stopCalls, 1);
  release = true;
  waitUntilScriptsDone(2);
  EXPECT_EQ(stopCalls, 2);
  sendEngineCommand("waitforidle");
  EXPECT_EQ(splitLines(GetCapturedStdout()), Lines{"bestmove e1e1"});
  // A normal search without a line ends by itself.
  searchScript = nullptr;
  EXPECT_EQ(run({"go depth 3"}), Lines{"bestmove e1e1"});
}

TEST_F(GoTest, AnEngineThatNeverReportsIsStoppedAfterTheGrace) {
  searchScript = nullptr;
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  auto start = std::chrono::steady_clock::now();
  dispatchLine(UCI_COMMANDS, "stop");
  EXPECT_EQ(stopCalls, 0);
  sendEngineCommand("waitforidle");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(STOP_GRACE_MS));
  EXPECT_EQ(stopCalls, 1);
  EXPECT_EQ(splitLines(GetCapturedStdout()), Lines{"bestmove e1e1"});
}

class BookGoTest : public GoTest {
 protected:
  void SetUp() override {
    installFakeEngine();
    initEngine(MIRROR_HASH_BYTES);  // the book's keys are the engine code's
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    writeBookFile(path, {fenRecord(start, "e2e4", 10)});
    setOptionValue("OwnBook", "true");
    setOptionValue("Book_file", path.c_str());
    ASSERT_TRUE(startEngine());
    engineStarted = true;
    searchScript = [] { reportLine({"d2d4"}); };
  }
  void TearDown() override { std::remove(path.c_str()); }
  const std::string path = bookTempPath("go.bin");
  const std::string bookInfo = "info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  e2e4";
};

TEST_F(BookGoTest, ABookMoveIsPlayedWithoutASearch) {
  EXPECT_EQ(run({"go wtime 1000"}), (Lines{bookInfo, "bestmove e2e4"}));
  EXPECT_TRUE(thinkCalls().empty());
  // An infinite search ignores the book.
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go infinite");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "stop");
  sendEngineCommand("waitforidle");
  EXPECT_EQ(splitLines(GetCapturedStdout()).back(), "bestmove d2d4");
  // With more lines last stored the book move prints no info line.
  run({"setoption name MultiPV value 3", "go infinite", "stop"});
  EXPECT_EQ(run({"go depth 4"}), Lines{"bestmove e2e4"});
}

TEST_F(BookGoTest, ABookMoveFoundWhilePonderingWaitsForPonderHitOrStop) {
  for (const char* end : {"ponderhit", "stop"}) {
    CaptureStdout();
    dispatchLine(UCI_COMMANDS, "go ponder");
    // The book line is out once its move is the best line and the output is free.
    ASSERT_TRUE(waitUntil([] { return bestLineMove(0) != NO_MOVE; })) << end;
    pvLineAt(0);
    // Long enough for an unheld bestmove to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(thinkRunning()) << end;
    EXPECT_EQ(splitLines(GetCapturedStdout()), Lines{bookInfo}) << end;
    EXPECT_EQ(run({end}), Lines{"bestmove e2e4"}) << end;
  }
  EXPECT_TRUE(thinkCalls().empty());
  EXPECT_EQ(ponderHitCalls, 0);
  EXPECT_EQ(stopCalls, 0);
}

TEST_F(GoTest, APonderHitAfterTheSearchHasEndedLeavesNoAlarmBehind) {
  // The iterations have ended (the engine cancelled its alarm); the ponder
  // hit arms it again for the time left, after the think is already over.
  searchScript = [] {
    reportLine({"e2e4"});
    onTimerRequest(0);
  };
  ponderHitAlarmMs = 60000;
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go ponder wtime 600000");
  waitUntilScriptsDone(1);
  dispatchLine(UCI_COMMANDS, "ponderhit");
  sendEngineCommand("waitforidle");
  EXPECT_EQ(splitLines(GetCapturedStdout()).back(), "bestmove e2e4");
  EXPECT_EQ(ponderHitCalls, 1);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
}

namespace {

template <typename Pred>
bool waitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The engine arms its alarm and the alarm rings; the cancel then waits for a
// ringing that is still running. Returns the engine's alarm calls by then.
int alarmCallsOnceRung() {
  onTimerRequest(1);
  EXPECT_TRUE(waitFor([] { return !timerArmed(ALARM_TIMER); }));
  cancelTimer(ALARM_TIMER);
  return alarmCalls;
}

}  // namespace

TEST_F(GoTest, AnAlarmBeforeTheFirstBestMoveWaitsForThatMove) {
  // Passed on at once, the alarm would end the search with nothing to play.
  alarmCalls = 0;
  int beforeTheMove = -1, afterTheMove = -1;
  searchScript = [&] {
    beforeTheMove = alarmCallsOnceRung();
    reportLine({"g1f3"});
    afterTheMove = alarmCalls;
    reportLine({"e2e4", "e7e5"});
  };
  EXPECT_EQ(run({"go wtime 50"}).back(), "bestmove e2e4 ponder e7e5");
  EXPECT_EQ(beforeTheMove, 0);
  EXPECT_EQ(afterTheMove, 1) << "the first best move passes the alarm on";
  EXPECT_EQ(alarmCalls, 1) << "and only the first";
  // Once a move is known the alarm reaches the engine as it rings; later lines pass nothing more.
  int rung = -1;
  searchScript = [&] {
    reportLine({"d2d4"});
    rung = alarmCallsOnceRung();
    reportLine({"c2c4"});
  };
  EXPECT_EQ(run({"go wtime 50"}).back(), "bestmove c2c4");
  EXPECT_EQ(rung, 2);
  EXPECT_EQ(alarmCalls, 2);
}

namespace {

std::atomic<bool> observerRunning{false};
std::atomic<bool> runningWhileCancelling{false};

// Rings while the think ends: the end's cancel of the alarm waits for it.
void observeTheEnd() {
  observerRunning = true;
  // The think's waiting has ended: the end has begun and now waits for this ringing.
  EXPECT_TRUE(waitFor([] { return !thinkWaits(); }));
  runningWhileCancelling = thinkRunning();
}

}  // namespace

TEST_F(GoTest, AThinkEndsOnlyOnceItsTimersAreCancelled) {
  // A go that found the think over while its timers were being cancelled
  // would arm its own grace timer for a stop, and the cancel would take it.
  searchScript = [] {
    reportLine({"e2e4"});
    armTimer(ALARM_TIMER, 0, observeTheEnd);
    EXPECT_TRUE(waitFor([] { return observerRunning.load(); }));
  };
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go ponder");
  waitUntilScriptsDone(1);
  {
    // The engine's waiting ends without the program's ponderhit, which would end the think's own.
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakePonderHit = true;
  }
  fakeChanged.notify_all();
  sendEngineCommand("waitforidle");
  EXPECT_EQ(splitLines(GetCapturedStdout()).back(), "bestmove e2e4");
  EXPECT_TRUE(runningWhileCancelling) << "a go would not have waited for the end";
  EXPECT_FALSE(thinkRunning());
}

TEST_F(GoTest, AnAlarmAndTheFirstBestMoveRacingRingOnce) {
  // The alarm rings at the moment the first line comes: held or not, it
  // must reach the engine once, whatever the order.
  alarmCalls = 0;
  raceTheFirstLine("go wtime 50", 1000, timerExpired,
                   [](int i) { ASSERT_EQ(alarmCalls, i + 1) << "iteration " << i; });
}
