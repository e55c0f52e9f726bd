/*
 * Runs a root search on the position and depth given by the FEN and DEPTH environment variables,
 * then prints the score, node count and principal variations.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include "rootsearch.h"
TEST(Probe, One) {
  const char* fen = std::getenv("FEN");
  int depth = std::atoi(std::getenv("DEPTH"));
  RootSearch r = searchRootTo(fen, depth);
  printf("score %d nodes %llu moves %d pv", r.score, (unsigned long long)r.nodes, r.movesSearched);
  for (Move m : r.pv) printf(" %s", moveText(m).c_str());
  printf("\n");
  // Each entry in lines prints its depth and score, then that line's moves.
  for (auto& l : r.lines) { printf("  d%d %d", l.depth, l.score); for (Move m : l.pv) printf(" %s", moveText(m).c_str()); printf("\n"); }
}
