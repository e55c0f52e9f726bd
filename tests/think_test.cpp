// The think entry through the loaded library on one search thread, as a host
// calls it, where no timer runs: fixed-depth thinks and their reports, the
// mate suite, roots without a move, a stop from the host's line callback and
// the opening randomisation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "legalmove.h"
#include "library_think.h"
#include "mates.h"
#include "perft.h"
#include "rootsearch.h"

namespace {

// A middlegame with many replies: no search of it ends early by itself.
constexpr const char* MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";
constexpr const char* CHECKMATED = "6k1/5ppp/8/8/8/8/5PPP/r5K1 w - - 0 30";
constexpr const char* STALEMATED = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 60";

// No hook, record or probe answer of an earlier test on the host, before and
// after; the rest of what a think starts from prepareLibraryThink sets.
class LibraryThink : public ::testing::Test {
 protected:
  void SetUp() override { resetRecordingHost(); }
  void TearDown() override { resetRecordingHost(); }
};

HostRecords thinkOn(const ThinkSetup& setup, int multiPv = 1) {
  prepareLibraryThink(setup);
  watchedThink(multiPv);
  return hostRecords();
}

struct FixedDepthCase {
  int depth;     // of the time control
  int maxDepth;  // option
  int searched;  // the one depth searched
};

TEST_F(LibraryThink, FixedDepthSearchesOneDepthThenReportsTheLineOnceMore) {
  const std::vector<FixedDepthCase> cases = {{6, 60, 6}, {0, 60, 1}, {-3, 60, 1}, {9, 5, 5}};
  for (const FixedDepthCase& c : cases) {
    HostRecords r = thinkOn({MIDDLEGAME, {fixedDepth, c.depth, 0, 0, 0}, c.maxDepth});
    SCOPED_TRACE("fixed depth " + std::to_string(c.depth) + ", max depth " + std::to_string(c.maxDepth));
    ASSERT_GE(r.pvReports.size(), 2u);
    EXPECT_EQ(reportedDepths(r), std::set<int>{c.searched});
    // The final report repeats the root search's last new best line.
    const size_t n = r.pvReports.size();
    EXPECT_TRUE(endsWithTheFinalReport(r));
    if (n >= 3) {
      EXPECT_FALSE(sameLine(r.pvReports[n - 2], r.pvReports[n - 3])) << "one final report, not two";
    }
    EXPECT_EQ(r.nodeCounts.size(), n) << "each line comes after a node count";
    for (int ms : r.alarmRequests) EXPECT_EQ(ms, 0) << "a fixed depth arms no alarm";
  }
}

// One iteration at the fixed depth from an empty table, as a host's go depth
// runs it: mates in 1 and 2 come out exact; without the shallower iterations
// that order the moves, a longer mate may come out longer, never shorter.
TEST_F(LibraryThink, MateSuiteAtFixedDepth) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    // One iteration from an empty table: four plies more than the in-process
    // driver, which deepens one ply at a time, needs.
    HostRecords r = thinkOn({c.fen, {fixedDepth, mateDepth(c.distance) + 4, 0, 0, 0}});
    const PvRecord* best = bestLine(r);
    ASSERT_NE(best, nullptr) << c.fen;
    ASSERT_FALSE(best->pv.empty()) << c.fen;
    if (mayBeFoundOneMoveLate(c) && best->score == 9999 - 2 * (c.distance + 1)) continue;
    EXPECT_EQ(best->score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(best->pv[0]), c.best) << c.fen;
  }
}

// Under a clock, so that no fixed-depth rule ends the think: the first
// iteration finds no move and the think ends there.
TEST_F(LibraryThink, RootWithoutAMoveReportsOnlyTheNodeCount) {
  for (const char* fen : {CHECKMATED, STALEMATED}) {
    HostRecords r = thinkOn({fen, {remainingTime, 60, 0, 0, 0}});
    EXPECT_TRUE(r.pvReports.empty()) << fen;
    EXPECT_EQ(r.nodeCounts.size(), 1u) << fen;
    EXPECT_TRUE(r.currentMoves.empty()) << fen << ": no iteration after the first";
  }
}

TEST_F(LibraryThink, StopFromTheLineCallbackEndsWithoutAFinalReport) {
  // A host with a stop pending calls the stop entry from its line callback.
  setPvReportHook([](const PvRecord&) { thinkingLibrary().stop(); });
  HostRecords r = thinkOn({MIDDLEGAME, {fixedDepth, 10, 0, 0, 0}});
  setPvReportHook(nullptr);
  EXPECT_EQ(r.pvReports.size(), 1u) << "nothing is reported after the stop";
}

// A think stopped before its first line still names a move of its root,
// once, at depth 0: before its iterations began or at the depth mark that
// opens a deep first iteration (a short search's move), or while its first
// root move is searched (what the finished internal deepening found). A root
// without a move still names none.
TEST_F(LibraryThink, AThinkStoppedBeforeItsFirstLineStillNamesALegalMove) {
  enum When { before, atTheDepthMark, atFirstRootMove };
  struct StoppedCase {
    const char* fen;
    When when;
    int depth;
    bool hasMove;
  };
  // The king walk that a short search took from a table filled by an unfinished deep search.
  constexpr const char* KING_WALK = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
  const StoppedCase cases[] = {{MIDDLEGAME, before, 12, true},          {MIDDLEGAME, atFirstRootMove, 12, true},
                               {START_FEN, atFirstRootMove, 12, true},  {KING_WALK, atTheDepthMark, 30, true},
                               {KING_WALK, atFirstRootMove, 12, true},  {CHECKMATED, before, 12, false},
                               {STALEMATED, before, 12, false}};
  initMoveTestTables();
  for (const StoppedCase& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + ", depth " + std::to_string(c.depth) + ", stop " +
                 std::to_string(int(c.when)));
    // Deep enough that the first root move takes long; internal deepening
    // below it gives the root its move first.
    prepareLibraryThink({c.fen, {fixedDepth, c.depth, 0, 0, 0}});
    if (c.when == atFirstRootMove) {
      setCurrentMoveHook([](const CurrentMoveRecord& mark) {
        if (mark.move != NO_MOVE) thinkingLibrary().stop();
      });
    } else if (c.when == atTheDepthMark) {
      setCurrentMoveHook([](const CurrentMoveRecord& mark) {
        if (mark.move == NO_MOVE) thinkingLibrary().stop();
      });
    } else {
      thinkingLibrary().stop();
    }
    watchedThink();
    setCurrentMoveHook(nullptr);
    const HostRecords r = hostRecords();
    if (!c.hasMove) {
      EXPECT_TRUE(r.pvReports.empty());
      continue;
    }
    ASSERT_EQ(r.pvReports.size(), 1u);
    const PvRecord& answer = r.pvReports[0];
    EXPECT_EQ(answer.pvIndex, 0);
    EXPECT_EQ(answer.depth, 0);
    EXPECT_EQ(answer.score, 0);
    ASSERT_EQ(answer.pv.size(), 1u);
    ASSERT_EQ(setUpGame(c.fen), 0);
    EXPECT_TRUE(isLegalMove(&gamePosition, answer.pv[0])) << moveText(answer.pv[0]);
  }
}

// The last set of lines of a think with more than one line: line 1's last
// report, then the further lines as they came.
std::vector<PvRecord> lastSet(const HostRecords& r) {
  std::vector<PvRecord> set;
  for (const PvRecord& p : r.pvReports) {
    if (p.pvIndex == 0) set.clear();
    set.push_back(p);
  }
  return set;
}

// A set ends only when every legal move has a line: a further line that
// reaches its beta (the line before's score + 10) cuts off after one move,
// which is no sign that no move is left, and is searched again so that it
// shows its own score rather than that beta.
TEST_F(LibraryThink, EveryLegalMoveGetsALineUpToTheCountAskedFor) {
  struct SetCase {
    const char* fen;
    int multiPv;
    int depth;
    int lines;
  };
  const SetCase cases[] = {
      {START_FEN, 20, 7, 20},
      {START_FEN, 50, 4, 20},
      {MIDDLEGAME, 12, 6, 12},
      {"2rr2k1/pp1b1ppp/4p3/1PPpPn2/P7/B2B2Pq/5P1P/2RQ1RK1 w - - 0 1", 5, 9, 5},
      {"7k/8/8/8/8/8/6PP/7K w - - 0 1", 6, 8, 5},
      {"k7/8/8/8/8/8/1q6/K7 w - - 0 1", 3, 6, 1},
  };
  initMoveTestTables();
  bool someLineBeatItsBeta = false;
  for (const SetCase& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + ", " + std::to_string(c.multiPv) + " lines, depth " + std::to_string(c.depth));
    const std::vector<PvRecord> set = lastSet(thinkOn({c.fen, {fixedDepth, c.depth, 0, 0, 0}}, c.multiPv));
    ASSERT_EQ(int(set.size()), c.lines);
    ASSERT_EQ(setUpGame(c.fen), 0);
    std::set<Move> firstMoves;
    for (size_t k = 0; k < set.size(); k++) {
      EXPECT_EQ(set[k].pvIndex, int(k));
      EXPECT_EQ(set[k].depth, c.depth);
      ASSERT_FALSE(set[k].pv.empty());
      EXPECT_TRUE(isLegalMove(&gamePosition, set[k].pv[0])) << moveText(set[k].pv[0]);
      EXPECT_TRUE(firstMoves.insert(set[k].pv[0]).second) << moveText(set[k].pv[0]) << " twice";
      // A first search that reaches its beta returns that beta: only the
      // search again shows a score above it.
      if (k > 0) someLineBeatItsBeta |= set[k].score > set[k - 1].score + 10;
    }
  }
  EXPECT_TRUE(someLineBeatItsBeta) << "no line shows a score of its own above its beta";
}

// The best move of a finished think of fen at a fixed depth, from a cleared table.
std::string finishedMove(const char* fen, int depth) {
  const HostRecords r = thinkOn({fen, {fixedDepth, depth, 0, 0, 0}});
  const PvRecord* best = bestLine(r);
  return best && !best->pv.empty() ? moveText(best->pv[0]) : "";
}

// The depth-0 answer of a think of fen at a fixed depth stopped before its
// first line: at once, or at its first root move (its internal deepening of
// the root has then finished a search three plies short of the depth). Empty
// when there is none.
std::string stoppedAnswer(const char* fen, int depth, bool atFirstRootMove, bool keepTable) {
  ThinkSetup setup{fen, {fixedDepth, depth, 0, 0, 0}};
  setup.keepTable = keepTable;
  prepareLibraryThink(setup);
  if (atFirstRootMove) {
    setCurrentMoveHook([](const CurrentMoveRecord& mark) {
      if (mark.move != NO_MOVE) thinkingLibrary().stop();
    });
  } else {
    thinkingLibrary().stop();
  }
  watchedThink();
  setCurrentMoveHook(nullptr);
  const HostRecords r = hostRecords();
  if (r.pvReports.size() != 1 || r.pvReports[0].depth != 0 || r.pvReports[0].pv.size() != 1) return "";
  return moveText(r.pvReports[0].pv[0]);
}

constexpr const char* RUY_LOPEZ = "r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 4 6";

// The root leaves no table entry of its own, so a think of a position
// stopped at once answers the best move of the last think that finished a
// line of that position, not its own short search's (a4c6 gave up the
// bishop pair here, a2a3 and f1b5 in the others).
TEST_F(LibraryThink, AThinkStoppedAtOnceAnswersTheFinishedThinkOfItsPosition) {
  for (const char* fen : {RUY_LOPEZ, "rnbq1rk1/pppp1ppp/4pn2/8/1bPP4/2N1P3/PP3PPP/R1BQKBNR w KQ - 1 5",
                          "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5"}) {
    SCOPED_TRACE(fen);
    const std::string best = finishedMove(fen, 10);
    EXPECT_EQ(stoppedAnswer(fen, 30, false, true), best);
  }
}

// Only for that very position, castling rights included (the key leaves
// them out), and only while the table keeps what the searches left: else
// the answer is the stopped think's own.
TEST_F(LibraryThink, TheFinishedThinkCountsOnlyForItsOwnPositionWhileTheTableKeepsIt) {
  struct Case {
    const char* what;
    const char* fen;
    bool keepTable;
  };
  const Case cases[] = {
      {"the table cleared since", RUY_LOPEZ, false},
      {"Black may not castle: the same key", "r1bqk2r/1pppbppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w - - 4 6", true},
      {"another position with that move", "r1bqk2r/1pppbpp1/p1n2n1p/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 0 6", true},
  };
  for (const Case& c : cases) {
    const std::string best = finishedMove(RUY_LOPEZ, 10);
    const std::string answer = stoppedAnswer(c.fen, 30, false, c.keepTable);
    EXPECT_FALSE(answer.empty()) << c.what;
    EXPECT_NE(answer, best) << c.what;
  }
}

// Of the moves that finished searches of the root stand behind, the deepest:
// a shallower finished think gives way to the root's internal deepening
// (depth 9 of a depth-12 think).
TEST_F(LibraryThink, AStoppedThinkTakesTheDeepestFinishedSearchOfItsRoot) {
  for (const char* fen : {"r1bqkb1r/ppp2ppp/2n2n2/3Pp1N1/2B5/8/PPPP1PPP/RNBQK2R b KQkq - 0 5",
                          "r1bqk1nr/ppppb1pp/2n5/4Pp2/2BP4/5N2/P4PPP/RNBQK2R b KQkq - 0 8",
                          "rnbq1rk1/1p2bppp/p3pn2/8/P1Bp4/2N1PN2/1PQ2PPP/R1B2RK1 w - - 0 10"}) {
    SCOPED_TRACE(fen);
    const std::string shallow = finishedMove(fen, 4);
    const std::string answer = stoppedAnswer(fen, 12, true, true);
    EXPECT_FALSE(answer.empty());
    EXPECT_NE(answer, shallow);
  }
}

// The node count of a fixed-depth think at a move number.
uint64_t nodesAtMove(int moveNumber, int randomize) {
  HostRecords r = thinkOn({MIDDLEGAME, {fixedDepth, 7, 0, 0, 0}, 60, randomize, moveNumber});
  return r.nodeCounts.empty() ? 0 : r.nodeCounts.back();
}

TEST_F(LibraryThink, RandomisationOnlyUpToMove32) {
  const uint64_t plain = nodesAtMove(33, 0);
  // Draws continue from think to think: several chances of a non-zero offset.
  for (int i = 0; i < 4; i++) EXPECT_EQ(nodesAtMove(33, 1), plain) << "think " << i;
  std::set<uint64_t> randomised;
  for (int i = 0; i < 6; i++) randomised.insert(nodesAtMove(32, 1));
  EXPECT_GT(randomised.size(), 1u) << "at move 32 the offsets -1, 0 and 1 change the search";
}

// Every field at one end of the 32-bit range, or alternating between the
// ends; one search thread, and the floor at the bottom, so that a move can be best.
EngineOptions extremeOptions(int pattern) {
  EngineOptions o;
  int32_t* f = optionFields(&o);
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) {
    const bool high = pattern == 0 || (pattern == 2 && i % 2 == 0);
    f[i] = high ? INT32_MAX : INT32_MIN;
  }
  o.threads = 1;
  o.rootAlphaFloor = INT32_MIN;
  return o;
}

HostRecords thinkWith(const char* fen, EngineOptions options) {
  prepareLibraryThink({fen, {fixedDepth, 5, 0, 0, 0}});
  thinkingLibrary().setOptions(&options);
  watchedThink();
  return hostRecords();
}

// Whatever block a host sends, the engine computes within its bounds: a move
// of the position and a score inside the window, in a middlegame and an
// endgame (the sanitizer build checks the arithmetic on the way).
TEST_F(LibraryThink, ExtremeOptionFieldsStillGiveASoundSearch) {
  const char* fens[] = {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", MIDDLEGAME,
                        "8/5pk1/6p1/3R4/7P/6P1/r4PK1/8 w - - 0 40"};
  initMoveTestTables();
  for (int pattern = 0; pattern < 3; pattern++) {
    for (const char* fen : fens) {
      SCOPED_TRACE(std::string(fen) + ", pattern " + std::to_string(pattern));
      HostRecords r = thinkWith(fen, extremeOptions(pattern));
      const PvRecord* best = bestLine(r);
      ASSERT_NE(best, nullptr);
      EXPECT_LE(std::abs(best->score), 9999);
      ASSERT_EQ(setUpGame(fen), 0);
      EXPECT_TRUE(isLegalMove(&gamePosition, best->pv.at(0)));
    }
  }
}

// The nodes of a depth-6 think of MIDDLEGAME from an empty table, on the game
// as it stands or set up anew first.
uint64_t middlegameNodes(bool setUpAnew) {
  EngineOps& ops = thinkingLibrary();
  ops.clearHash();
  if (setUpAnew) {
    EXPECT_EQ(ops.setPosition(MIDDLEGAME), 0);
  }
  ops.setTimeControl(fixedDepth, 6, 0, 0, 0);
  ops.clearStop();
  clearHostRecords();
  watchedThink();
  const HostRecords r = hostRecords();
  return r.nodeCounts.empty() ? 0 : r.nodeCounts.back();
}

// New piece weights reach the pieces of a game already set up, of one set up
// just after the change, of one set up again for a new table and of one set
// up before the library was bound again: each searches as a game set up
// under those weights alone (a set-up once took the values of the think
// before, or those of weight 100).
TEST_F(LibraryThink, NewPieceWeightsReachTheGameAtOnce) {
  // The pieces' values enter the material a set-up counts; the pawns' do not.
  for (int32_t weight : {50, 200}) {
    SCOPED_TRACE("pieces at " + std::to_string(weight));
    EngineOptions plain = DEFAULT_OPTIONS;
    plain.threads = 1;
    EngineOptions changed = plain;
    changed.pieceWeight = weight;
    prepareLibraryThink({MIDDLEGAME, {fixedDepth, 6, 0, 0, 0}});
    const uint64_t plainNodes = middlegameNodes(true);
    thinkingLibrary().setOptions(&changed);
    const uint64_t setUpBefore = middlegameNodes(false);
    const uint64_t changedNodes = middlegameNodes(true);
    EXPECT_NE(changedNodes, plainNodes) << "the weight changes nothing here";
    EXPECT_EQ(setUpBefore, changedNodes) << "a game set up before the change";
    thinkingLibrary().initialize(16u << 20, 0);  // a new table, as a change of Hash makes
    EXPECT_EQ(middlegameNodes(false), changedNodes) << "the game set up again for a new table";
    thinkingLibrary().setOptions(&plain);
    EXPECT_EQ(middlegameNodes(true), plainNodes) << "a game set up just after the change back";
    // A host that binds the library again puts its defaults back.
    thinkingLibrary().setOptions(&changed);
    ASSERT_EQ(middlegameNodes(true), changedNodes);
    EngineHost::get().reinit(recordingCallbacks());
    // Its defaults search with every processor, but a depth-6 think splits no node.
    EXPECT_EQ(middlegameNodes(false), plainNodes) << "the game set up before a new binding";
    thinkingLibrary().setOptions(&plain);  // one search thread again
  }
}

// A depth beyond every bound is searched at the deepest iteration (a bare
// pair of kings takes no time there).
TEST_F(LibraryThink, DepthBeyondTheBoundsStopsAtTheDeepestIteration) {
  EngineOptions options = DEFAULT_OPTIONS;
  options.threads = 1;
  options.maxDepth = INT32_MAX;
  prepareLibraryThink({"8/8/8/4k3/8/8/8/4K3 w - - 0 1", {fixedDepth, INT32_MAX, 0, 0, 0}});
  thinkingLibrary().setOptions(&options);
  watchedThink();
  EXPECT_EQ(reportedDepths(hostRecords()), std::set<int>{60});
}

// The highest floor still leaves the root a window: no score reaches above
// it, so no move is reported, only the node count.
TEST_F(LibraryThink, FloorAtTheTopLeavesNoMove) {
  EngineOptions options = DEFAULT_OPTIONS;
  options.threads = 1;
  options.rootAlphaFloor = INT32_MAX;
  HostRecords r = thinkWith(MIDDLEGAME, options);
  EXPECT_TRUE(r.pvReports.empty());
  EXPECT_EQ(r.nodeCounts.size(), 1u);
}

}  // namespace
