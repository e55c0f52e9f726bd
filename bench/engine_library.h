// The engine library as a host drives it, for the programs that time whole
// searches: loaded from the build tree, with callbacks that keep the last
// line and node count.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine_api.h"

struct LibraryReports {
  uint64_t nodes = 0;
  int depth = 0;
  int score = 0;
  Move best = NO_MOVE;
};

inline LibraryReports libraryReports;

inline void benchNodeCount(uint64_t nodes) { libraryReports.nodes = nodes; }
inline void benchPv(int index, int depth, int score, int, int, const Move* pv, int) {
  if (index != 0) return;
  libraryReports.depth = depth;
  libraryReports.score = score;
  libraryReports.best = pv[0];
}

// Loads the library, initialises it with hashMb and the thread count; ends
// the program when the library cannot be loaded.
inline EngineOps loadEngine(int hashMb, int threads) {
  void* lib = dlopen(VARNEL_BINARY_DIR "/vrn13.x64.so", RTLD_NOW | RTLD_LOCAL);
  auto init = lib ? reinterpret_cast<EngineInitFn>(dlsym(lib, "EngineInit")) : nullptr;
  if (!init) {
    std::fprintf(stderr, "cannot load %s\n", VARNEL_BINARY_DIR "/vrn13.x64.so");
    std::exit(1);
  }
  static HostCallbacks callbacks{};
  callbacks.pvReport = benchPv;
  callbacks.nodeCountReport = benchNodeCount;
  EngineOps ops{};
  init(&callbacks, &ops);
  EngineOptions options;
  ops.getOptions(&options);
  options.threads = threads;
  ops.setOptions(&options);
  ops.initialize(uint32_t(hashMb) << 20, 0);
  return ops;
}

// One fixed-depth think from a cleared table; returns its seconds.
inline double searchFixedDepth(EngineOps& ops, const std::string& fen, int depth) {
  ops.clearHash();
  ops.setPosition(fen.c_str());
  ops.setTimeControl(0, depth, 0, 0, 0);
  ops.clearStop();
  libraryReports = {};
  auto start = std::chrono::steady_clock::now();
  ops.think(1, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first count FEN texts of the real-game positions.
inline std::vector<std::string> benchFens(size_t count) {
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  std::vector<std::string> fens;
  std::string line;
  while (fens.size() < count && std::getline(in, line)) {
    size_t cut = line.find(" c0 ");
    fens.push_back(line.substr(0, cut));
  }
  return fens;
}
