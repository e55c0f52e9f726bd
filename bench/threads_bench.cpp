// Thread scaling: nodes per second and time to a fixed depth over a fixed
// set of real-game positions, at 1, 2, 4 and 8 threads, each search from a
// cleared table. The speed-up is the one-thread time over the n-thread time.
//   threads_bench [depth=13] [positions=20] [thread counts=1 2 4 8]
#include <cstdio>
#include <cstdlib>

#include "engine_library.h"

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 13;
  const size_t count = argc > 2 ? size_t(std::atoi(argv[2])) : 20;
  const std::vector<std::string> fens = benchFens(count);
  std::vector<int> counts;
  for (int i = 3; i < argc; i++) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 2, 4, 8};
  EngineOps ops = loadEngine(64, 1);
  double oneThread = 0;
  std::printf("positions %zu depth %d\n", fens.size(), depth);
  for (int threads : counts) {
    EngineOptions options;
    ops.getOptions(&options);
    options.threads = threads;
    ops.setOptions(&options);
    uint64_t nodes = 0;
    double seconds = 0;
    for (const std::string& fen : fens) {
      seconds += searchFixedDepth(ops, fen, depth);
      nodes += libraryReports.nodes;
    }
    if (threads == 1) oneThread = seconds;
    std::printf("threads %d seconds %.2f nodes %llu nps %.0f", threads, seconds, static_cast<unsigned long long>(nodes),
                nodes / seconds);
    if (oneThread > 0) std::printf(" speedup %.2f", oneThread / seconds);
    std::printf("\n");
    std::fflush(stdout);
  }
}
