// Perft speed: legal leaves and made moves per second on the start position
// and on Kiwipete, both quiet modes of the picker.
#include <chrono>
#include <cstdio>

#include "game.h"
#include "moves.h"

// The test perft, built here without the test framework.
#include "../tests/support/perft.cpp"

namespace {

struct BenchCase {
  const char* name;
  const char* fen;
  int depth;
};

void run(const BenchCase& c, QuietMode mode) {
  if (setUpGame(c.fen) != 0) {
    std::printf("%s: bad FEN\n", c.name);
    return;
  }
  uint64_t madeBefore = mainBoard.nodes;
  auto start = std::chrono::steady_clock::now();
  uint64_t leaves = perft(&gamePosition, c.depth, mode);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t made = mainBoard.nodes - madeBefore;
  std::printf("%-9s depth %d %-10s %11llu leaves %7.3f s  %6.2f M leaves/s  %6.2f M makes/s\n", c.name, c.depth,
              mode == QuietMode::perPiece ? "per-piece" : "all-quiets", static_cast<unsigned long long>(leaves),
              seconds, leaves / seconds / 1e6, made / seconds / 1e6);
}

}  // namespace

int main() {
  initMoveTestTables();
  const BenchCase cases[] = {
      {"start", nullptr, 5},
      {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4},
  };
  for (const BenchCase& c : cases)
    for (QuietMode mode : {QuietMode::perPiece, QuietMode::allAtOnce}) run(c, mode);
  return 0;
}
