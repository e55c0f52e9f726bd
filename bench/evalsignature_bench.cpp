// The evaluation signature of the real-game positions: the figure that
// tests/evalsignature_test.cpp holds. A change of any evaluation number moves
// it; the commit that makes the change explains it and updates the test.
#include <cinttypes>
#include <cstdio>

#include "evalsignature.h"

int main() {
  EvalSignature s = evaluationSignature();
  std::printf("positions %d (%d middlegame, %d endgame)\n", s.positions, s.positions - s.endgames, s.endgames);
  std::printf("evaluation sum %" PRId64 "\n", s.evaluationSum);
  std::printf("signature 0x%016" PRIX64 "\n", s.checksum);
  return 0;
}
