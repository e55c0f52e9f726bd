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
void reportLine(const std::vector<std::string>& moves, int score = 25, int index = 0, int depth = 3) {
  std::vector<Move> pv;
  for (const std::string& m : moves) pv.push_back(moveFromText(m));
  pv.resize(MAX_PV, NO_MOVE);
  onNodeCount(1000);
  onPvInfo(index, depth, score, 10, 5, pv.data(), 0);
}

void waitUntilThinkEntered() {
  std::unique_lock<std::mutex> lock(fakeMutex);
  fakeChanged.wait(lock, [] { return thinkEntered; });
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

// What a think shows is its own: the lines it reported since its last block
// come as one block before its bestmove, which is that block's line 1, and
// its root moves are numbered from 1.
TEST_F(GoTest, AThinkEndsWithTheLinesItHasNotShownAndNumbersItsOwnMoves) {
  setOptionValue("MultiPV", "3");
  searchScript = [] {
    reportLine({"e2e4", "e7e5"}, 30, 0, 5);
    reportLine({"d2d4"}, 20, 1, 5);
    // The set ended early; depth 6 has a first line, then the think ends.
    reportLine({"g1f3", "g8f6"}, 35, 0, 6);
  };
  EXPECT_EQ(run({"go depth 40"}),
            (Lines{"info depth 5 nodes 1000 nps 100000 tbhits 0 time 10 hashfull 5",
                   "info score cp 30 multipv 1 pv  e2e4 e7e5", "info score cp 20 multipv 2 pv  d2d4",
                   "info depth 6 nodes 1000 nps 100000 tbhits 0 time 10 hashfull 5",
                   "info score cp 35 multipv 1 pv  g1f3 g8f6", "bestmove g1f3 ponder g8f6"}));
  setOptionValue("MultiPV", "1");
  for (const char* move : {"e2e4", "d2d4", "c2c4"}) {
    searchScript = [move] { onCurrentMove(12, moveFromText(move), 0); };
    run({"go depth 12"});
  }
  searchScript = [] { onCurrentMove(12, moveFromText("g1f3"), 0); };
  EXPECT_EQ(run({"go depth 12"}), (Lines{"info currmove g1f3 currmovenumber 1", "bestmove e1e1"}));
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

// An isready during a search is answered at once and the search goes on; a
// stop after it ends the search. Once a stop has ended a think, an isready
// waits for its bestmove: a GUI that syncs after a stop never reads that
// bestmove after the readyok.
TEST_F(GoTest, IsReadyDuringAThinkIsAnsweredAtOnceAndAfterAStopFollowsTheBestMove) {
  std::atomic<bool> stopped{false};
  searchScript = lineThenWaitForStop("g1f3", stopped);
  CaptureStdout();
  dispatchLine(UCI_COMMANDS, "go depth 40");
  waitUntilThinkEntered();
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "isready");
  EXPECT_EQ(stopCalls, 0) << "an isready does not stop the search";
  EXPECT_TRUE(thinkBusy());
  dispatchLine(UCI_COMMANDS, "stop");
  dispatchLine(UCI_COMMANDS, "isready");
  EXPECT_TRUE(stopped);
  Lines out = splitLines(GetCapturedStdout());
  std::erase_if(out, [](const std::string& l) { return l.rfind("info ", 0) == 0; });
  EXPECT_EQ(out, (Lines{"readyok", "readyok", "bestmove g1f3", "readyok"}));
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

// A stop reaches the engine as it comes, whatever the search has found: the
// engine answers a move of its own when it has reported no line yet (here,
// as the fake reports its line only after the stop), and with no legal move
// at the root it ends its think with none.
TEST_F(GoTest, AStopReachesTheEngineAtOnceWhateverTheSearchHasFound) {
  struct Case {
    const char* go;
    std::vector<std::string> answerAfterTheStop;  // empty: no line at all
    const char* bestMove;
  };
  const Case cases[] = {
      {"go infinite", {"c2c4", "e7e5"}, "bestmove c2c4 ponder e7e5"},
      {"go ponder", {"g1f3"}, "bestmove g1f3"},
      {"go depth 40", {"d2d4"}, "bestmove d2d4"},
      {"go wtime 300000", {}, "bestmove e1e1"},
      {"go infinite", {}, "bestmove e1e1"},
  };
  for (const Case& c : cases) {
    std::atomic<bool> stopped{false};
    searchScript = [&] {
      stopped = waitUntil([] { return stopCalls > 0; });
      if (!c.answerAfterTheStop.empty()) reportLine(c.answerAfterTheStop);
    };
    stopCalls = 0;
    CaptureStdout();
    dispatchLine(UCI_COMMANDS, c.go);
    waitUntilThinkEntered();
    dispatchLine(UCI_COMMANDS, "stop");
    EXPECT_EQ(stopCalls, 1) << c.go << ": the stop went to the engine before the loop read on";
    sendEngineCommand("waitforidle");
    EXPECT_TRUE(stopped) << c.go;
    Lines out = splitLines(GetCapturedStdout());
    ASSERT_FALSE(out.empty()) << c.go;
    EXPECT_EQ(out.back(), c.bestMove) << c.go;
    EXPECT_FALSE(thinkRunning()) << c.go;
  }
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
  // The MultiPV count of each go, taken before the book, decides: with more
  // lines than one a bare bestmove, before any search of that count too...
  EXPECT_EQ(run({"setoption name MultiPV value 3", "go depth 4"}), Lines{"bestmove e2e4"});
  // ...and with one line the book's line again, after a search of more.
  run({"go infinite", "stop"});
  EXPECT_EQ(run({"setoption name MultiPV value 1", "go depth 4"}), (Lines{bookInfo, "bestmove e2e4"}));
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

TEST_F(GoTest, TheAlarmReachesTheEngineAsItRingsEvenBeforeTheFirstLine) {
  // Before its first line the engine answers a move of its own, as after a stop.
  alarmCalls = 0;
  int beforeTheMove = -1;
  searchScript = [&] {
    beforeTheMove = alarmCallsOnceRung();
    reportLine({"e2e4", "e7e5"});
  };
  EXPECT_EQ(run({"go wtime 50"}).back(), "bestmove e2e4 ponder e7e5");
  EXPECT_EQ(beforeTheMove, 1);
  EXPECT_EQ(alarmCalls, 1) << "and the line passes nothing more on";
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
  // would have its own alarm armed meanwhile, and the cancel would take it.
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
