// The engine command thread's hand-over, go, think and stop, driven against a
// fake engine table whose think behaves as the engine's: it reports what a
// test scripts, and in the waiting mode returns only after stop or ponder hit.
// Each test starts with a fresh front end and fake engine; the engine command
// threads of earlier tests wait idle beside its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "bookwriter.h"
#include "engine.h"
#include "enginecmd.h"
#include "fresh_front_end.h"
#include "game.h"
#include "options.h"
#include "output.h"
#include "own_process.h"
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
// Set under fakeMutex when the test is over, or once a wait of the fake met
// the limit: no wait of the fake holds a think any longer.
std::atomic<bool> fakeReleased{false};
std::atomic<int> ponderHitCalls{0};
std::atomic<int> alarmCalls{0};
// What the engine's ponder hit asks of the alarm (0: nothing).
std::atomic<int> ponderHitAlarmMs{0};
// Runs on the think thread as the engine's search would, before the waiting.
std::function<void()> searchScript;
// What a script saw, for the test to read once the think has ended.
std::atomic<bool> scriptSawStop{false};
std::atomic<int> scriptAlarmCalls{-1};

void note(const std::string& call) {
  std::lock_guard<std::mutex> lock(callsMutex);
  calls.push_back(call);
}

std::vector<std::string> recordedCalls() {
  std::lock_guard<std::mutex> lock(callsMutex);
  return calls;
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
  // A stop or ponder hit that never comes fails the test, and the think ends.
  if (ponderFlag && !fakeChanged.wait_for(lock, WAIT_LIMIT, [] { return fakeStopped || fakePonderHit || fakeReleased; })) {
    fakeReleased = true;
    // Also where a capture of standard output would hide the failure's text.
    std::fprintf(stderr, "The waiting think got no stop or ponder hit within the wait limit.\n");
    ADD_FAILURE() << "the waiting think got no stop or ponder hit within the wait limit";
  }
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

void releaseFake() {
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakeReleased = true;
  }
  fakeChanged.notify_all();
}

// What the fake recorded and what tests scripted, as before any think.
// With no think running: the think thread reads them without a lock.
void resetFakeEngine() {
  {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
  }
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    timeControls.clear();
    thinks.clear();
    fakeStopped = fakePonderHit = thinkEntered = false;
    scriptsDone = 0;
    fakeReleased = false;
  }
  sentOptions = EngineOptions{};
  stopCalls = 0;
  ponderHitCalls = 0;
  alarmCalls = 0;
  ponderHitAlarmMs = 0;
  searchScript = nullptr;
  scriptSawStop = false;
  scriptAlarmCalls = -1;
}

void installFakeEngine() {
  setOptionDefaults();
  setOptionValue("OwnBook", "false");
  setOptionValue("Use_tablebases", "false");
  engineOps = EngineOps{fakeSetOptions, fakeGetOptions, fakeClearHash,   fakeInitialize, fakeNothing,
                        fakeSetPosition, fakeMakeMove,  fakeTimeControl, nullptr,        fakeMoveNumber,
                        fakeClearStop,  fakeThink,      fakePonderHitEntry, fakeStop,    fakeAlarm};
}

// The last or first of a list, or an empty one: a fault that printed or
// called nothing fails the check instead of the program.
template <typename T>
T lastOf(const std::vector<T>& items) {
  return items.empty() ? T{} : items.back();
}
template <typename T>
T firstOf(const std::vector<T>& items) {
  return items.empty() ? T{} : items.front();
}

Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Standard output captured; a capture that a failed test left open is closed
// when the test ends, so that the next one can capture. GoogleTest prints a
// failure where it happens: one that happened meanwhile is in the capture,
// which then goes to standard error too.
bool capturing = false;
int partsBeforeCapture = 0;

int testPartCount() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return test != nullptr ? test->result()->total_part_count() : 0;
}

void startCapture() {
  partsBeforeCapture = testPartCount();
  CaptureStdout();
  capturing = true;
}

std::string takeCapturedText() {
  capturing = false;
  std::string text = GetCapturedStdout();
  if (testPartCount() != partsBeforeCapture) std::fprintf(stderr, "Failures while output was captured:\n%s", text.c_str());
  return text;
}

Lines takeCapture() { return splitLines(takeCapturedText()); }

void closeCapture() {
  if (!capturing) return;
  capturing = false;
  const std::string text = GetCapturedStdout();
  std::printf("The output the test captured:\n%s", text.c_str());
}

// A PV report as a search thread sends it.
void reportLine(const std::vector<std::string>& moves, int score = 25, int index = 0, int depth = 3) {
  std::vector<Move> pv;
  for (const std::string& m : moves) pv.push_back(moveFromText(m));
  pv.resize(MAX_PV, NO_MOVE);
  onNodeCount(1000);
  onPvInfo(index, depth, score, 10, 5, pv.data(), 0);
}

bool waitUntilThinkEntered() {
  std::unique_lock<std::mutex> lock(fakeMutex);
  return fakeChanged.wait_for(lock, WAIT_LIMIT, [] { return thinkEntered; });
}

// The searches of this many thinks have done what they were scripted to do.
bool waitUntilScriptsDone(int count) {
  std::unique_lock<std::mutex> lock(fakeMutex);
  return fakeChanged.wait_for(lock, WAIT_LIMIT, [count] { return scriptsDone >= count; });
}

// For a script: true once the engine's stop has come.
bool waitForTheStop() { return waitUntil([] { return stopCalls > 0 || fakeReleased; }) && stopCalls > 0; }

// Runs UCI lines as the loop does, then waits until the engine command thread
// has finished its command; returns what was printed meanwhile.
Lines run(const Lines& input) {
  startCapture();
  for (const std::string& line : input) dispatchLine(UCI_COMMANDS, line.c_str());
  const bool idle = engineCommandThreadIdle();
  Lines out = takeCapture();
  EXPECT_TRUE(idle) << "the engine command thread was still busy after the wait limit, after "
                    << (input.empty() ? "nothing" : input.back());
  return out;
}

// One test's fake engine on a fresh front end. When the test ends, the think
// it left (a failed test may leave one waiting) is let go and stopped, and a
// capture it left open is closed, before the front end is put back.
class FakeEngineScope {
 public:
  FakeEngineScope() {
    if (!fresh.ready()) return;
    resetFakeEngine();
    installFakeEngine();
  }
  ~FakeEngineScope() { end(); }
  FakeEngineScope(const FakeEngineScope&) = delete;
  FakeEngineScope& operator=(const FakeEngineScope&) = delete;

  bool ready() const { return fresh.ready(); }
  void end() {
    closeCapture();
    releaseFake();
    requestStop();
    EXPECT_TRUE(waitUntil([] { return !thinkRunning(); })) << "the test's think never ended";
  }

 private:
  FreshFrontEnd fresh;
};

class GoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scope.ready());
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

  FakeEngineScope scope;
};

}  // namespace

// No engine command thread exists only in a process that never started one.
TEST(EngineCommand, WithoutTheThreadCommandsAreDropped) {
  EXPECT_IN_OWN_PROCESS({
    installFakeEngine();
    EXPECT_FALSE(engineThreadRunning());
    EXPECT_FALSE(sendEngineCommand("waitforidle"));
    EXPECT_FALSE(sendEngineCommand("waitforidle"));  // would block if the first had taken the slot
    requestStop();
    EXPECT_EQ(stopCalls, 0);
  });
}

TEST(EngineCommand, AMissingSlotFailsTheStart) {
  // Whether the failed start left a thread shows only where none ran before.
  EXPECT_IN_OWN_PROCESS({
    installFakeEngine();
    engineOps.think = nullptr;
    EXPECT_FALSE(startEngine());
    EXPECT_FALSE(engineThreadRunning());
    EXPECT_FALSE(sendEngineCommand("waitforidle"));
  });
  FakeEngineScope scope;
  ASSERT_TRUE(scope.ready());
  engineOps.think = nullptr;
  EXPECT_FALSE(startEngine());
  EXPECT_EQ(recordedCalls(), std::vector<std::string>{});
}

TEST(EngineCommand, StartReadsTheEngineOptionsThenInitialisesFromTheOptions) {
  FakeEngineScope scope;
  ASSERT_TRUE(scope.ready());
  ASSERT_TRUE(startEngine());
  EXPECT_TRUE(engineThreadRunning());
  EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"getOptions", "initialize 16777216 0", "setOptions"}));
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
  FakeEngineScope scope;
  ASSERT_TRUE(scope.ready());
  ASSERT_TRUE(startEngine());
  // A slot left taken would block the next send: the sends run where a limit watches them.
  auto accepted = std::make_shared<std::vector<bool>>();
  startCapture();
  const bool returned = endsWithinWaitLimit([accepted] {
    accepted->push_back(sendEngineCommand("bogus %d", 1));
    accepted->push_back(sendEngineCommand("waitforidle %s", "now"));
    accepted->push_back(sendEngineCommand("   "));
    accepted->push_back(sendEngineCommand("waitforidle\nbogus"));  // cut at the newline
    accepted->push_back(sendEngineCommand("WaitForIdle"));
    accepted->push_back(sendEngineCommand("%s", std::string(3000, 'z').c_str()));
    // A send returns once the previous command has finished: its output is out.
    accepted->push_back(sendEngineCommand("waitforidle"));
  });
  ASSERT_TRUE(returned) << "a send never returned";
  EXPECT_EQ(*accepted, std::vector<bool>(7, true));
  EXPECT_EQ(takeCapturedText(),
            "info string Error (internal error): bogus 1\n"
            "info string Error (internal error): waitforidle now\n"
            "info string Error (internal error): WaitForIdle\n"
            "info string Error (internal error): " +
                std::string(2047 - 36, 'z') + "\n");
}

TEST(EngineCommand, ManySendsPassOneAtATime) {
  FakeEngineScope scope;
  ASSERT_TRUE(scope.ready());
  ASSERT_TRUE(startEngine());
  auto refused = std::make_shared<std::atomic<int>>(0);
  const bool returned = endsWithinWaitLimit([refused] {
    for (int i = 0; i < 5000; i++)
      if (!sendEngineCommand(i % 2 ? "waitforidle" : "")) (*refused)++;
  });
  ASSERT_TRUE(returned) << "a send never returned";
  EXPECT_EQ(*refused, 0);
}

TEST(EngineCommand, StopAndPonderHitWithoutAThinkDoNothing) {
  FakeEngineScope scope;
  ASSERT_TRUE(scope.ready());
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
    EXPECT_EQ(lastOf(out), "bestmove e2e4") << c.go;
  }
  EXPECT_EQ(lastOf(thinkCalls()), (ThinkCall{1, 0}));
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
    EXPECT_EQ(lastOf(out), "bestmove e2e4") << c.go;
  }
  // A ponder think keeps its move time for the ponder hit.
  dispatchLine(UCI_COMMANDS, "go ponder wtime 900 btime 900");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{4, 21, 0, 0, 0}));
  EXPECT_EQ(lastOf(thinkCalls()), (ThinkCall{1, 1}));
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
    EXPECT_EQ(lastOf(out), "bestmove e2e4 ponder e7e5") << c.go;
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
    EXPECT_EQ(lastOf(thinkCalls()), (ThinkCall{c.sent, 0})) << c.value;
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
  startCapture();
  dispatchLine(UCI_COMMANDS, "go infinite");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  EXPECT_TRUE(thinkWaits());
  dispatchLine(UCI_COMMANDS, "ponderhit");  // not a ponder think: nothing
  EXPECT_TRUE(thinkWaits());
  dispatchLine(UCI_COMMANDS, "stop");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  Lines out = takeCapture();
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{1, 60, 0, 0, 0}));
  EXPECT_EQ(lastOf(thinkCalls()), (ThinkCall{1, 2}));
  EXPECT_EQ(lastOf(out), "bestmove d2d4 ponder d7d5");
  EXPECT_EQ(ponderHitCalls, 0);

  startCapture();
  dispatchLine(UCI_COMMANDS, "go ponder wtime 5000");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  dispatchLine(UCI_COMMANDS, "ponderhit");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  out = takeCapture();
  EXPECT_EQ(lastOf(thinkCalls()), (ThinkCall{1, 1}));
  EXPECT_EQ(lastTimeControl(), (TimeControlCall{6, 5, 0, 0, 0}));
  EXPECT_EQ(ponderHitCalls, 1);
  EXPECT_EQ(lastOf(out), "bestmove d2d4 ponder d7d5");
  EXPECT_FALSE(thinkRunning());
}

TEST_F(GoTest, InfiniteSearchReportsScoresWithoutContempt) {
  searchScript = [] { reportLine({"e2e4"}, 35); };
  setOptionValue("Contempt", "20");
  Lines out = run({"go depth 2"});
  EXPECT_EQ(firstOf(out).rfind("info score cp 15 depth 3 ", 0), 0u) << firstOf(out);
  startCapture();
  dispatchLine(UCI_COMMANDS, "go infinite");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  dispatchLine(UCI_COMMANDS, "stop");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  out = takeCapture();
  EXPECT_EQ(firstOf(out).rfind("info score cp 35 depth 3 ", 0), 0u) << firstOf(out);
}

TEST_F(GoTest, WhileAThinkWaitsIsReadyAnswersAndGoIsRefused) {
  searchScript = [] { reportLine({"e2e4"}); };
  startCapture();
  dispatchLine(UCI_COMMANDS, "go infinite");
  ASSERT_TRUE(waitUntilScriptsDone(1)) << "the think's search never ran";
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "go depth 3");
  dispatchLine(UCI_COMMANDS, "go ponder");
  Lines out = takeCapture();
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
  startCapture();
  dispatchLine(UCI_COMMANDS, "go ponder");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  dispatchLine(UCI_COMMANDS, "ucinewgame");
  Lines out = takeCapture();
  EXPECT_EQ(lastOf(out), "bestmove e2e4");
  EXPECT_FALSE(thinkRunning());
  std::lock_guard<std::mutex> lock(callsMutex);
  EXPECT_EQ(lastOf(calls), "clearHash");
}

// A search that ends only by a stop, as a deep fixed depth does: its first
// line, then a wait for the stop (the limit only ends a test that failed).
// Records whether the stop came.
std::function<void()> lineThenWaitForStop(const std::string& move) {
  return [move] {
    reportLine({move});
    scriptSawStop = waitForTheStop();
  };
}

TEST_F(GoTest, GoDuringAThinkIsRefusedUntilAStopEndsThatThink) {
  searchScript = [firstThink = lineThenWaitForStop("g1f3")] {
    if (thinkCalls().size() == 1)
      firstThink();
    else
      reportLine({"e2e4"});
  };
  startCapture();
  dispatchLine(UCI_COMMANDS, "go depth 40");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  // Waiting for that think here would leave the stop below unread.
  dispatchLine(UCI_COMMANDS, "go depth 6");
  dispatchLine(UCI_COMMANDS, "stop");
  // A stopped think ends soon: a go now waits for its bestmove, then runs.
  dispatchLine(UCI_COMMANDS, "go depth 6");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the thinks never ended";
  EXPECT_TRUE(scriptSawStop);
  Lines out = takeCapture();
  EXPECT_EQ(withPrefix(out, "info string"), Lines{"info string Error (search in progress): go depth 6"});
  EXPECT_EQ(withPrefix(out, "bestmove"), (Lines{"bestmove g1f3", "bestmove e2e4"}));
  EXPECT_EQ(thinkCalls().size(), 2u);
}

// An isready during a search is answered at once and the search goes on; a
// stop after it ends the search. Once a stop has ended a think, an isready
// waits for its bestmove: a GUI that syncs after a stop never reads that
// bestmove after the readyok.
TEST_F(GoTest, IsReadyDuringAThinkIsAnsweredAtOnceAndAfterAStopFollowsTheBestMove) {
  searchScript = lineThenWaitForStop("g1f3");
  startCapture();
  dispatchLine(UCI_COMMANDS, "go depth 40");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  dispatchLine(UCI_COMMANDS, "isready");
  dispatchLine(UCI_COMMANDS, "isready");
  EXPECT_EQ(stopCalls, 0) << "an isready does not stop the search";
  EXPECT_TRUE(thinkBusy());
  dispatchLine(UCI_COMMANDS, "stop");
  dispatchLine(UCI_COMMANDS, "isready");
  EXPECT_TRUE(scriptSawStop);
  Lines out = takeCapture();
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
  // Drained before anything is reported: a report goes to the same pipe. A
  // bestmove line that never comes ends the draining at the wait limit.
  std::string drained;
  char chunk[4096];
  const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (drained.find("bestmove") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    pollfd readable = {fds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    drained.append(chunk, size_t(n));
  }
  // The rest is read on until the pipe's last writer is gone, so that a
  // write still blocked there (and the flush below, which waits for it) ends.
  std::thread([readEnd = fds[0]] {
    char rest[4096];
    while (read(readEnd, rest, sizeof rest) > 0) {
    }
    close(readEnd);
  }).detach();
  std::fflush(stdout);
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  close(fds[1]);
  EXPECT_TRUE(engineCommandThreadIdle()) << "the think never ended";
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
    searchScript = [answer = c.answerAfterTheStop] {
      scriptSawStop = waitForTheStop();
      if (!answer.empty()) reportLine(answer);
    };
    stopCalls = 0;
    scriptSawStop = false;
    startCapture();
    dispatchLine(UCI_COMMANDS, c.go);
    ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
    dispatchLine(UCI_COMMANDS, "stop");
    EXPECT_EQ(stopCalls, 1) << c.go << ": the stop went to the engine before the loop read on";
    ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
    EXPECT_TRUE(scriptSawStop) << c.go;
    Lines out = takeCapture();
    ASSERT_FALSE(out.empty()) << c.go;
    EXPECT_EQ(lastOf(out), c.bestMove) << c.go;
    EXPECT_FALSE(thinkRunning()) << c.go;
  }
}

class BookGoTest : public GoTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scope.ready());
    initEngine(MIRROR_HASH_BYTES);  // the book's keys are the engine code's
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    writeBookFile(path, {fenRecord(start, "e2e4", 10)});
    setOptionValue("OwnBook", "true");
    setOptionValue("Book_file", path.c_str());
    ASSERT_TRUE(startEngine());
    engineStarted = true;
    searchScript = [] { reportLine({"d2d4"}); };
  }
  void TearDown() override {
    scope.end();  // the think may read the book
    std::remove(path.c_str());
  }
  const std::string path = bookTempPath("go.bin");
  const std::string bookInfo = "info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  e2e4";
};

TEST_F(BookGoTest, ABookMoveIsPlayedWithoutASearch) {
  EXPECT_EQ(run({"go wtime 1000"}), (Lines{bookInfo, "bestmove e2e4"}));
  EXPECT_TRUE(thinkCalls().empty());
  // An infinite search ignores the book.
  startCapture();
  dispatchLine(UCI_COMMANDS, "go infinite");
  ASSERT_TRUE(waitUntilThinkEntered()) << "the think never began";
  dispatchLine(UCI_COMMANDS, "stop");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  EXPECT_EQ(lastOf(takeCapture()), "bestmove d2d4");
  // The MultiPV count of each go, taken before the book, decides: with more
  // lines than one a bare bestmove, before any search of that count too...
  EXPECT_EQ(run({"setoption name MultiPV value 3", "go depth 4"}), Lines{"bestmove e2e4"});
  // ...and with one line the book's line again, after a search of more.
  run({"go infinite", "stop"});
  EXPECT_EQ(run({"setoption name MultiPV value 1", "go depth 4"}), (Lines{bookInfo, "bestmove e2e4"}));
}

TEST_F(BookGoTest, ABookMoveFoundWhilePonderingWaitsForPonderHitOrStop) {
  for (const char* end : {"ponderhit", "stop"}) {
    startCapture();
    dispatchLine(UCI_COMMANDS, "go ponder");
    // The book line is out once its move is the best line and the output is free.
    ASSERT_TRUE(waitUntil([] { return bestLineMove(0) != NO_MOVE; })) << end;
    pvLineAt(0);
    // Long enough for an unheld bestmove to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(thinkRunning()) << end;
    EXPECT_EQ(takeCapture(), Lines{bookInfo}) << end;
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
  startCapture();
  dispatchLine(UCI_COMMANDS, "go ponder wtime 600000");
  ASSERT_TRUE(waitUntilScriptsDone(1)) << "the think's search never ran";
  dispatchLine(UCI_COMMANDS, "ponderhit");
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  EXPECT_EQ(lastOf(takeCapture()), "bestmove e2e4");
  EXPECT_EQ(ponderHitCalls, 1);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
}

namespace {

// The engine arms its alarm and the alarm rings; the cancel then waits for a
// ringing that is still running. Returns the engine's alarm calls by then.
int alarmCallsOnceRung() {
  onTimerRequest(1);
  EXPECT_TRUE(waitUntil([] { return !timerArmed(ALARM_TIMER); })) << "the alarm never rang";
  cancelTimer(ALARM_TIMER);
  return alarmCalls;
}

}  // namespace

TEST_F(GoTest, TheAlarmReachesTheEngineAsItRingsEvenBeforeTheFirstLine) {
  // Before its first line the engine answers a move of its own, as after a stop.
  searchScript = [] {
    scriptAlarmCalls = alarmCallsOnceRung();
    reportLine({"e2e4", "e7e5"});
  };
  EXPECT_EQ(lastOf(run({"go wtime 50"})), "bestmove e2e4 ponder e7e5");
  EXPECT_EQ(scriptAlarmCalls, 1);
  EXPECT_EQ(alarmCalls, 1) << "and the line passes nothing more on";
  searchScript = [] {
    reportLine({"d2d4"});
    scriptAlarmCalls = alarmCallsOnceRung();
    reportLine({"c2c4"});
  };
  EXPECT_EQ(lastOf(run({"go wtime 50"})), "bestmove c2c4");
  EXPECT_EQ(scriptAlarmCalls, 2);
  EXPECT_EQ(alarmCalls, 2);
}

namespace {

std::atomic<bool> observerRunning{false};
std::atomic<bool> runningWhileCancelling{false};

// Rings while the think ends: the end's cancel of the alarm waits for it.
void observeTheEnd() {
  observerRunning = true;
  // The think's waiting has ended: the end has begun and now waits for this ringing.
  EXPECT_TRUE(waitUntil([] { return !thinkWaits(); })) << "the think's waiting never ended";
  runningWhileCancelling = thinkRunning();
}

}  // namespace

TEST_F(GoTest, AThinkEndsOnlyOnceItsTimersAreCancelled) {
  // A go that found the think over while its timers were being cancelled
  // would have its own alarm armed meanwhile, and the cancel would take it.
  observerRunning = runningWhileCancelling = false;
  searchScript = [] {
    reportLine({"e2e4"});
    armTimer(ALARM_TIMER, 0, observeTheEnd);
    EXPECT_TRUE(waitUntil([] { return observerRunning.load(); })) << "the alarm never rang";
  };
  startCapture();
  dispatchLine(UCI_COMMANDS, "go ponder");
  ASSERT_TRUE(waitUntilScriptsDone(1)) << "the think's search never ran";
  {
    // The engine's waiting ends without the program's ponderhit, which would end the think's own.
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakePonderHit = true;
  }
  fakeChanged.notify_all();
  ASSERT_TRUE(engineCommandThreadIdle()) << "the think never ended";
  EXPECT_EQ(lastOf(takeCapture()), "bestmove e2e4");
  EXPECT_TRUE(runningWhileCancelling) << "a go would not have waited for the end";
  EXPECT_FALSE(thinkRunning());
}
