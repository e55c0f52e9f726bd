// The search signature: a fixed-depth search of a fixed set of real-game
// positions, each from a cleared table on one thread. The node total is
// deterministic: any change of it is a change of the search.
//   search_bench [depth] [positions]
#include <cstdio>
#include <cstdlib>

#include "engine_library.h"

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 10;
  const size_t count = argc > 2 ? size_t(std::atoi(argv[2])) : 40;
  EngineOps ops = loadEngine(64, 1);
  uint64_t total = 0;
  double seconds = 0;
  for (const std::string& fen : benchFens(count)) {
    seconds += searchFixedDepth(ops, fen, depth);
    total += libraryReports.nodes;
  }
  std::printf("positions %zu depth %d seconds %.2f\n", count, depth, seconds);
  std::printf("signature %llu nps %.0f\n", static_cast<unsigned long long>(total), total / seconds);
}
