// The node search through a test driver of the root: mates exact in score
// and first move, mate and stalemate at the root, draws, and legal lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine.h"
#include "game.h"
#include "gamepositions.h"
#include "hash.h"
#include "mates.h"
#include "moves.h"
#include "perft.h"
#include "rootsearch.h"
#include "search.h"

namespace {

constexpr bool ASSERTIONS =
#ifdef NDEBUG
    false;
#else
    true;
#endif

std::string lineText(const std::vector<Move>& line) {
  std::string text;
  for (Move m : line) text += moveText(m) + " ";
  return text;
}

TEST(NodeSearch, MateSuiteExact) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    ASSERT_FALSE(r.pv.empty()) << c.fen;
    if (mayBeFoundOneMoveLate(c) && r.score == 9999 - 2 * (c.distance + 1)) continue;
    EXPECT_EQ(r.score, 9999 - 2 * c.distance) << c.fen;
    EXPECT_EQ(moveText(r.pv[0]), c.best) << c.fen;
  }
}

// A mate score counts the plies to the mate from the root: a mate by the side
// to move is odd, a mate against it even, whatever ply the table learnt it at.
TEST(NodeSearch, MateScoresKeepTheirParityThroughTheTable) {
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    RootSearch r = searchRootTo(c.fen.c_str(), mateDepth(c.distance));
    for (const RootLine& line : r.lines) {
      if (line.score >= 9000) {
        EXPECT_EQ(line.score % 2, 1) << c.fen << " depth " << line.depth;
      } else if (line.score <= -9000) {
        EXPECT_EQ(-line.score % 2, 0) << c.fen << " depth " << line.depth;
      }
    }
  }
}

// An evasion searched again with the child's stand pat as its alpha: here
// the stand pat beats the child's beta, and no search may get that window
// upside down (builds with assertions check every window).
TEST(NodeSearch, EvasionWhoseStandPatBeatsBetaFailsHigh) {
  RootSearch r = searchRootTo("8/8/4k3/p6p/4p2P/3r4/7K/1q1n2R1 w - - 0 67", 9);
  EXPECT_FALSE(r.pv.empty());
}

// The loser's view: after the mating first move the side to move is mated
// in n - 1 moves, and a checkmated root (n = 1) reports no move at all. From
// mated in 3 on, the loser's search may settle on a slower mate (quiet mating
// moves are reduced, and a reduced node's stored upper bound can hide the
// shortest line): it is mated all the same, never sooner.
TEST(NodeSearch, MatedSideExact) {
  constexpr int LONGEST_EXACT = 2;
  for (const MateCase& c : loadMates()) {
    if (c.distance > LONGEST_MATE) continue;
    ASSERT_TRUE(setUpTestGame(c.fen.c_str(), {c.best})) << c.fen;
    const int n = c.distance - 1;
    const int mated = -(9998 - 2 * n);
    RootSearch r = searchGameRootTo(mateDepth(n));
    if (n <= LONGEST_EXACT) {
      EXPECT_EQ(r.score, mated) << c.fen << " after " << c.best;
    } else {
      EXPECT_GE(r.score, mated) << c.fen << " after " << c.best;
      EXPECT_LT(r.score, -9900) << c.fen << " after " << c.best;
    }
    if (n == 0) {
      EXPECT_TRUE(r.pv.empty()) << c.fen << " after " << c.best;
      EXPECT_TRUE(r.lines.empty()) << c.fen << " after " << c.best;
    } else {
      EXPECT_FALSE(r.pv.empty()) << c.fen << " after " << c.best;
    }
  }
}

TEST(NodeSearch, StalematedRootScoresZeroWithNoMove) {
  for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "k7/P7/1K6/8/8/8/8/8 b - - 0 1"}) {
    for (const std::string& setUp : {std::string(fen), mirrorFen(fen)}) {
      RootSearch r = searchRootTo(setUp.c_str(), 4);
      EXPECT_EQ(r.score, 0) << setUp;
      EXPECT_TRUE(r.pv.empty()) << setUp;
      EXPECT_TRUE(r.lines.empty()) << setUp;
    }
  }
}

// Replays line from fen as game moves: each must be one the generator gives
// and must leave the mover's king safe. The index of the first bad move, or -1.
int firstIllegalMove(const std::string& fen, const std::vector<Move>& line) {
  if (setUpGame(fen.c_str()) != 0) return 0;
  for (size_t i = 0; i < line.size(); i++) {
    if (gameMoveByText(moveText(line[i])) != line[i]) return int(i);
    Position child;
    initPosition(&child, gamePosition.pg);
    makeMove(&gamePosition, line[i], &child);
    const bool exposed = leavesKingAttacked(&gamePosition, &child);
    unmakeMove(&child);
    if (exposed || playMove(line[i]) != 0) return int(i);
  }
  return -1;
}

TEST(NodeSearch, EveryReportedLineIsLegal) {
  const size_t count = sanitizedBuild() ? 30 : ASSERTIONS ? 40 : 300;
  const int depth = sanitizedBuild() || ASSERTIONS ? 6 : 8;
  const std::vector<GamePosition> positions = readGamePositions();
  ASSERT_GE(positions.size(), count);
  for (size_t i = 0; i < count; i++) {
    const std::string& fen = positions[i].fen;
    RootSearch r = searchRootTo(fen.c_str(), depth);
    ASSERT_FALSE(r.lines.empty()) << fen;
    for (const RootLine& line : r.lines)
      ASSERT_EQ(firstIllegalMove(fen, line.pv), -1) << fen << " depth " << line.depth << ": " << lineText(line.pv);
    ASSERT_EQ(firstIllegalMove(fen, r.pv), -1) << fen << ": " << lineText(r.pv);
  }
}

// Restores the options however a test ends.
struct OptionsGuard {
  ~OptionsGuard() { currentOptions = DEFAULT_OPTIONS; }
};

// Drawn single-pawn endings score 0 whichever side moves: the pawn's side
// is marked as unable to win once the defending king holds.
TEST(NodeSearch, DrawnPawnEndingsScoreZero) {
  const char* DRAWN[] = {
      "8/8/8/4k3/4P3/4K3/8/8 w - - 0 1",   // the defending king in front of the pawn
      "8/8/8/4k3/4P3/4K3/8/8 b - - 0 1",
      "7k/8/8/8/8/7P/8/6K1 w - - 0 1",     // a rook pawn and the king in the corner
      "k7/8/8/8/P7/8/8/2B1K3 w - - 0 1",   // a bishop of the wrong colour
  };
  for (const char* fen : DRAWN)
    for (const std::string& setUp : {std::string(fen), mirrorFen(fen)})
      EXPECT_EQ(searchRootTo(setUp.c_str(), 9).score, 0) << setUp;
}

TEST(NodeSearch, WrongBishopWinsWithoutDrawRecognition) {
  OptionsGuard restore;
  currentOptions.drawRecognition = 0;
  const char* fen = "k7/8/8/8/P7/8/8/2B1K3 w - - 0 1";
  EXPECT_GT(searchRootTo(fen, 9).score, 100);
  EXPECT_GT(searchRootTo(mirrorFen(fen).c_str(), 9).score, 100);
}

// Queen against rook: the rook's side is lost, but one of its moves goes back
// to a position of the game, which scores 0. Set up without the game, the
// same position is lost; and the root itself, a game position, is not 0.
TEST(NodeSearch, RepetitionThroughTheGameHistoryScoresZero) {
  const char* START = "r3k3/8/8/8/8/8/8/3QK3 w - - 0 1";
  ASSERT_TRUE(setUpTestGame(START, {"d1d2", "a8a7", "d2d1"}));
  RootSearch back = searchGameRootTo(8);
  EXPECT_EQ(back.score, 0);
  ASSERT_FALSE(back.pv.empty());
  EXPECT_EQ(moveText(back.pv[0]), "a7a8");

  EXPECT_LT(searchRootTo("4k3/r7/8/8/8/8/8/3QK3 b - - 3 2", 8).score, -100);

  ASSERT_TRUE(setUpTestGame(START, {"d1d2", "a8a7", "d2d1", "a7a8"}));
  EXPECT_GT(searchGameRootTo(8).score, 100);
}

// Searched again, an evasion raises its child's alpha to the child's
// evaluation, which here passes the child's beta: the window below it is
// inverted, and builds with assertions must search it all the same.
TEST(NodeSearch, AnEvasionSearchedAgainMayInvertTheWindow) {
  RootSearch r = searchRootTo("8/6pk/7p/6q1/Q7/5K1P/p1p3P1/2Rr4 b - - 11 60", 9);
  EXPECT_EQ(r.score, 9999 - 2 * 5);
}

// Node-level cases: a queen up for White, so that a searched node scores far
// from 0 and from the windows used below.
const char* const QUEEN_UP = "4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1";

int searchAt(Position* pos, int depth, int beta, int alpha, Move* exclusions = nullptr) {
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  return searchNode(pos, depth, beta, alpha, killers, pv, exclusions);
}

// Leaves an entry for key as a released node or a game mark would.
HashEntry* plantEntry(uint64_t key, uint32_t state, int score, int depthKey) {
  uint32_t pre = 0;
  HashEntry* e = acquireHashEntry(&hashTable, key, uint8_t(depthKey), GAME_MARK_OWNER, &pre);
  setEntryDepthKey(e, depthKey);
  setEntryMove(e, NO_MOVE);
  releaseHashEntry(e, makeHashWord(state, score));
  return e;
}

TEST(NodeSearchEdges, BetaAtTheMatedScoreReturnsBetaBeforeTheTable) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "d2d3");
  const int mated = below.node.matedScore;
  struct {
    int beta;
    bool cut;
  } cases[] = {{mated, true}, {mated - 1, true}, {mated + 1, false}};
  for (const auto& c : cases) {
    clearHash();
    const uint64_t nodes = mainBoard.nodes;
    const int score = searchAt(&below.node, 3, c.beta, c.beta - 1);
    if (c.cut) {
      EXPECT_EQ(score, c.beta);
      EXPECT_EQ(probeHash(&hashTable, below.node.key), nullptr) << "beta " << c.beta;
      EXPECT_EQ(mainBoard.nodes, nodes) << "beta " << c.beta;
    } else {
      EXPECT_NE(probeHash(&hashTable, below.node.key), nullptr) << "beta " << c.beta;
    }
  }
}

// An exact entry with an impossible score: a node that reads the table
// returns it; an exclusion search neither returns it nor changes the entry.
TEST(NodeSearchEdges, AnExclusionListKeepsTheTableOut) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "d2d3");
  const int planted = 1234;
  Move empty[1] = {NO_MOVE};
  Move one[2] = {NO_MOVE, gameMoveByText("d2d4")};  // a White move: nothing of the node's
  struct {
    const char* name;
    Move* exclusions;
  } cases[] = {{"no list", nullptr}, {"empty list", &empty[0]}, {"one move", &one[1]}};
  for (const auto& c : cases) {
    clearHash();
    HashEntry* e = plantEntry(below.node.key, boundExact, planted, 40);
    const uint32_t word = entryWord(e);
    const int score = searchAt(&below.node, 3, 9999, -9999, c.exclusions);
    if (!c.exclusions) {
      EXPECT_EQ(score, planted) << c.name;
      continue;
    }
    EXPECT_LT(score, -300) << c.name;
    EXPECT_EQ(entryWord(e), word) << c.name;
    EXPECT_EQ(entryDepthKey(e), 40) << c.name;
    EXPECT_EQ(entryMove(e), NO_MOVE) << c.name;
  }
}

// Sets the stop at its third call, from inside the node's first move.
int pollsToStop = 0;
void stopAtThirdPoll() {
  if (++pollsToStop == 3) stopSearch = 1;
}

// Takes the stop and the poll back however a test ends.
struct StopGuard {
  ~StopGuard() {
    stopSearch = 0;
    pollHook = nullptr;
  }
};

// The node's entry is taken over from another position (the bucket holds
// four shallow exact results of other keys), internal deepening at depth 5
// stores this position's own result there, and then the stop comes. The
// stopped node keeps the entry's result as it now stands: a later search
// finds the deepening's score, never the other position's 1234 under the
// deepening's depth and move.
TEST(NodeSearchEdges, AStoppedNodeKeepsNoOtherPositionsResult) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "d2d3");
  const int planted = 1234;
  const int deepened = searchAt(&below.node, 5, 9999, -9999);  // from a cleared table
  ASSERT_NE(deepened, planted);
  clearHash();
  const uint64_t buckets = hashTable.entryCount - (HASH_BUCKET_SIZE - 1);
  const uint64_t index = below.node.key % buckets;
  for (uint64_t j = 1; j <= HASH_BUCKET_SIZE; j++) {
    ASSERT_NE(index + j * buckets, below.node.key);
    plantEntry(index + j * buckets, boundExact, planted, 2);
  }
  StopGuard restore;
  pollsToStop = 0;
  pollHook = stopAtThirdPoll;
  searchAt(&below.node, 8, 9999, -9999);
  ASSERT_GE(pollsToStop, 3);
  stopSearch = 0;
  pollHook = nullptr;
  const HashEntry* e = probeHash(&hashTable, below.node.key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(entryOwner(e), 0);
  EXPECT_EQ(entryDepthKey(e), 2 * 5);
  EXPECT_EQ(searchAt(&below.node, 3, 9999, -9999), deepened);
  clearHash();
}

// This thread's Board as a helper's, with a split master of another id.
class SplitBoards {
 public:
  static constexpr int OWN = 3, MASTER = 5, OTHER = 7;
  SplitBoards() : master(std::make_unique<Board>()) {
    master->threadId = MASTER;
    master->generation = mainBoard.generation;
    mainBoard.threadId = OWN;
    mainBoard.parentBoard = master.get();
  }
  ~SplitBoards() {
    mainBoard.threadId = 1;
    mainBoard.parentBoard = &mainBoard;
  }

 private:
  std::unique_ptr<Board> master;
};

// Entries on a path (this thread's, its split master's, the game's) score 0
// without a search below the root; another thread's path, or an entry held
// without the mark, is searched; the root is always searched.
TEST(NodeSearchEdges, APositionOnThePathScoresZeroExceptAtTheRoot) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  SplitBoards boards;
  NodeBelow below(root, "d2d3");
  struct {
    const char* name;
    uint32_t state;
    int depthKey;
    bool repetition;
  } cases[] = {
      {"game history", onPath | GAME_MARK_OWNER, GAME_MARK_DEPTH, true},
      {"own path", onPath | SplitBoards::OWN, 0, true},
      {"split master's path", onPath | SplitBoards::MASTER, 0, true},
      {"another thread's path", onPath | SplitBoards::OTHER, 0, false},
      {"held without the mark", SplitBoards::OWN, 0, false},
  };
  for (const auto& c : cases) {
    for (Position* pos : {root, &below.node}) {
      const bool atRoot = pos == root;
      clearHash();
      plantEntry(pos->key, c.state, 0, c.depthKey);
      const uint64_t nodes = mainBoard.nodes;
      const int score = searchAt(pos, 3, 9999, -9999);
      if (c.repetition && !atRoot) {
        EXPECT_EQ(score, 0) << c.name;
        EXPECT_EQ(mainBoard.nodes, nodes) << c.name;
      } else {
        EXPECT_GT(std::abs(score), 300) << c.name << (atRoot ? " at the root" : "");
      }
    }
  }
  clearHash();
}

// With the table's scores off, a node and a frontier node search for
// themselves past an exact score of any depth, and still count a position of
// the game's history as drawn.
TEST(NodeSearchEdges, WithTableScoresOffOnlyRepetitionsAnswerFromTheTable) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "d2d3");
  const int planted = 1234;
  struct {
    const char* name;
    bool scoresOff;
    uint32_t state;
    int expected;  // 0 or the planted score; else far from both
  } cases[] = {
      {"scores on", false, boundExact, planted},
      {"scores off", true, boundExact, -1},
      {"a repetition with scores off", true, onPath | GAME_MARK_OWNER, 0},
  };
  for (const auto& c : cases) {
    for (int depth : {1, 3}) {
      clearHash();
      plantEntry(below.node.key, c.state, c.state == boundExact ? planted : 0,
                 c.state == boundExact ? 40 : GAME_MARK_DEPTH);
      tableScoresOff = c.scoresOff;
      Move killers[2] = {NO_MOVE, NO_MOVE};
      Move pv[MAX_PV] = {NO_MOVE};
      resetMoveStack(&below.node);
      const int score = depth == 1 ? searchShallow(&below.node, 1, 9999, -9999, killers, pv)
                                   : searchNode(&below.node, depth, 9999, -9999, killers, pv, nullptr);
      tableScoresOff = false;
      if (c.expected >= 0)
        EXPECT_EQ(score, c.expected) << c.name << ", depth " << depth;
      else
        EXPECT_LT(score, -300) << c.name << ", depth " << depth;
    }
  }
  clearHash();
}

// Internal deepening of the root's first line records its move and depth as
// each deepening search finishes, the deepest last; the further lines' and
// other nodes' deepening record nothing.
TEST(NodeSearchEdges, TheRootsFinishedDeepeningIsRecorded) {
  const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
  // The deepening at depth 9 is a search at depth 6 (itself deepened at 3),
  // made as a search of the root at depth 6 is made.
  clearHash();
  Position* root = prepareTestRoot(fen);
  ASSERT_NE(root, nullptr);
  rootDepth = 9;
  Move empty[1] = {NO_MOVE};
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV] = {NO_MOVE};
  resetMoveStack(root);
  searchNode(root, 6, 9999, -9999, killers, line, empty);
  const Move sixPlies = line[0];
  ASSERT_NE(sixPlies, NO_MOVE);
  clearHash();
  root = prepareTestRoot(fen);
  rootDepth = 9;
  rootDeepening = {NO_MOVE, 0};
  killers[0] = killers[1] = NO_MOVE;
  resetMoveStack(root);
  searchNode(root, 9, 9999, -9999, killers, line, empty);
  EXPECT_EQ(rootDeepening.depth, 6);
  EXPECT_EQ(moveText(rootDeepening.move), moveText(sixPlies));
  // A further line, and a node below the root.
  Move further[2] = {NO_MOVE, sixPlies};
  clearHash();
  root = prepareTestRoot(fen);
  rootDeepening = {NO_MOVE, 0};
  killers[0] = killers[1] = NO_MOVE;
  resetMoveStack(root);
  searchNode(root, 9, 9999, -9999, killers, line, &further[1]);
  EXPECT_EQ(rootDeepening.depth, 0);
  {
    NodeBelow below(root, "c4d5");
    clearHash();
    searchAt(&below.node, 9, 9999, -9999);
  }
  EXPECT_EQ(rootDeepening.depth, 0);
  EXPECT_EQ(rootDeepening.move, NO_MOVE);
}

// A reduced node trusts an upper bound below beta at any depth; other nodes
// and other bounds search (and here fail high).
TEST(NodeSearchEdges, AReducedNodeTakesAnUpperBoundBelowBetaAtAnyDepth) {
  Position* root = prepareTestRoot(QUEEN_UP);
  ASSERT_NE(root, nullptr);
  NodeBelow below(root, "d2d3");
  const int alpha = -1500, beta = -1499;
  struct {
    const char* name;
    bool reduced;
    uint32_t bound;
    int score;
    int depthKey;
    bool returnsAlpha;
  } cases[] = {
      {"shallow upper bound", true, boundUpper, -1600, 2, true},
      {"deep upper bound", true, boundUpper, -1600, 40, true},
      {"not reduced", false, boundUpper, -1600, 2, false},
      {"lower bound", true, boundLower, -1600, 2, false},
      {"upper bound at beta", true, boundUpper, beta, 2, false},
  };
  const int madeFlags = below.node.nodeFlags;
  for (const auto& c : cases) {
    clearHash();
    plantEntry(below.node.key, c.bound, c.score, c.depthKey);
    below.node.nodeFlags = madeFlags | (c.reduced ? NF_REDUCED : 0);
    const int score = searchAt(&below.node, 4, beta, alpha);
    if (c.returnsAlpha)
      EXPECT_EQ(score, alpha) << c.name;
    else
      EXPECT_GE(score, beta) << c.name;
  }
  below.node.nodeFlags = madeFlags;
  clearHash();
}

// A table move found with the en-passant right, in a position of the same
// placement (and key) without it: taking it would move the pawn aside onto
// an empty square and leave the pawn counts of the files wrong.
TEST(NodeSearchEdges, ATableEnPassantIsNotMadeWithoutTheRight) {
  Position* root = prepareTestRoot("4k3/8/8/pP6/8/8/8/4K3 w - - 0 1");
  ASSERT_NE(root, nullptr);
  const SideInfo before = mainBoard.white;
  for (const char* search : {"node", "shallow"}) {
    clearHash();
    HashEntry* e = plantEntry(root->key, boundLower, 0, 40);
    setEntryMove(e, makeMoveCode(0x41, 0x50));  // b5a6
    Move killers[2] = {NO_MOVE, NO_MOVE};
    Move pv[MAX_PV] = {NO_MOVE};
    resetMoveStack(root);
    if (search == std::string("node"))
      searchNode(root, 4, 9999, -9999, killers, pv, nullptr);
    else
      searchShallow(root, 1, 9999, -9999, killers, pv);
    for (int f = 0; f < 10; f++)
      EXPECT_EQ(mainBoard.white.pawnsOnFile[f], before.pawnsOnFile[f]) << search << " search, file slot " << f;
    EXPECT_NE(pv[0], makeMoveCode(0x41, 0x50)) << search << " search";
  }
  clearHash();
}

// Castling moves the rook too: a threat on the rook's corner does not
// survive it, or the threat (here a pawn taking the rook, which also attacks
// the square the king castles into) would be made onto an empty corner, a
// pawn stepping aside without a capture, and leave the pawn counts of two
// files wrong.
TEST(NodeSearch, CastlingTakesTheThreatenedRookAlong) {
  initSearchTestEngine();
  struct {
    const char* fen;
    int depth;
  } cases[] = {
      {"r3k3/1P6/8/8/8/8/8/4K3 b q - 0 1", 4},  // castling at a node searched by the node search
      {"r3k3/8/1P6/8/8/8/8/4K3 w q - 0 1", 2},  // b7 first, then castling at a shallow node
  };
  for (const auto& c : cases) {
    for (const std::string& setUp : {std::string(c.fen), mirrorFen(c.fen)}) {
      ASSERT_EQ(setUpGame(setUp.c_str()), 0) << setUp;
      const SideInfo white = mainBoard.white, black = mainBoard.black;
      searchRootTo(setUp.c_str(), c.depth);
      for (int f = 0; f < 10; f++) {
        EXPECT_EQ(mainBoard.white.pawnsOnFile[f], white.pawnsOnFile[f]) << setUp << ", file slot " << f;
        EXPECT_EQ(mainBoard.black.pawnsOnFile[f], black.pawnsOnFile[f]) << setUp << ", file slot " << f;
      }
    }
  }
}

// What a search may find where it never wrote: moves of all shapes
// (plausible killers), in two orders, or scores that look like a mated score.
enum class Leftovers { moves, otherMoves, matedScores };

// Fills the stack below the caller with leftovers of one kind.
__attribute__((noinline)) void dirtyStack(Leftovers kind) {
  constexpr int SLOTS = 1 << 17;
  volatile Move junk[SLOTS];
  const int seed = kind == Leftovers::moves ? 1 : 2;
  for (int i = 0; i < SLOTS; i++)
    junk[i] = kind == Leftovers::matedScores ? Move(i % 2 ? 0xFFFF : 0xD8F3)  // -9997 as 32 bits
                                             : makeMoveCode((i * 7 + seed) & 0x77, (i * 13 + seed * 3) & 0x77);
  (void)junk[0];
}

// The node count depends on nothing the search did not write itself: game
// positions, and mates, whose threat searches meet mates too. The sanitizers
// see no stale read, only the node count does: under them a fifth of the
// positions, of both kinds, keeps their memory checks on these searches.
TEST(NodeSearch, SearchesDoNotReadWhatTheyNeverWrote) {
  std::vector<std::string> fens;
  const std::vector<GamePosition> positions = readGamePositions();
  for (size_t i = 0; i < 10; i++) fens.push_back(positions[i].fen);
  for (const MateCase& c : loadMates()) fens.push_back(c.fen);
  const size_t stride = sanitizedBuild() ? 5 : 1;
  for (size_t i = 0; i < fens.size(); i += stride) {
    const std::string& fen = fens[i];
    uint64_t nodes[3];
    for (Leftovers kind : {Leftovers::moves, Leftovers::otherMoves, Leftovers::matedScores}) {
      clearHash();
      Position* root = prepareTestRoot(fen.c_str());
      ASSERT_NE(root, nullptr) << fen;
      rootDepth = 8;
      const uint64_t before = mainBoard.nodes;
      dirtyStack(kind);
      searchAt(root, 8, 9999, -9999);
      nodes[int(kind)] = mainBoard.nodes - before;
    }
    EXPECT_EQ(nodes[1], nodes[0]) << fen;
    EXPECT_EQ(nodes[2], nodes[0]) << fen;
  }
}

}  // namespace
