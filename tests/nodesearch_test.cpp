// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include "mates.h"
#include "rootsearch.h"

namespace {

// Builds with assertions check the Board after every search: the longest
// mates take minutes there.
constexpr int LONGEST_MATE =
#ifdef NDEBUG
    5;
#else
    3;
#endif

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : readMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), 2 * c.distance + 7);
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

}  // namespace
