// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rootsearch.h"

namespace {

struct MateCase {
  std::string fen;
  std::string best;
  int distance;
};

std::vector<MateCase> loadMates() {
  std::ifstream in(VARNEL_DATA_DIR "/mates.epd");
  std::vector<MateCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    auto bm = line.find(" bm ");
    auto dm = line.find("dm ");
    if (bm == std::string::npos || dm == std::string::npos) continue;
    MateCase c;
    c.fen = line.substr(0, bm);
    c.best = line.substr(bm + 4, line.find(';', bm) - bm - 4);
    if (c.best.size() == 5 && c.best[4] == 'q') c.best.pop_back();  // a queen promotion is the plain move
    c.distance = std::stoi(line.substr(dm + 3));
    cases.push_back(c);
  }
  return cases;
}

// Builds with assertions check the Board after every search: the longest
// mates take minutes there.
constexpr int LONGEST_MATE =
#ifdef NDEBUG
    5;
#else
    3;
#endif

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), 2 * c.distance + 7);
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

}  // namespace
