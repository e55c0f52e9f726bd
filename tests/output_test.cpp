// The search output: the engine's reports turned into info lines on the
// own copy's mirror position, move texts and the bestmove line.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "bookwriter.h"
#include "engine.h"
#include "enginecmd.h"
#include "game.h"
#include "options.h"
#include "output.h"
#include "tbprobe.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Lines = std::vector<std::string>;

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// White pawn on e7 with e8 free, Black pawn on b2 that can take on a1 or push to b1.
const std::string PROMOTIONS = "8/4P3/8/8/7k/8/1p5K/R7 w - - 0 1";
const std::string PROMOTIONS_BLACK = "8/4P3/8/8/7k/8/1p5K/R7 b - - 0 1";

Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The PV as the engine sends it: moves, then the end marker.
std::vector<Move> line(const std::vector<std::string>& texts) {
  std::vector<Move> moves;
  for (const std::string& t : texts) moves.push_back(moveFromText(t));
  moves.resize(MAX_PV, NO_MOVE);
  return moves;
}

class OutputTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { initEngine(1 << 20); }
  void SetUp() override {
    setMirror(START);
    storedMultiPv = 1;
    engineOptions.contempt = 0;
    engineNodes = 0;
    tbHits = 0;
    beginSearchOutput(20);  // the start position's moves; empties the lines and the current-move list
  }
  void setMirror(const std::string& fen) {
    ASSERT_EQ(parseFen(fen.c_str()), 0) << fen;
    ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0) << fen;
  }
  Lines report(int index, int depth, int score, int ms, int hash, const std::vector<std::string>& pv) {
    std::vector<Move> moves = line(pv);
    CaptureStdout();
    onPvInfo(index, depth, score, ms, hash, moves.data(), 0);
    return splitLines(GetCapturedStdout());
  }
  Lines current(int depth, Move move, int info) {
    CaptureStdout();
    onCurrentMove(depth, move, info);
    return splitLines(GetCapturedStdout());
  }
  Lines bestMove(Move best, Move ponder) {
    CaptureStdout();
    printBestMove(best, ponder);
    return splitLines(GetCapturedStdout());
  }
};

}  // namespace

TEST(MoveToText, CoordinatesAndLowerCasePromotionSuffix) {
  struct Case {
    Move move;
    int letter;
    const char* text;
  };
  const Case cases[] = {
      {moveFromText("e2e4"), 'P', "e2e4"},
      {moveFromText("g1f3"), 'N', "g1f3"},
      {moveFromText("e1g1"), 'K', "e1g1"},
      {moveFromText("e7e8"), 'P', "e7e8q"},   // a queen promotion is the plain move
      {moveFromText("b2b1"), 'p', "b2b1q"},
      {moveFromText("e7e8"), 'p', "e7e8"},    // a Black pawn never promotes on rank 8
      {moveFromText("e7e8"), 'Q', "e7e8"},    // only a pawn's letter asks for the suffix
      {moveFromText("e7e8"), 0, "e7e8"},
      {moveFromText("e7e8n"), 0, "e7e8n"},
      {moveFromText("e7e8b"), 'P', "e7e8b"},
      {moveFromText("e7e8r"), 'P', "e7e8r"},
      {moveFromText("b2a1r"), 'p', "b2a1r"},
      {moveFromText("b2a1b"), 0, "b2a1b"},
      {moveFromText("h2h1n"), 0, "h2h1n"},
      {Move(0xB464), 0, "e7e8n"},  // to-bytes 0xB. and 0xC. read as knights
      {Move(0xC414), 0, "e2e1n"},
      {NO_MOVE, 0, "e1e1"},
  };
  for (const Case& c : cases) EXPECT_STREQ(moveToText(c.move, c.letter).text, c.text) << std::hex << c.move;
}

TEST_F(OutputTest, ScoreFormsAndContempt) {
  struct Case {
    int score;
    int contempt;
    const char* printed;
  };
  const Case cases[] = {
      {9997, 20, "mate 1"},   {-9996, 20, "mate -1"},  {9998, 0, "mate 0"},   {9000, 20, "mate 499"},
      {-9000, 20, "mate -499"}, {8999, 20, "cp 8979"}, {-8999, 20, "cp -9019"}, {0, 20, "cp 0"},
      {35, 20, "cp 15"},      {35, 0, "cp 35"},        {-35, -20, "cp -15"},
      // The correction never makes a mate of a score near the bound.
      {8990, -20, "cp 9010"}, {-8990, 500, "cp -9490"},
  };
  for (const Case& c : cases) {
    engineOptions.contempt = c.contempt;
    Lines out = report(0, 3, c.score, 10, 0, {"e2e4"});
    ASSERT_EQ(out.size(), 1u) << c.score;
    EXPECT_EQ(out[0].rfind(std::string("info score ") + c.printed + " depth 3 ", 0), 0u) << out[0];
  }
}

TEST_F(OutputTest, OneLineWithEveryValueAtItsFullWidth) {
  onNodeCount(5000000000ull);  // beyond 32 bits, and so is the speed
  tbHits = 7;
  engineOptions.contempt = 20;
  Lines out = report(0, 9, 35, 2000, 1500, {"e2e4", "e7e5"});
  EXPECT_EQ(out, (Lines{"info score cp 15 depth 9 nodes 5000000000 nps 2500000000 tbhits 7 time 2000 hashfull 1000 "
                        "pv  e2e4 e7e5"}));
  out = report(0, 1, 12, 0, 3, {"d2d4"});
  EXPECT_EQ(out, (Lines{"info score cp -8 depth 1 nodes 5000000000 nps 0 tbhits 7 time 0 hashfull 3 pv  d2d4"}));
}

TEST_F(OutputTest, PvTextReplaysTheLineOnTheMirror) {
  setMirror(PROMOTIONS);
  struct Case {
    std::vector<std::string> pv;
    const char* text;
  };
  const Case cases[] = {
      {{"e7e8", "b2a1", "e8e3"}, " e7e8q b2a1q e8e3"},  // letters come from the replayed position
      {{"e7e8n", "b2a1r"}, " e7e8n b2a1r"},
      {{"a1a2", "h4g4", "e7e8", "b2b1"}, " a1a2 h4g4 e7e8q b2b1q"},
      // A move the mirror cannot play ends the text.
      {{"a1a2", "e7e8"}, " a1a2"},
      {{"e2e4", "a1a2"}, ""},
  };
  for (const Case& c : cases) {
    report(0, 5, 100, 10, 0, c.pv);
    EXPECT_STREQ(pvLineAt(0).text, c.text) << c.pv[0];
  }
  // The mirror itself is left as it was.
  EXPECT_EQ(gamePosition.pg->at(0x64)->kindCopy.letter, 'P');
  EXPECT_EQ(gamePosition.side, 1);
}

TEST_F(OutputTest, LineZeroIsTheBestLine) {
  report(0, 4, 10, 5, 0, {"e2e4", "e7e5", "g1f3"});
  EXPECT_EQ(bestLineMove(0), moveFromText("e2e4"));
  EXPECT_EQ(bestLineMove(1), moveFromText("e7e5"));
  EXPECT_EQ(bestLineMove(2), moveFromText("g1f3"));
  EXPECT_EQ(bestLineMove(3), NO_MOVE);
  storedMultiPv = 2;
  report(1, 4, 5, 5, 0, {"d2d4"});
  EXPECT_EQ(bestLineMove(0), moveFromText("e2e4"));
  // A report without a list prints and changes nothing.
  CaptureStdout();
  onPvInfo(0, 4, 0, 5, 0, nullptr, 0);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(bestLineMove(0), moveFromText("e2e4"));
}

TEST_F(OutputTest, MultiPvPrintsOneBlockWhenTheLastLineComes) {
  storedMultiPv = 3;
  onNodeCount(3000);
  EXPECT_EQ(report(0, 7, 40, 100, 12, {"e2e4", "e7e5"}), Lines{});
  EXPECT_EQ(report(1, 7, 9990, 100, 12, {"d2d4"}), Lines{});
  Lines out = report(2, 7, -30, 100, 12, {"g1f3", "g8f6"});
  EXPECT_EQ(out, (Lines{"info depth 7 nodes 3000 nps 30000 tbhits 0 time 100 hashfull 12",
                        "info score cp 40 multipv 1 pv  e2e4 e7e5", "info score mate 4 multipv 2 pv  d2d4",
                        "info score cp -30 multipv 3 pv  g1f3 g8f6"}));
  EXPECT_EQ(bestLineMove(0), moveFromText("e2e4"));
  // Nothing is left for the end of the think.
  CaptureStdout();
  printPendingLines();
  EXPECT_EQ(GetCapturedStdout(), "");
}

// A set of lines ends with the root's moves, when the engine finds no further
// line (then the next depth's first line or root move shows it), or with the
// think: each way its lines come out as one block, numbered from 1 without a
// gap, and the last block's line 1 is the best line.
TEST_F(OutputTest, EverySetOfLinesIsShownHoweverItEnds) {
  struct Report {
    int index;
    int depth;
    std::vector<std::string> pv;  // empty: a current move of e2e4 at that depth
  };
  struct Case {
    const char* what;
    int multiPv;
    int rootMoves;
    std::vector<Report> reports;
    bool thinkEnds;
    Lines printed;  // of the lines of the reports, the multipv numbers and first moves; "depth N" for a depth line
  };
  const Case cases[] = {
      {"fewer root moves than lines", 6, 2, {{0, 5, {"e2e4"}}, {1, 5, {"d2d4"}}}, false,
       {"depth 5", "1 e2e4", "2 d2d4"}},
      {"one root move", 3, 1, {{0, 5, {"e2e4"}}, {0, 6, {"e2e4", "e7e5"}}}, false,
       {"depth 5", "1 e2e4", "depth 6", "1 e2e4"}},
      {"a set ended early, then the next depth's first line", 3, 20,
       {{0, 5, {"e2e4"}}, {1, 5, {"d2d4"}}, {0, 6, {"c2c4"}}}, false, {"depth 5", "1 e2e4", "2 d2d4"}},
      {"a set of one line, then the next depth's first line", 3, 20, {{0, 5, {"e2e4"}}, {0, 6, {"d2d4"}}}, false,
       {"depth 5", "1 e2e4"}},
      {"a set ended early, then the next depth's first root move", 3, 20,
       {{0, 11, {"e2e4"}}, {1, 11, {"d2d4"}}, {0, 12, {}}}, false, {"depth 11", "1 e2e4", "2 d2d4"}},
      {"new best lines of a depth replace its line 1", 3, 20,
       {{0, 5, {"e2e4"}}, {0, 5, {"d2d4"}}, {1, 5, {"c2c4"}}, {2, 5, {"g1f3"}}}, false,
       {"depth 5", "1 d2d4", "2 c2c4", "3 g1f3"}},
      {"the think ends during a set", 3, 20, {{0, 5, {"e2e4"}}, {1, 5, {"d2d4"}}}, true,
       {"depth 5", "1 e2e4", "2 d2d4"}},
      {"the think ends with a new best line of an unfinished depth", 3, 20,
       {{0, 5, {"e2e4"}}, {1, 5, {"d2d4"}}, {2, 5, {"c2c4"}}, {0, 6, {"g1f3"}}}, true,
       {"depth 5", "1 e2e4", "2 d2d4", "3 c2c4", "depth 6", "1 g1f3"}},
      {"the stopped think's own answer", 3, 20, {{0, 0, {"g1f3"}}}, true, {"depth 0", "1 g1f3"}},
      {"a line after a gap is not shown", 3, 20, {{0, 5, {"e2e4"}}, {2, 5, {"c2c4"}}}, true, {"depth 5", "1 e2e4"}},
  };
  for (const Case& c : cases) {
    beginSearchOutput(c.rootMoves);
    storedMultiPv = c.multiPv;
    CaptureStdout();
    for (const Report& r : c.reports) {
      if (r.pv.empty()) {
        onCurrentMove(r.depth, moveFromText("e2e4"), 0);
        continue;
      }
      std::vector<Move> moves = line(r.pv);
      onPvInfo(r.index, r.depth, 10, 100, 0, moves.data(), 0);
    }
    if (c.thinkEnds) printPendingLines();
    Lines printed;
    for (const std::string& l : splitLines(GetCapturedStdout())) {
      std::istringstream words(l);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (l.rfind("info depth ", 0) == 0 && l.find(" nps ") != std::string::npos) printed.push_back("depth " + w[2]);
      if (l.rfind("info score ", 0) == 0) printed.push_back(w[5] + " " + w[7]);
    }
    EXPECT_EQ(printed, c.printed) << c.what;
  }
}

TEST_F(OutputTest, CurrentMovesAreNumberedPerIteration) {
  const Move e4 = moveFromText("e2e4"), d4 = moveFromText("d2d4"), nf3 = moveFromText("g1f3");
  onNodeCount(777);
  EXPECT_EQ(current(12, NO_MOVE, 0), Lines{"info depth 12 nodes 777"});
  EXPECT_EQ(current(12, e4, 0), Lines{"info currmove e2e4 currmovenumber 1"});
  EXPECT_EQ(current(12, d4, 0), Lines{"info currmove d2d4 currmovenumber 2"});
  EXPECT_EQ(current(12, d4, 0x80), Lines{"info currmove d2d4 currmovenumber 2"});  // searched again
  EXPECT_EQ(current(12, nf3, 0x05), Lines{"info currmove g1f3 currmovenumber 3"});  // low bits not read
  EXPECT_EQ(current(13, e4, 0), Lines{"info currmove e2e4 currmovenumber 1"});     // a new iteration
  EXPECT_EQ(current(13, nf3, 0), Lines{"info currmove g1f3 currmovenumber 2"});
  EXPECT_EQ(current(13, NO_MOVE, 0), Lines{"info depth 13 nodes 777"});
  EXPECT_EQ(current(14, nf3, 0), Lines{"info currmove g1f3 currmovenumber 1"});
  EXPECT_EQ(current(14, e4, 0), Lines{"info currmove e2e4 currmovenumber 2"});
  // A think numbers its moves from 1, and never past its root's moves; its
  // depth marks show its own nodes.
  beginSearchOutput(2);
  EXPECT_EQ(current(15, NO_MOVE, 0), Lines{"info depth 15 nodes 0"});
  EXPECT_EQ(current(14, d4, 0x80), Lines{"info currmove d2d4 currmovenumber 1"});
  EXPECT_EQ(current(14, e4, 0), Lines{"info currmove e2e4 currmovenumber 2"});
  EXPECT_EQ(current(14, nf3, 0), Lines{"info currmove g1f3 currmovenumber 1"});
}

TEST_F(OutputTest, CurrentMoveLettersGiveThePromotionSuffix) {
  EXPECT_EQ(current(10, moveFromText("e7e8"), 'Q' << 8), Lines{"info currmove e7e8q currmovenumber 1"});
  EXPECT_EQ(current(10, moveFromText("b2b1"), 'q' << 8), Lines{"info currmove b2b1q currmovenumber 2"});
  EXPECT_EQ(current(10, moveFromText("e7e8n"), 'N' << 8), Lines{"info currmove e7e8n currmovenumber 3"});
  EXPECT_EQ(current(10, moveFromText("e1g1"), 'K' << 8), Lines{"info currmove e1g1 currmovenumber 4"});
  EXPECT_EQ(current(10, moveFromText("d5e6"), 'P' << 8), Lines{"info currmove d5e6 currmovenumber 5"});
}

TEST_F(OutputTest, ManyRootMovesNeverOverrunTheList) {
  std::vector<Move> moves;
  for (int from = 0; from < 128; from++)
    for (int to = 0; to < 128 && moves.size() < 130; to++)
      if (!(from & 0x88) && !(to & 0x88) && to != from) moves.push_back(makeMoveCode(from, to));
  beginSearchOutput(int(moves.size()));
  CaptureStdout();
  for (Move m : moves) onCurrentMove(10, m, 0);
  Lines out = splitLines(GetCapturedStdout());
  ASSERT_EQ(out.size(), moves.size());
  EXPECT_EQ(out.back(), "info currmove " + std::string(moveToText(moves.back(), 0).text) + " currmovenumber " +
                            std::to_string(moves.size()));
  EXPECT_EQ(currMoveCount(), int(moves.size()));
  // The first move again begins the next iteration; a move past the list is new there.
  EXPECT_EQ(current(11, moves[0], 0).back(), "info currmove a1b1 currmovenumber 1");
  EXPECT_EQ(current(11, moves[120], 0).back().substr(19), "currmovenumber 2");
  // A move past the list is not known when it comes again: the count of the
  // root's moves shows that a new iteration has begun.
  for (Move m : moves) current(12, m, 0);
  EXPECT_EQ(currMoveCount(), int(moves.size()));
  EXPECT_EQ(current(13, moves[125], 0).back().substr(19), "currmovenumber 1");
}

TEST_F(OutputTest, BestMoveLineTakesLettersFromTheMirror) {
  EXPECT_EQ(bestMove(moveFromText("e2e4"), moveFromText("e7e5")), Lines{"bestmove e2e4 ponder e7e5"});
  EXPECT_EQ(bestMove(moveFromText("e2e4"), NO_MOVE), Lines{"bestmove e2e4"});
  EXPECT_EQ(bestMove(NO_MOVE, NO_MOVE), Lines{"bestmove e1e1"});
  setMirror(PROMOTIONS);
  EXPECT_EQ(bestMove(moveFromText("e7e8"), moveFromText("b2a1")), Lines{"bestmove e7e8q ponder b2a1q"});
  EXPECT_EQ(bestMove(moveFromText("e7e8b"), NO_MOVE), Lines{"bestmove e7e8b"});
  setMirror(PROMOTIONS_BLACK);
  EXPECT_EQ(bestMove(moveFromText("b2b1"), moveFromText("e7e8")), Lines{"bestmove b2b1q ponder e7e8q"});
}

// The interval clock is set, not left to run, so that no slow moment of the
// machine can fill the second.
TEST_F(OutputTest, OwnCopyNodeLineAtMostOncePerSecond) {
  resetClock(&searchClock);
  mainBoard.nodes = 4321;
  tbHits = 2;
  resetClock(&infoClock);
  infoClock.accumulatedMs = INFO_INTERVAL_MS - 1;
  CaptureStdout();
  printNodesInfo();
  EXPECT_EQ(GetCapturedStdout(), "");
  infoClock.accumulatedMs = INFO_INTERVAL_MS;
  const uint32_t before = wallClockMs();
  CaptureStdout();
  printNodesInfo();
  EXPECT_EQ(GetCapturedStdout(), "info nodes 4321 nps 0 tbhits 2 time 0 hashfull 0\n");
  // The clock has restarted: a new second counts from the line.
  EXPECT_EQ(infoClock.running, 1);
  EXPECT_EQ(infoClock.accumulatedMs, 0);
  EXPECT_LE(infoClock.startMs - before, wallClockMs() - before);
}
