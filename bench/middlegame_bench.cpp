// Prints how fast the middlegame preparation runs over the middlegame
// positions of the test data (weights at 100).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "game.h"
#include "bench_positions.h"
#include "keys.h"
#include "middlegame.h"
#include "weights.h"

namespace {

int prepareOnce(Sample& s) {
  Board* b = s.board.get();
  // Zeroing the prepared block and copying the flags lets every round start from the same state,
  // so the sample is not changed by earlier rounds and the checksum repeats.
  std::memset(static_cast<void*>(&b->prepared), 0, sizeof b->prepared);
  b->prepared.occupied = s.pos.allBits;
  int32_t flags = s.pos.positionFlags;
  return prepareMiddlegameEval(b, &flags, s.pos.reversiblePlies, s.pos.side);
}

}  // namespace

int main() {
  buildEngineTables();
  std::vector<std::unique_ptr<Sample>> samples;
  for (auto& s : loadPositions()) {
    // Weights are set for every loaded position before filtering; only positions with middlegame
    // material are kept.
    setMiddlegameWeights(*s->board);
    if (isMiddlegameMaterial(s->board->nonPawnMaterial)) samples.push_back(std::move(s));
  }
  const int rounds = 50;
  long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (auto& s : samples) checksum += prepareOnce(*s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Calls made: rounds times positions, e.g. 50 x 800 = 40000.
  double count = double(rounds) * double(samples.size());
  std::printf("middlegame preparations: %zu positions x %d rounds\n", samples.size(), rounds);
  std::printf("  %.0f preparations/s, %.2f us each (checksum %ld)\n", count / seconds, 1e6 * seconds / count, checksum);
  return 0;
}
