// Wall-clock answers of the built program to short clocks: each go sent over
// the pipes as a GUI sends it, on the first real-game positions, each
// position searched twice (the second time on a warm table); the time from
// the go line to the bestmove line, against the clock (a second without one).
//   answer_bench [positions=10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_library.h"
#include "uci_driver.h"

namespace {

struct ShortGo {
  const char* go;
  int limitMs;  // the clock of the side to move; a second when there is none
};

const ShortGo GOS[] = {
    {"go wtime 900 btime 900", 900},
    {"go wtime 50 btime 50", 50},
    {"go wtime 300 btime 300 winc 10 binc 10", 300},
    {"go wtime 700 btime 700 movestogo 1", 700},
    {"go", 1000},
    {"go mate 3", 1000},
    {"go movetime 10 wtime 100 btime 100", 100},
    {"go wtime 1000 btime 1000", 1000},
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atoi(argv[1])) : 10;
  const std::vector<std::string> fens = benchFens(count);
  TempDir home;
  UciDriver driver(varnelPath(), home.path.string());
  exchange(driver, {"uci", "setoption name OwnBook value false", "setoption name Threads value 1", "isready"},
           "readyok");
  for (const ShortGo& g : GOS) {
    std::vector<double> answers;
    int noMove = 0;
    for (const std::string& fen : fens) {
      exchange(driver, {"ucinewgame", "position fen " + fen, "isready"}, "readyok");
      for (int warm = 0; warm < 2; warm++) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> lines = exchange(driver, {g.go}, "bestmove", 600000);
        answers.push_back(msSince(start));
        if (lines.empty() || lines.back().rfind("bestmove ", 0) != 0 || lines.back().rfind("bestmove e1e1", 0) == 0)
          noMove++;
      }
    }
    std::sort(answers.begin(), answers.end());
    const int over = int(std::count_if(answers.begin(), answers.end(), [&](double ms) { return ms > g.limitMs; }));
    std::printf("%-40s limit %4d ms  answers %zu  min %.1f  median %.1f  max %.1f ms  over the limit %d  no move %d\n",
                g.go, g.limitMs, answers.size(), answers.front(), answers[answers.size() / 2], answers.back(), over,
                noMove);
  }
  driver.send("quit");
}
