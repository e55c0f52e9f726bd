// The engine's alarm requests on the two one-shot timers, against a fake
// alarm entry that asks for its extension as the engine's does; and MultiPV
// blocks printed while another thread prints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "bookwriter.h"
#include "engine.h"
#include "enginecmd.h"
#include "game.h"
#include "output.h"
#include "platform.h"
#include "timer_hold.h"
#include "wait_limit.h"
#include "ucitodll.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> alarms{0};
std::atomic<bool> alarmRunning{false};
std::atomic<int> extensionMs{0};

// The engine's alarm entry: the first expiry with an extension left asks for
// it (after a while, so that the think can end meanwhile); a later one stops.
void fakeAlarm() {
  alarms++;
  int extension = extensionMs.exchange(0);
  if (extension == 0) return;
  alarmRunning = true;
  std::this_thread::sleep_for(100ms);
  onTimerRequest(-extension);
}

// Long enough for a timer armed with a short delay to be due.
void letTimersFallDue() { std::this_thread::sleep_for(5ms); }

// The timers and the fake's counts live as long as the process: each test
// starts with no timer of an earlier one armed or running, and nothing counted.
class TimerRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quietTimers()) << "an earlier test's timers never became quiet";
    engineOps.alarm = fakeAlarm;
    alarms = 0;
    alarmRunning = false;
    extensionMs = 0;
  }
  void TearDown() override { EXPECT_TRUE(quietTimers()) << "this test's timers never became quiet"; }
};

}  // namespace

TEST_F(TimerRequestTest, AlarmAndExtensionEachCallTheAlarmEntryOnce) {
  onTimerRequest(30);
  ASSERT_TRUE(waitUntil([] { return alarms == 1; })) << "the alarm never rang";
  {
    TimerThreadHold hold;
    onTimerRequest(-30);
    EXPECT_TRUE(timerArmed(EXTENSION_TIMER));
    EXPECT_FALSE(timerArmed(ALARM_TIMER));
  }
  ASSERT_TRUE(waitUntil([] { return alarms == 2; })) << "the extension never rang";
  TimerThreadHold().releaseAndDrain();
  EXPECT_EQ(alarms, 2);
}

TEST_F(TimerRequestTest, TheAlarmGrantsItsExtension) {
  extensionMs = 40;
  onTimerRequest(20);
  ASSERT_TRUE(waitUntil([] { return alarms == 2; })) << "the extension never rang";
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
}

TEST_F(TimerRequestTest, ZeroCancelsBothTimers) {
  TimerThreadHold hold;
  onTimerRequest(1);
  onTimerRequest(-1);
  letTimersFallDue();
  onTimerRequest(0);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  hold.releaseAndDrain();
  EXPECT_EQ(alarms, 0);
}

TEST_F(TimerRequestTest, TheEndOfASearchDuringAnAlarmLeavesNoExtension) {
  // The think ends while the alarm's expiry is asking for the extension: the
  // cancel waits for that expiry, which re-enters the timer request, and then
  // removes the extension it armed (far away: only the cancel can remove it).
  extensionMs = 60000;
  onTimerRequest(1);
  ASSERT_TRUE(waitUntil([] { return alarmRunning.load(); })) << "the alarm never asked for its extension";
  onTimerRequest(0);
  EXPECT_FALSE(timerArmed(ALARM_TIMER));
  EXPECT_FALSE(timerArmed(EXTENSION_TIMER));
  EXPECT_EQ(alarms, 1);
}

// A block goes out line by line while the search threads report and the
// input thread answers: an isready's readyok (or any other thread's line)
// comes before or after a block, never among its lines, where a GUI that
// reads the block as one would lose it.
TEST(OutputBlocks, ALineOfAnotherThreadNeverFallsInsideABlock) {
  constexpr int BLOCKS = 300;
  const std::vector<std::string> moves = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                          "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                          "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
  initEngine(1 << 20);
  ASSERT_EQ(parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  beginSearchOutput(int(moves.size()));
  storedMultiPv = int(moves.size());
  std::atomic<bool> done{false};
  testing::internal::CaptureStdout();
  std::thread input([&] {
    while (!done) {
      printLine("readyok");
      std::this_thread::yield();
    }
  });
  for (int depth = 1; depth <= BLOCKS; depth++) {
    for (size_t i = 0; i < moves.size(); i++) {
      std::vector<Move> pv = {moveFromText(moves[i]), NO_MOVE};
      onPvInfo(int(i), depth, 10, 100, 0, pv.data(), 0);
    }
  }
  done = true;
  input.join();
  std::istringstream text(testing::internal::GetCapturedStdout());
  std::vector<std::string> out;
  for (std::string l; std::getline(text, l);) out.push_back(l);
  int blocks = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i].rfind("info depth ", 0) != 0) continue;
    blocks++;
    for (size_t k = 1; k <= moves.size(); k++) {
      ASSERT_LT(i + k, out.size());
      ASSERT_EQ(out[i + k].find("info score cp 10 multipv " + std::to_string(k) + " "), 0u)
          << "line " << k << " of the block at depth " << blocks << ": " << out[i + k];
    }
  }
  EXPECT_EQ(blocks, BLOCKS);
}
