// Figures of the two table passes of the preparation: the square-control pass
// and the x-ray pass, per position and phase, over real-game positions. Each
// Board is prepared once for its inputs; the passes then run again on it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_positions.h"
#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "game.h"
#include "keys.h"
#include "prepare.h"
#include "squarecontrol.h"
#include "weights.h"
#include "xray.h"

namespace {

using Timer = std::chrono::steady_clock;

double seconds(Timer::time_point start) { return std::chrono::duration<double>(Timer::now() - start).count(); }

// Warm: each Board several times in a row, as a search re-prepares its own
// thread's Board. Cold: one call per Board in turn, a fresh Board each time.
template <typename Pass>
void timePass(const char* name, const std::vector<Board*>& boards, Pass pass) {
  const int rounds = 50;
  auto start = Timer::now();
  for (Board* b : boards)
    for (int r = 0; r < rounds; r++) pass(*b);
  double warm = seconds(start);
  start = Timer::now();
  for (int r = 0; r < rounds; r++)
    for (Board* b : boards) pass(*b);
  double cold = seconds(start);
  double calls = double(boards.size()) * rounds;
  std::printf("  %-16s warm %7.0f ns per position (%8.0f/s), cold %7.0f ns\n", name, 1e9 * warm / calls, calls / warm,
              1e9 * cold / calls);
}

}  // namespace

int main() {
  buildEngineTables();
  auto samples = loadPositions();
  std::vector<Board*> middlegame, endgame;
  for (auto& s : samples) {
    prepareEvaluation(&s->pos, 1);  // the inputs of both passes, and the weights of its phase
    Board* b = s->board.get();
    if (isMiddlegameMaterial(b->nonPawnMaterial))
      middlegame.push_back(b);
    else if (b->nonPawnMaterial != 0)  // the endgame runs the passes only with pieces on the board
      endgame.push_back(b);
  }
  std::printf("%zu positions: %zu middlegame, %zu endgame with pieces\n", samples.size(), middlegame.size(),
              endgame.size());

  // The passes only add to the tables; wrapping entries do not change the work.
  std::printf("middlegame\n");
  timePass("square control", middlegame, [](Board& b) { fillSquareControlTables(b); });
  timePass("x-ray", middlegame, [](Board& b) { addMiddlegameXrayTables(b); });
  timePass("both", middlegame, [](Board& b) {
    fillSquareControlTables(b);
    addMiddlegameXrayTables(b);
  });
  std::printf("endgame\n");
  timePass("square control", endgame, [](Board& b) { fillEndgameSquareControlTables(b); });
  timePass("x-ray", endgame, [](Board& b) { addXrayTables(b); });
  timePass("both", endgame, [](Board& b) {
    fillEndgameSquareControlTables(b);
    addXrayTables(b);
  });
  return 0;
}
