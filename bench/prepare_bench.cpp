// Figures of the evaluation preparation: preparations per second by phase
// over real-game positions, and save-restore pairs of the prepare slots.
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
#include "prepareslots.h"
#include "weights.h"

namespace {

using Timer = std::chrono::steady_clock;

double seconds(Timer::time_point start) { return std::chrono::duration<double>(Timer::now() - start).count(); }

}  // namespace

int main() {
  buildEngineTables();
  // At most the first 2000 loaded positions are used.
  auto samples = loadPositions(2000);
  for (auto& s : samples) prepareEvaluation(&s->pos, 1);  // weights of both phases derived

  for (bool endgame : {false, true}) {
    std::vector<Sample*> phase;
    for (auto& s : samples)
      if (isMiddlegameMaterial(s->board->nonPawnMaterial) != endgame) phase.push_back(s.get());
    // A phase with no positions is skipped, which also keeps the rate from dividing by a zero
    // count.
    if (phase.empty()) continue;
    const int rounds = 20;
    auto start = Timer::now();
    for (int r = 0; r < rounds; r++)
      for (Sample* s : phase) prepareEvaluation(&s->pos, 0);
    double t = seconds(start);
    // The rate is positions times rounds over the elapsed time, e.g. 1000 x 20 in 0.5 s gives
    // 40000/s.
    std::printf("%s preparation: %zu positions x %d, %.0f preparations/s (%.2f us each)\n",
                endgame ? "endgame" : "middlegame", phase.size(), rounds, phase.size() * rounds / t,
                1e6 * t / (phase.size() * rounds));
  }

  // The first sample's Board stands for all; the save-restore cost depends on the slot size, not
  // on the position.
  Board* b = samples.front()->board.get();
  const int pairs = 200000;
  auto start = Timer::now();
  // The slot returned by savePrepared goes straight back into restorePrepared, so each iteration
  // times one full pair.
  for (int i = 0; i < pairs; i++) restorePrepared(b, savePrepared(b));
  double t = seconds(start);
  std::printf("prepare slots: %.0f save-restore pairs/s (%.2f us each), slot %zu bytes\n", pairs / t, 1e6 * t / pairs,
              sizeof(PrepareSlot));
  return 0;
}
