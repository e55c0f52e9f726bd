// The search signature: a fixed-depth search of a fixed set of real-game
// positions, each from a cleared table on one thread. The node total is
// deterministic: any change of it is a change of the search.
// More threads give a figure of speed, not a signature.
//   search_bench [depth] [positions] [threads]
#include <cstdio>
#include <cstdlib>

#include "engine_library.h"

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 10;
  const size_t count = argc > 2 ? size_t(std::atoi(argv[2])) : 40;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
  EngineOps ops = loadEngine(64, threads);
  uint64_t total = 0;
  double seconds = 0;
  for (const std::string& fen : benchFens(count)) {
    seconds += searchFixedDepth(ops, fen, depth);
    total += libraryReports.nodes;
  }
  std::printf("positions %zu depth %d threads %d seconds %.2f\n", count, depth, threads, seconds);
  std::printf("signature %llu nps %.0f\n", static_cast<unsigned long long>(total), total / seconds);
}
