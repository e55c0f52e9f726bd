// Time to depth: fixed-depth thinks at depths 8, 10 and 12 over the first
// real-game positions, each from a cleared table on one search thread,
// through the library as a host drives it.
//   think_bench [positions=20] [hashMb=64]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine_library.h"

constexpr int DEPTHS[] = {8, 10, 12};

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atoi(argv[1])) : 20;
  const int hashMb = argc > 2 ? std::atoi(argv[2]) : 64;
  EngineOps ops = loadEngine(hashMb, 1);
  const std::vector<std::string> fens = benchFens(count);
  for (int depth : DEPTHS) {
    double seconds = 0, slowest = 0;
    uint64_t nodes = 0;
    for (const std::string& fen : fens) {
      const double s = searchFixedDepth(ops, fen, depth);
      seconds += s;
      slowest = std::max(slowest, s);
      nodes += libraryReports.nodes;
    }
    std::printf("depth %d positions %zu seconds %.2f mean %.3f slowest %.3f nodes %llu nps %.0f\n", depth, fens.size(),
                seconds, seconds / fens.size(), slowest, static_cast<unsigned long long>(nodes), nodes / seconds);
  }
}
