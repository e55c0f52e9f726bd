// Quiescence speed: calls and made moves per second over the real-game
// positions, each prepared as a search root and searched with a full window
// and with a null window at its evaluation. The score sum shows that two
// runs searched alike.
//   quiesce_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_positions.h"
#include "engine.h"
#include "moves.h"
#include "prepare.h"
#include "search.h"

namespace {

void prepareRoot(Sample& s) {
  Board* b = s.board.get();
  randomOffset = 0;
  b->generation = searchGeneration;
  rootSide = s.pos.side;
  setupSearchRoot(&s.pos);
  for (SideInfo* side : {&b->white, &b->black})
    for (Move& m : side->threatAnswer) m = NO_MOVE;
  prepareEvaluation(&s.pos, 1);
}

struct Window {
  const char* name;
  bool null;
};

void run(std::vector<std::unique_ptr<Sample>>& samples, const Window& w, int rounds) {
  uint64_t calls = 0, made = 0;
  long long scores = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (auto& s : samples) {
      Position* pos = &s->pos;
      const int e = pos->evaluation;
      Move killers[2] = {NO_MOVE, NO_MOVE};
      Move line[2] = {NO_MOVE, NO_MOVE};
      const uint64_t before = s->board->nodes;
      rootSide = pos->side;
      resetMoveStack(pos);
      scores += w.null ? quiesce(pos, e + 1, e, killers, line)
                       : quiesce(pos, INFINITE_SCORE, -INFINITE_SCORE, killers, line);
      made += s->board->nodes - before;
      calls++;
    }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-11s %zu positions x %d: %.0f calls/s (%.2f us each), %.2f M makes/s, %.2f makes per call, score sum %lld\n",
              w.name, samples.size(), rounds, calls / seconds, 1e6 * seconds / calls, made / seconds / 1e6,
              double(made) / calls, scores);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  buildEngineTables();
  auto samples = loadPositions();
  for (auto& s : samples) prepareRoot(*s);
  run(samples, Window{"warm-up", false}, 1);
  for (const Window& w : {Window{"full window", false}, Window{"null window", true}}) run(samples, w, rounds);
  return 0;
}
