// The think's rules between iterations, in-process and without a clock: the
// next depth over the depth, the table's depth and the used share; the
// corrections of the used share; the easy-move factors and when the test
// runs; when the time is up; which best move is a recapture.
#include "thinkrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rootsearch.h"
#include "think.h"

namespace {

constexpr Move BEST = makeMoveCode(0x54, 0x43);
constexpr Move OTHER = makeMoveCode(0x06, 0x25);

struct DepthCase {
  int depth, hd, used, maxDepth;
  int next;
};

TEST(ThinkRules, NextDepth) {
  const std::vector<DepthCase> cases = {
      // A table that held depth 9 for the root: no step lands past 9 or 10
      // on the way there.
      {7, 9, 20, 60, 9},
      {8, 9, 20, 60, 9},
      {9, 9, 20, 60, 10},
      {10, 9, 20, 60, 12},
      {6, 9, 3, 60, 9},
      {7, 9, 3, 60, 9},
      {3, 4, 3, 60, 4},
      {3, 5, 3, 60, 5},
      // Three plies while under 4 % is used, two under 35 %, else one.
      {3, 0, 3, 60, 6},
      {3, 0, 4, 60, 5},
      {3, 0, 0, 60, 6},
      {3, 0, 34, 60, 5},
      {3, 0, 35, 60, 4},
      {3, 0, 90, 60, 4},
      // Never past the maximum depth.
      {58, 0, 0, 60, 60},
      {10, 0, 0, 11, 11},
      {11, 0, 50, 11, 11},
  };
  for (const DepthCase& c : cases)
    EXPECT_EQ(nextDepth(c.depth, c.hd, c.used, c.maxDepth), c.next)
        << "depth " << c.depth << ", hd " << c.hd << ", used " << c.used << ", max " << c.maxDepth;
}

struct UsedCase {
  const char* what;
  int used;
  EasyMove easy;
  Move best;
  int score, lastRootScore, type;
  int corrected;
};

TEST(ThinkRules, CorrectedUsedShare) {
  const EasyMove none{};
  const EasyMove recapture{BEST, 50, 100};
  const std::vector<UsedCase> cases = {
      {"nothing to correct", 30, none, BEST, 0, 10, remainingTime, 30},
      // The easy move: while it stays best at its threshold or above.
      {"easy move, five times", 12, recapture, BEST, 100, 100, remainingTime, 60},
      {"easy move above its threshold", 12, recapture, BEST, 300, 100, remainingTime, 60},
      {"easy move below its threshold", 12, recapture, BEST, 99, 100, remainingTime, 12},
      {"another best move", 12, recapture, OTHER, 300, 100, remainingTime, 12},
      {"twice", 7, {BEST, 20, 0}, BEST, 0, 0, remainingTime, 14},
      {"three times", 7, {BEST, 30, 0}, BEST, 0, 0, remainingTime, 21},
      {"easy move under a move time", 12, recapture, BEST, 100, 100, moveTime, 60},
      // A score that fell by more than 20: two thirds.
      {"fell by 21", 30, none, BEST, 0, 21, remainingTime, 20},
      {"fell by 20", 30, none, BEST, 0, 20, remainingTime, 30},
      {"fell by 21, truncated", 10, none, BEST, 0, 21, remainingTime, 6},
      {"fell from no score", 30, none, BEST, 0, -9999, remainingTime, 30},
      {"fell, sudden death", 30, none, BEST, 0, 21, suddenDeath, 20},
      {"fell, periods", 30, none, BEST, 0, 21, periods, 20},
      {"fell, average per move", 30, none, BEST, 0, 21, averagePerMove, 30},
      {"fell, move time", 30, none, BEST, 0, 21, moveTime, 30},
      // Below -50: three quarters.
      {"at -51", 40, none, BEST, -51, -51, remainingTime, 30},
      {"at -50", 40, none, BEST, -50, -50, remainingTime, 40},
      {"at -51, average per move", 40, none, BEST, -51, -51, averagePerMove, 40},
      {"at -51, move time", 40, none, BEST, -51, -51, moveTime, 40},
      // In that order, each truncating.
      {"all three", 10, {BEST, 30, -200}, BEST, -100, 0, remainingTime, 15},
      {"fell and losing", 50, none, BEST, -100, 0, suddenDeathIncrement, 24},
  };
  for (const UsedCase& c : cases)
    EXPECT_EQ(correctUsed(c.used, c.easy, c.best, c.score, c.lastRootScore, c.type), c.corrected) << c.what;
}

struct EasyCase {
  int score, others;
  bool recapture;
  int factor, threshold;
};

TEST(ThinkRules, EasyMoveFactors) {
  const std::vector<EasyCase> cases = {
      // The window of the test search: the others score s - 151 when none comes near.
      {100, -51, true, 50, 99},
      {100, -51, false, 30, 99},
      {100, -50, true, 50, 100},
      {100, -50, false, 30, 100},
      {100, -49, true, 30, 22},
      {100, -49, false, 20, 22},
      {100, 29, true, 30, 100},
      {100, 29, false, 20, 100},
      {100, 30, true, 10, 30},
      {100, 30, false, 10, 30},
      {-300, -600, true, 50, -450},
  };
  for (const EasyCase& c : cases) {
    const EasyMove e = easyMoveOf(BEST, c.score, c.others, c.recapture);
    const std::string what = std::to_string(c.score) + " over " + std::to_string(c.others) +
                             (c.recapture ? ", a recapture" : ", another move");
    EXPECT_EQ(e.best, BEST) << what;
    EXPECT_EQ(e.factor, c.factor) << what;
    EXPECT_EQ(e.score, c.threshold) << what;
  }
}

TEST(ThinkRules, EasyMoveTestRunsEarlyWithOneLine) {
  struct Case {
    int used, score, type, multiPv;
    bool runs;
  };
  const Case cases[] = {
      {4, 0, remainingTime, 1, true},       {5, 0, remainingTime, 1, false},
      {0, -9998, remainingTime, 1, true},   {0, -9999, remainingTime, 1, false},
      {0, 0, moveTime, 1, false},           {0, 0, averagePerMove, 1, true},
      {0, 0, remainingTime, 2, false},      {0, 0, suddenDeath, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wantsEasyMoveTest(c.used, c.score, c.type, c.multiPv), c.runs)
        << "used " << c.used << ", score " << c.score << ", type " << c.type << ", lines " << c.multiPv;
}

TEST(ThinkRules, TimeIsUpAtSixtyPercent) {
  struct Case {
    int used, targetTime, depth, maxDepth;
    bool up;
  };
  const Case cases[] = {
      {59, 1000, 10, 60, false}, {60, 1000, 10, 60, true}, {0, 0, 10, 60, true},
      {0, -5, 10, 60, true},     {0, 1, 10, 60, false},    {0, 1000, 61, 60, true},
      {0, 1000, 60, 60, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timeIsUp(c.used, c.targetTime, c.depth, c.maxDepth), c.up)
        << "used " << c.used << ", target " << c.targetTime << ", depth " << c.depth << ", max " << c.maxDepth;
}

// The last game move took a piece: a move to its square takes back.
TEST(ThinkRules, RecaptureOfTheLastGameMove) {
  struct Case {
    const char* what;
    const char* fen;
    std::vector<std::string> game;
    std::string move;
    bool recapture;
  };
  const char* queens = "r1b1kbnr/pp3ppp/2n1p3/3q4/3Q4/2N1PN2/PP3PPP/R1B1KB1R w KQkq - 0 1";
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::vector<Case> cases = {
      {"the queen taken back", queens, {"d4d5"}, "e6d5", true},
      {"another move", queens, {"d4d5"}, "c6e5", false},
      {"to the square of a move that took nothing", start, {"e2e4", "d7d5"}, "e4d5", false},
      {"no game move", queens, {}, "d4d5", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setUpTestGame(c.fen, c.game)) << c.what;
    const Move m = gameMoveByText(c.move);
    ASSERT_NE(m, NO_MOVE) << c.what;
    EXPECT_EQ(isRecapture(&gamePosition, m), c.recapture) << c.what;
  }
}

}  // namespace
