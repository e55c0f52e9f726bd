// Published perft counts: the strongest check of move generation, make and
// unmake together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "legalmove.h"
#include "moves.h"
#include "perft.h"

namespace {

struct PerftCase {
  const char* name;
  const char* fen;
  int depth;
  uint64_t leaves;
  int sanitizedDepth;  // the same walk, shallower under a sanitizer
  uint64_t sanitizedLeaves;
};

const PerftCase CASES[] = {
    {"start", nullptr, 5, 4865609, 4, 197281},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4, 4085603, 3, 97862},
    {"rookEndgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624, 5, 674624},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4, 422333, 3, 9467},
    {"promotionsMirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -", 4, 422333, 3, 9467},
    {"talkchess", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 4, 2103487, 3, 62379},
};

void PrintTo(const PerftCase& c, std::ostream* os) { *os << c.name; }

class Perft : public ::testing::TestWithParam<PerftCase> {
 protected:
  void SetUp() override { initMoveTestTables(); }
};

}  // namespace

TEST_P(Perft, PublishedCount) {
  const PerftCase& c = GetParam();
  ASSERT_EQ(setUpGame(c.fen), 0);
  int depth = sanitizedBuild() ? c.sanitizedDepth : c.depth;
  uint64_t leaves = sanitizedBuild() ? c.sanitizedLeaves : c.leaves;
  EXPECT_EQ(perft(&gamePosition, depth), leaves);
}

// The all-at-once quiet stage orders differently but must give the same tree.
TEST_P(Perft, AllQuietsAtOnceGivesTheSameTree) {
  const PerftCase& c = GetParam();
  ASSERT_EQ(setUpGame(c.fen), 0);
  EXPECT_EQ(perft(&gamePosition, c.sanitizedDepth, QuietMode::allAtOnce), c.sanitizedLeaves);
}

INSTANTIATE_TEST_SUITE_P(Positions, Perft, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<PerftCase>& info) { return std::string(info.param.name); });

TEST(PerftSlow, StartPositionDepthSix) {
  if (!std::getenv("VARNEL_SLOW_TESTS")) GTEST_SKIP() << "set VARNEL_SLOW_TESTS to run";
  initMoveTestTables();
  ASSERT_EQ(setUpGame(nullptr), 0);
  EXPECT_EQ(perft(&gamePosition, 6), 119060324u);
}

namespace {

// One line of perft.epd: the FEN and its leaf counts at depths 1..3.
struct EpdPerft {
  std::string fen;
  uint64_t leaves[4] = {};
};

std::vector<EpdPerft> readPerftEpd() {
  std::vector<EpdPerft> lines;
  std::ifstream in(VARNEL_DATA_DIR "/perft.epd");
  std::string line;
  while (std::getline(in, line)) {
    EpdPerft e;
    size_t cut = line.find(" ;");
    e.fen = line.substr(0, cut);
    std::istringstream counts(line.substr(cut));
    std::string tag;
    uint64_t n;
    while (counts >> tag >> n)
      if (tag.size() == 3 && tag[1] == 'D' && tag[2] >= '1' && tag[2] <= '3') e.leaves[tag[2] - '0'] = n;
    lines.push_back(e);
  }
  return lines;
}

// Every game position against the independent counts at one depth; stops
// after a few mismatches so that a broken generator reports readably.
void expectEpdCounts(int depth) {
  initMoveTestTables();
  std::vector<EpdPerft> lines = readPerftEpd();
  ASSERT_EQ(lines.size(), 2000u);
  int mismatches = 0;
  for (const EpdPerft& e : lines) {
    ASSERT_NE(e.leaves[depth], 0u) << e.fen;
    ASSERT_EQ(setUpGame(e.fen.c_str()), 0) << e.fen;
    uint64_t leaves = perft(&gamePosition, depth);
    EXPECT_EQ(leaves, e.leaves[depth]) << e.fen;
    if (leaves != e.leaves[depth] && ++mismatches == 5) return;
  }
}

}  // namespace

TEST(PerftGamePositions, DepthTwo) { expectEpdCounts(2); }

// The count of legal moves by which the program bounds what it shows of a
// root is the depth-1 count; a mated or stalemated side has none.
TEST(PerftGamePositions, LegalMoveCountsAreTheDepthOneCounts) {
  initMoveTestTables();
  for (const EpdPerft& e : readPerftEpd()) {
    ASSERT_EQ(setUpGame(e.fen.c_str()), 0) << e.fen;
    EXPECT_EQ(uint64_t(countLegalMoves(&gamePosition)), e.leaves[1]) << e.fen;
  }
  for (const char* fen : {"6k1/5ppp/8/8/8/8/5PPP/r5K1 w - - 0 30", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 60"}) {
    ASSERT_EQ(setUpGame(fen), 0) << fen;
    EXPECT_EQ(countLegalMoves(&gamePosition), 0) << fen;
  }
}

TEST(PerftSlow, GamePositionsDepthThree) {
  if (!std::getenv("VARNEL_SLOW_TESTS")) GTEST_SKIP() << "set VARNEL_SLOW_TESTS to run";
  expectEpdCounts(3);
}
