// Clocks under a second, end to end: go lines through the program's command
// table against the loaded engine library, the engine's alarm requests
// recorded on their way to the program's timers. What the engine plans is
// looked at, not how long it takes: every think must arm an alarm from the
// clock's milliseconds and answer with a legal move by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "bookwriter.h"
#include "engine_host.h"
#include "enginecmd.h"
#include "fresh_front_end.h"
#include "legalmove.h"
#include "options.h"
#include "output.h"
#include "tbprobe.h"
#include "ucitodll.h"
#include "wait_limit.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using namespace std::chrono_literals;

constexpr const char* MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8";

std::mutex requestsMutex;
std::vector<int> requests;

void recordAlarmRequest(int ms) {
  {
    std::lock_guard<std::mutex> lock(requestsMutex);
    requests.push_back(ms);
  }
  onTimerRequest(ms);
}

// The alarm and extension times the engine asked for since the last call.
std::vector<int> takeArmingRequests() {
  std::lock_guard<std::mutex> lock(requestsMutex);
  std::vector<int> arming;
  for (int ms : requests)
    if (ms != 0) arming.push_back(ms);
  requests.clear();
  return arming;
}

std::string lastLine(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

class ShortClock : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fresh.ready());
    HostCallbacks callbacks{};
    callbacks.alarmRequest = recordAlarmRequest;
    callbacks.pvReport = onPvInfo;
    callbacks.currentMoveReport = onCurrentMove;
    callbacks.nodeCountReport = onNodeCount;
    callbacks.tablebaseProbe = onTablebaseProbe;
    EngineHost::get().reinit(callbacks);
    engineOps = EngineHost::get().ops();
    setOptionDefaults();
    setOptionValue("OwnBook", "false");
    setOptionValue("Use_tablebases", "false");
    setOptionValue("Threads", "1");
    ASSERT_TRUE(startEngine());
    engineStarted = true;
  }

  // Sends the go and returns its bestmove line once the think has ended by
  // itself; a think still running after the safety limit fails and is stopped.
  static std::string answer(const std::string& go) {
    CaptureStdout();
    dispatchLine(UCI_COMMANDS, go.c_str());
    const bool ended = waitUntil([] { return !thinkRunning(); });
    if (!ended) dispatchLine(UCI_COMMANDS, "stop");
    const bool idle = engineCommandThreadIdle();
    std::string out = lastLine(GetCapturedStdout());
    EXPECT_TRUE(ended) << go << " was still thinking after the safety limit";
    EXPECT_TRUE(idle) << go << " never ended after a stop";
    return out;
  }

  // Started afresh with the engine library: no think, timer or game of an earlier test.
  FreshFrontEnd fresh;
};

struct ShortClockCase {
  const char* go;
  int alarmMs;  // the first alarm the think arms
};

}  // namespace

TEST_F(ShortClock, EveryGoArmsAnAlarmFromTheMillisecondsAndAnswersALegalMove) {
  const ShortClockCase cases[] = {
      {"go wtime 900 btime 900", 21},
      {"go wtime 50 btime 50", 1},
      {"go wtime 300 btime 300 winc 10 binc 10", 5},
      {"go wtime 700 btime 700 movestogo 1", 250},
      {"go", 1},
      {"go mate 3", 1},
      {"go movetime 10 wtime 100 btime 100", 1},
      // A second on the clock keeps the engine's whole-second plan: its alarm at a sixth.
      {"go wtime 1000 btime 1000", 166},
  };
  dispatchLine(UCI_COMMANDS, (std::string("position fen ") + MIDDLEGAME).c_str());
  for (const ShortClockCase& c : cases) {
    // The second time the table knows the position: iterations come back at once.
    for (bool warm : {false, true}) {
      SCOPED_TRACE(std::string(c.go) + (warm ? " on a warm table" : " on a fresh table"));
      if (!warm) dispatchLine(UCI_COMMANDS, "ucinewgame");
      takeArmingRequests();
      const std::string best = answer(c.go);
      const std::vector<int> arming = takeArmingRequests();
      ASSERT_FALSE(arming.empty());
      EXPECT_EQ(arming.front(), c.alarmMs);
      ASSERT_EQ(best.rfind("bestmove ", 0), 0u) << best;
      const std::string move = best.substr(9, best.find(' ', 9) - 9);
      EXPECT_TRUE(isLegalMove(&gamePosition, moveFromText(move))) << best;
    }
  }
}
