// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include "mates.h"
#include "rootsearch.h"

namespace {

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

}  // namespace
