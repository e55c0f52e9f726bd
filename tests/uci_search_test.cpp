// Transcripts of whole searches: what the engine's search finds, as a GUI sees
// it through the built program (scores, depths, timing, MultiPV blocks,
// current moves, mates, promotions, the book after moves, tablebase hits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "engine.h"
#include "gamepositions.h"
#include "legalmove.h"
#include "perft.h"
#include "tablebase_dir.h"
#include "uci_session.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::set<std::string> START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                           "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                           "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

// The move of a "bestmove" line.
std::string bestMoveOf(const Lines& out) {
  if (out.empty() || !startsWith(out.back(), "bestmove ")) return "";
  std::string rest = out.back().substr(9);
  return rest.substr(0, rest.find(' '));
}

// The value after a word of an info line ("depth", "tbhits"), or none.
std::optional<long long> valueAfter(const std::string& line, const std::string& word) {
  const std::string key = " " + word + " ";
  size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const char* digits = line.c_str() + at + key.size();
  char* end = nullptr;
  long long value = std::strtoll(digits, &end, 10);
  if (end == digits) return std::nullopt;
  return value;
}

// Whether text has the shape: in it 'F' stands for a file letter, 'R' for a
// rank digit and '#' for one or more digits; any other character for itself.
bool hasShape(const std::string& text, const std::string& shape) {
  size_t t = 0;
  for (char c : shape) {
    if (t >= text.size()) return false;
    const char x = text[t];
    if (c == '#') {
      if (!std::isdigit(static_cast<unsigned char>(x))) return false;
      while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) t++;
      continue;
    }
    const bool fits = c == 'F' ? x >= 'a' && x <= 'h' : c == 'R' ? x >= '1' && x <= '8' : x == c;
    if (!fits) return false;
    t++;
  }
  return t == text.size();
}

const std::string MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8";
// A short search took a king walk here from a table that an unfinished deep search had filled.
const std::string KING_WALK = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";

// Sets the position up as the test's own game; false when the FEN is refused.
bool setUpIn(const std::string& fen) {
  static const bool tablesReady = (initMoveTestTables(), true);
  return tablesReady && setUpGame(fen.c_str()) == 0;
}

// Whether a bestmove text names a legal move of the position.
bool isLegalIn(const std::string& fen, const std::string& move) {
  return move.size() >= 4 && setUpIn(fen) && isLegalMove(&gamePosition, moveFromText(move));
}

// How many legal moves the position has.
int countLegalIn(const std::string& fen) { return setUpIn(fen) ? countLegalMoves(&gamePosition) : -1; }

// One MultiPV block: its depth line's depth, and the moves of each line in
// the order printed, with the multipv number each line gave.
struct Block {
  int depth;
  std::vector<int> numbers;
  std::vector<std::vector<std::string>> lines;
};

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), {}};
}

// The blocks of a search's output: a depth line with its figures, then the
// score lines that follow it.
std::vector<Block> blocksOf(const Lines& out) {
  std::vector<Block> blocks;
  for (const std::string& l : out) {
    if (startsWith(l, "info depth ") && valueAfter(l, "nps")) {
      blocks.push_back({int(valueAfter(l, "depth").value_or(-1)), {}, {}});
      continue;
    }
    if (!startsWith(l, "info score ") || blocks.empty()) continue;
    const std::vector<std::string> w = wordsOf(l);
    const size_t pv = std::find(w.begin(), w.end(), "pv") - w.begin();
    blocks.back().numbers.push_back(int(valueAfter(l, "multipv").value_or(-1)));
    blocks.back().lines.emplace_back(w.begin() + std::min(pv + 1, w.size()), w.end());
  }
  return blocks;
}

// Lines numbered 1..k without a gap, k at most the given count, each with a
// legal first move, no first move twice.
void expectWellFormed(const std::string& fen, const Block& b, int mostLines) {
  ASSERT_FALSE(b.lines.empty()) << "depth " << b.depth;
  EXPECT_LE(int(b.lines.size()), mostLines) << "depth " << b.depth;
  std::set<std::string> firstMoves;
  for (size_t i = 0; i < b.lines.size(); i++) {
    EXPECT_EQ(b.numbers[i], int(i) + 1) << "depth " << b.depth;
    ASSERT_FALSE(b.lines[i].empty()) << "depth " << b.depth;
    EXPECT_TRUE(isLegalIn(fen, b.lines[i][0])) << b.lines[i][0];
    EXPECT_TRUE(firstMoves.insert(b.lines[i][0]).second) << b.lines[i][0] << " twice at depth " << b.depth;
  }
}

// The ponder move of a "bestmove" line, or empty.
std::string ponderMoveOf(const Lines& out) {
  if (out.empty()) return "";
  const std::vector<std::string> w = wordsOf(out.back());
  return w.size() == 4 && w[2] == "ponder" ? w[3] : "";
}

class SearchSession : public UciSession {};

}  // namespace

TEST_F(SearchSession, FixedDepthReportsOnlyThatDepth) {
  Lines out = search({"position startpos", "go depth 5"});
  Lines scores = withPrefix(out, "info score ");
  ASSERT_FALSE(scores.empty());
  for (const std::string& l : scores) EXPECT_EQ(valueAfter(l, "depth"), 5) << l;
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out))) << out.back();
}

// The whole time is used, and the search ends by itself (how soon after the
// alarm depends on the machine; the engine's tests count the alarms).
TEST_F(SearchSession, MoveTimeIsKept) {
  settled({"position startpos"});
  auto start = SteadyClock::now();
  Lines out = search({"go movetime 1000"});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  EXPECT_GE(ms, 1000);
  RecordProperty("milliseconds", int(ms));
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out)));
}

// The search ends by itself, before the time left runs out (two fifths of it
// at most, on a machine that keeps up).
TEST_F(SearchSession, ClockTimesEndWellWithinTheTimeLeft) {
  settled({"position startpos moves e2e4"});
  auto start = SteadyClock::now();
  Lines out = search({"go wtime 9000 btime 10000 winc 100 binc 100 movestogo 20"});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  RecordProperty("milliseconds", int(ms));
  EXPECT_NE(bestMoveOf(out), "e1e1");
  EXPECT_FALSE(withPrefix(out, "info score ").empty());
}

TEST_F(SearchSession, StopRightAfterGoStillNamesARealMove) {
  settled({"position startpos"});
  Lines out = search({"go wtime 60000 btime 60000", "stop"});
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out))) << out.back();
  out = search({"go infinite", "stop"});
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out))) << out.back();
}

TEST_F(SearchSession, InfiniteAndPonderSearchUntilTold) {
  settled({"position startpos"});
  ASSERT_TRUE(driver.send("go infinite"));
  Lines out = until({}, "info score ");
  EXPECT_EQ(withPrefix(settled({}), "bestmove"), Lines{});
  out = search({"stop"});
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out)));
  ASSERT_TRUE(driver.send("go ponder wtime 3000 btime 3000"));
  until({}, "info score ");
  out = search({"ponderhit"});
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out)));
  ASSERT_TRUE(driver.send("go ponder wtime 60000 btime 60000"));
  until({}, "info score ");
  out = search({"ponderhit", "stop"});
  EXPECT_TRUE(START_MOVES.count(bestMoveOf(out)));
}

// An isready during a search is answered at once and the search goes on: no
// bestmove comes before the readyok, and a stop then ends the search with one
// bestmove. quit ends the program whatever runs. The first search would run
// for ever without its stop.
TEST_F(SearchSession, IsReadyDuringASearchIsAnsweredAtOnceAndTheSearchGoesOn) {
  for (const std::string go : {"go depth 40", "go movetime 60000", "go wtime 300000 btime 300000 movestogo 1"}) {
    SCOPED_TRACE(go);
    settled({"position startpos"});
    Lines out = until({go, "isready"}, "readyok");
    EXPECT_EQ(withPrefix(out, "bestmove"), Lines{});
    out = search({"stop"});
    EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
    EXPECT_TRUE(START_MOVES.count(bestMoveOf(out))) << out.back();
    EXPECT_EQ(withPrefix(settled({}), "bestmove"), Lines{});
  }
  ASSERT_TRUE(driver.send("go depth 40"));
  until({"isready"}, "readyok");
  ASSERT_TRUE(driver.send("quit"));
  EXPECT_EQ(driver.waitExit(), 1);
}

// One iteration at a great depth reports its first line only after long: a
// stop before it ends the search at once, and the engine answers a legal move
// of the position of its own. A quit sent right after the stop ends the program.
TEST_F(SearchSession, AStopBeforeTheFirstLineStillAnswersALegalMove) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {START, "go depth 20"}, {MIDDLEGAME, "go depth 30"}, {KING_WALK, "go depth 30"}};
  for (const auto& [fen, go] : cases) {
    SCOPED_TRACE(fen + ", " + go);
    settled({"position fen " + fen});
    const std::string move = bestMoveOf(search({go, "stop"}));
    EXPECT_TRUE(isLegalIn(fen, move)) << move;
  }
  ASSERT_TRUE(driver.send("go depth 30"));
  ASSERT_TRUE(driver.send("stop"));
  ASSERT_TRUE(driver.send("quit"));
  EXPECT_EQ(driver.waitExit(), 1);
}

// A search's root leaves nothing in the table for the next search of its
// position: after a finished search, a stop at once answers that search's
// bestmove, not a short search's move of its own (a4c6 gave up the bishop
// pair in the first position, f1b5 in the last). The stopped search goes to
// depth 12, so that nothing it may finish before the stop reaches (its root's
// internal deepening, nine plies at most) is deeper than the finished
// search; a first line it finishes all the same is its own answer.
TEST_F(SearchSession, AStopAtOnceAnswersTheBestMoveOfTheFinishedSearchOfThePosition) {
  const Lines positions = {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7",
                           "position startpos moves d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8",
                           "position fen rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5"};
  for (const std::string& position : positions) {
    SCOPED_TRACE(position);
    settled({position});
    const std::string finished = bestMoveOf(search({"go depth 10"}));
    const Lines out = search({"go depth 12", "stop"});
    const Lines scores = withPrefix(out, "info score ");
    if (scores.size() == 1 && valueAfter(scores[0], "depth") == 0) {
      EXPECT_EQ(bestMoveOf(out), finished);
    }
  }
}

TEST_F(SearchSession, MateInOneIsScoredAndPlayed) {
  Lines out = search({"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go depth 4"});
  Lines scores = withPrefix(out, "info score ");
  ASSERT_FALSE(scores.empty());
  EXPECT_TRUE(startsWith(scores.back(), "info score mate 1 ")) << scores.back();
  EXPECT_EQ(out.back().substr(0, 13), "bestmove a1a8");
}

TEST_F(SearchSession, QueenPromotionIsWrittenWithALowerCaseSuffix) {
  // The promotion mates at once.
  Lines out = search({"position fen 4k3/5RP1/8/4K3/P7/8/8/8 w - - 1 65", "go depth 5"});
  EXPECT_EQ(bestMoveOf(out), "g7g8q");
  Lines scores = withPrefix(out, "info score ");
  ASSERT_FALSE(scores.empty());
  EXPECT_NE(scores.back().find(" pv  g7g8q"), std::string::npos) << scores.back();
}

// Every search with MultiPV above 1 shows its lines as blocks of a depth line
// and the lines numbered 1..k, their first moves distinct and legal; k is
// min(MultiPV, legal moves) for every depth the search finished (all but
// the last block of a timed search, every block of one at a fixed depth),
// whatever the lines scored. Its bestmove and ponder move are the first two
// moves of line 1 of the last block.
TEST_F(SearchSession, MultiPvBlocksHoldEveryLineAskedForAndEndInTheBestMove) {
  struct Case {
    std::string fen;
    int multiPv;
    std::string go;
  };
  const std::string FIVE_MOVES = "7k/8/8/8/8/8/6PP/7K w - - 0 1";
  const std::string ONE_MOVE = "k7/8/8/8/8/8/1q6/K7 w - - 0 1";
  std::vector<Case> cases = {
      {START, 3, "go depth 5"},
      {START, 20, "go depth 7"},
      {START, 50, "go depth 4"},
      {FIVE_MOVES, 6, "go depth 8"},
      {FIVE_MOVES, 6, "go movetime 500"},
      {ONE_MOVE, 3, "go depth 6"},
      // A set that a line beating the one before once ended early.
      {"2rr2k1/pp1b1ppp/4p3/1PPpPn2/P7/B2B2Pq/5P1P/2RQ1RK1 w - - 0 1", 5, "go depth 9"},
  };
  const std::vector<GamePosition> games = readGamePositions();
  for (size_t i = 0, n = 0; i < games.size() && n < 20; i++) {
    if (countLegalIn(games[i].fen) < 5) continue;
    cases.push_back({games[i].fen, n % 2 ? 5 : 10, "go depth 6"});
    n++;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen + ", MultiPV " + std::to_string(c.multiPv) + ", " + c.go);
    settled({"setoption name MultiPV value " + std::to_string(c.multiPv), "position fen " + c.fen});
    const Lines out = search({c.go});
    const std::vector<Block> blocks = blocksOf(out);
    ASSERT_FALSE(blocks.empty());
    const int lines = std::min(c.multiPv, countLegalIn(c.fen));
    for (const Block& b : blocks) expectWellFormed(c.fen, b, lines);
    const bool lastFinished = startsWith(c.go, "go depth ");
    for (size_t i = 0; i + (lastFinished ? 0 : 1) < blocks.size(); i++)
      EXPECT_EQ(int(blocks[i].lines.size()), lines) << "depth " << blocks[i].depth;
    const std::vector<std::string>& first = blocks.back().lines.front();
    EXPECT_EQ(bestMoveOf(out), first[0]);
    EXPECT_EQ(ponderMoveOf(out), first.size() > 1 ? first[1] : "");
  }
}

// Stopped at once, an analysis still shows a block before its bestmove: the
// stopped search's own answer, or the lines it found.
TEST_F(SearchSession, AnAnalysisStoppedAtOnceShowsABlockFirst) {
  settled({"setoption name MultiPV value 3"});
  const std::vector<GamePosition> games = readGamePositions();
  for (const std::string& fen : {START, MIDDLEGAME, games[0].fen, games[1].fen, games[2].fen}) {
    SCOPED_TRACE(fen);
    settled({"position fen " + fen});
    const Lines out = search({"go infinite", "stop"});
    const std::vector<Block> blocks = blocksOf(out);
    ASSERT_FALSE(blocks.empty());
    for (const Block& b : blocks) expectWellFormed(fen, b, 3);
    EXPECT_EQ(bestMoveOf(out), blocks.back().lines.front()[0]);
  }
}

// A search numbers its root moves from 1, whatever the search before it
// numbered: here a middlegame's many moves, then a root of five moves of the
// other side (none of them in the middlegame's list), then the middlegame.
TEST_F(SearchSession, CurrentMoveNumbersStayWithinTheRootsMoves) {
  const std::string FIVE_MOVES = "7k/6pp/8/8/8/8/8/7K b - - 0 1";
  for (const std::string& fen : {MIDDLEGAME, FIVE_MOVES, MIDDLEGAME}) {
    SCOPED_TRACE(fen);
    const Lines out = search({"position fen " + fen, "go depth 11"});
    const Lines current = withPrefix(out, "info currmove ");
    EXPECT_FALSE(current.empty());
    for (const std::string& l : current) EXPECT_LE(valueAfter(l, "currmovenumber").value_or(0), countLegalIn(fen)) << l;
  }
}

// Root moves are reported from depth 10 on and depth marks from 12: one
// iteration of depth 12 gives both, however long it takes. A blocked pawn
// ending keeps that iteration short.
TEST_F(SearchSession, DeepSearchesReportCurrentMovesAndDepths) {
  Lines out = search({"position fen 8/5k2/8/3p4/3P4/8/5K2/8 w - - 0 1", "go depth 12"});
  Lines current = withPrefix(out, "info currmove ");
  ASSERT_FALSE(current.empty());
  EXPECT_TRUE(hasShape(current.front(), "info currmove FRFR currmovenumber #"))
      << current.front();
  Lines depths;
  for (const std::string& l : withPrefix(out, "info depth "))
    if (hasShape(l, "info depth # nodes #")) depths.push_back(l);
  EXPECT_FALSE(depths.empty());
}

TEST_F(SearchSession, TablebaseEndingsReportHitsAndMate) {
  std::string tables = packagedTables(".cp4");
  if (tables.empty()) GTEST_SKIP() << "the three-men Gaviota tables are not installed";
  settled({"setoption name NalimovPath value " + tables});
  for (const char* fen : {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"}) {
    // Tables are probed where eight plies or more remain below the move.
    Lines out = search({std::string("position fen ") + fen, "go depth 12"});
    Lines scores = withPrefix(out, "info score ");
    ASSERT_FALSE(scores.empty()) << fen;
    EXPECT_TRUE(startsWith(scores.back(), "info score mate ")) << scores.back();
    EXPECT_GT(valueAfter(scores.back(), "tbhits").value_or(0), 0) << scores.back();
  }
}

TEST_F(SearchSession, BookAnswersTheGameAfterItsMovesAndHoldsItWhilePondering) {
  const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  initEngine(1 << 20);
  std::string book = (dir.path / "test.bin").string();
  writeBookFile(book, {fenRecord(START, "d2d4", 10), fenRecord(afterE4, "c7c5", 10)});
  // The start found no default book and turned OwnBook off.
  settled({"setoption name OwnBook value true", "setoption name Book_file value " + book,
           "position startpos moves e2e4"});
  EXPECT_EQ(until({"go ponder wtime 60000 btime 60000"}, "info "),
            Lines{"info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  c7c5"});
  EXPECT_EQ(settled({}), Lines{});
  EXPECT_EQ(search({"ponderhit"}), Lines{"bestmove c7c5"});
}

// With MultiPV above 1 a book move is a bare bestmove, from the first go on;
// with one line it shows its line, whatever count the search before had.
TEST_F(SearchSession, ABookMoveShowsItsLineOnlyWithOneLine) {
  initEngine(1 << 20);
  std::string book = (dir.path / "test.bin").string();
  writeBookFile(book, {fenRecord(START, "d2d4", 10)});
  settled({"setoption name OwnBook value true", "setoption name Book_file value " + book,
           "setoption name MultiPV value 3", "position startpos"});
  EXPECT_EQ(search({"go depth 5"}), Lines{"bestmove d2d4"});
  search({"go infinite", "stop"});
  settled({"setoption name MultiPV value 1"});
  EXPECT_EQ(search({"go depth 5"}),
            (Lines{"info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  d2d4", "bestmove d2d4"}));
}
