// Single behaviours of the move step and the node search, each on a small
// position where it decides the outcome: the pawn-draw boundaries, the
// tablebase score of a probed child, mate scores through the table, the
// root's doubt and rescue when its best move falls, and the back-and-forth
// child that scores 0 unsearched.
#include <gtest/gtest.h>

#include <string>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "moves.h"
#include "perft.h"
#include "rootsearch.h"
#include "search.h"
#include "searchtools.h"

namespace {

constexpr int CANNOT_WIN = PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN;

// ---------------------------------------------------------------------------
// Pawn draws: a rook pawn is held by a king at least 14 squares (0x88) ahead
// of it, so the defending king diagonally in front (15) holds, and on the
// third file (14) holds while the other king stands on the pawn's file ahead
// of it.

struct BoundaryCase {
  const char* why;
  const char* fen;  // White holds the pawn; each case is also played mirrored
  int marks;
};

const BoundaryCase BOUNDARIES[] = {
    // as the search meets it after the king stepped into the pawn's reach
    {"defending king diagonally in front, 15 ahead", "8/8/8/8/6k1/7P/8/4K3 w - -", PF_WHITE_CANNOT_WIN},
    {"third file, 14 ahead, own king ahead on the file", "8/8/8/8/5k1K/7P/8/8 w - -", PF_WHITE_CANNOT_WIN},
    {"third file, 14 ahead, own king behind on the file", "8/8/8/8/5k2/7P/7K/8 w - -", 0},
    {"third file, 14 ahead, own king off the file", "8/8/8/8/5k2/7P/6K1/8 w - -", 0},
    {"fourth file, 13 ahead", "8/8/8/8/4k2K/7P/8/8 w - -", 0},
};

TEST(PawnDrawBoundaries, RookPawnHeldFromFourteenAhead) {
  initMoveTestTables();
  for (const BoundaryCase& c : BOUNDARIES) {
    for (const std::string& fen : {std::string(c.fen), mirrorFen(c.fen)}) {
      const int marks = fen == c.fen ? c.marks : mirrorPositionFlags(c.marks);
      ASSERT_EQ(setUpGame(fen.c_str()), 0) << fen;
      gamePosition.positionFlags &= ~CANNOT_WIN;
      checkPawnDraw(&gamePosition);
      EXPECT_EQ(gamePosition.positionFlags & CANNOT_WIN, marks) << c.why << ": " << fen;
    }
  }
}

// ---------------------------------------------------------------------------
// The move step on one move of a node, as the node search calls it before its
// move loop.

MoveStepResult stepAt(Position* pos, int depth, Move move, int beta = INFINITE_SCORE, int alpha = -INFINITE_SCORE,
                      Move* exclusions = nullptr, Move* killers = nullptr) {
  Position child;
  return runMoveStep(pos, depth, move, &child, beta, alpha, exclusions, killers);
}

// ---------------------------------------------------------------------------
// Tablebases: from a remaining depth of 8 the child is probed before any
// search. An answer n > 0 (the child's side mates in n) and n < 0 (it is
// mated, n = -1 at once) count from the child's own mated score, so that a
// probed mate keeps the parity of a searched one.

struct Probes {
  int answerFound = 1;
  int answer = 0;
  int calls = 0;
  int side = 0;
  int epSquare = -1;
};
Probes probes;

int answerProbe(Board*, int side, int epSquare, int* answer) {
  probes.calls++;
  probes.side = side;
  probes.epSquare = epSquare;
  *answer = probes.answer;
  return probes.answerFound;
}

// Hooks and limits back as the other tests expect them, however a test ends.
struct HookGuard {
  ~HookGuard() {
    probeHook = nullptr;
    tablebasePieceLimit = 0;
  }
};

// White's queen against the bare king: three pieces.
const char* const QUEEN_ENDING = "4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1";

TEST(MoveStepTablebase, ProbedScoresCountFromTheChildsMatedScore) {
  HookGuard guard;
  probeHook = answerProbe;
  tablebasePieceLimit = 3;
  struct {
    const char* why;
    int ply;     // of the node whose move is probed
    int answer;  // the probe's count
    int alpha;   // the node's alpha after the move: -(child's score)
  } cases[] = {
      {"the child mates in 1", 0, 1, -9996},
      {"the child mates in 2", 0, 2, -9994},
      {"the child is mated", 0, -1, 9997},
      {"the child is mated in 1", 0, -2, 9995},
      {"a draw", 0, 0, 0},
      {"one ply deeper, mates in 1", 1, 1, -9995},
      {"one ply deeper, mated", 1, -1, 9996},
  };
  for (const auto& c : cases) {
    Position* root = prepareTestRoot(c.ply == 0 ? QUEEN_ENDING : "4k3/8/8/8/8/8/3Q4/4K3 b - - 0 1");
    ASSERT_NE(root, nullptr);
    probes = {};
    probes.answer = c.answer;
    if (c.ply == 0) {
      EXPECT_EQ(stepAt(root, 9, moveByText(root, "d2d3")).alpha, c.alpha) << c.why;
    } else {
      NodeBelow below(root, "e8f8");
      EXPECT_EQ(stepAt(&below.node, 9, moveByText(&below.node, "d2d3")).alpha, c.alpha) << c.why;
    }
    EXPECT_EQ(probes.calls, 1) << c.why;
    EXPECT_EQ(probes.side, BLACK) << c.why;
  }
}

// Below a remaining depth of 8, above the piece limit, or when the probe
// does not answer, the move is searched.
TEST(MoveStepTablebase, SearchedWhenNotProbedOrNotAnswered) {
  HookGuard guard;
  probeHook = answerProbe;
  struct {
    const char* why;
    int depth;
    int limit;
    int found;
    int calls;
  } cases[] = {
      {"depth 8", 8, 3, 1, 0},
      {"three pieces over a limit of 2", 9, 2, 1, 0},
      {"no answer", 9, 3, 0, 1},
  };
  for (const auto& c : cases) {
    Position* root = prepareTestRoot(QUEEN_ENDING);
    ASSERT_NE(root, nullptr);
    tablebasePieceLimit = c.limit;
    probes = {};
    probes.answer = 1;
    probes.answerFound = c.found;
    MoveStepResult r = stepAt(root, c.depth, moveByText(root, "d2d3"));
    EXPECT_EQ(probes.calls, c.calls) << c.why;
    EXPECT_GT(r.alpha, 100) << c.why << ": searched, a queen up";
    EXPECT_LT(r.alpha, 9000) << c.why << ": searched, a queen up";
  }
}

// The en-passant square goes to the probe only when a pawn can take on it.
TEST(MoveStepTablebase, EnPassantSquareOnlyWhenTakeable) {
  HookGuard guard;
  probeHook = answerProbe;
  tablebasePieceLimit = 5;
  struct {
    const char* move;
    int epSquare;
  } cases[] = {{"a2a4", 0x20}, {"h2h4", 0}};
  for (const auto& c : cases) {
    Position* root = prepareTestRoot("4k3/8/8/8/1p6/8/P6P/4K3 w - - 0 1");
    ASSERT_NE(root, nullptr);
    probes = {};
    stepAt(root, 9, moveByText(root, c.move));
    EXPECT_EQ(probes.calls, 1) << c.move;
    EXPECT_EQ(probes.epSquare, c.epSquare) << c.move;
  }
}

// ---------------------------------------------------------------------------
// Mate scores through the table: a node stores its mate counted from itself,
// and a node of the same position at another ply reads it counted from the
// root again, by the node search and by the shallow search alike.

struct MateCase {
  const char* why;
  const char* root;  // one move above the node
  const char* move;
  int fromNode;      // the node's score counted from itself (ply 0)
};

const MateCase MATES[] = {
    {"the side to move mates in one", "7k/5ppp/8/8/8/8/8/R6K b - - 0 1", "h8g8", 9997},
    {"the side to move is mated in one", "7k/5K2/8/8/8/8/8/5R2 w - - 0 1", "f1g1", -9996},
};

int searchNodeAt(Position* pos, int depth) {
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  return searchNode(pos, depth, INFINITE_SCORE, -INFINITE_SCORE, killers, pv, nullptr);
}

int searchShallowAt(Position* pos) {
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  return searchShallow(pos, 1, INFINITE_SCORE, -INFINITE_SCORE, killers, pv);
}

// A mate score from the root's view for a node at ply that scores fromNode
// counted from itself.
int atPly(int fromNode, int ply) { return fromNode > 0 ? fromNode - ply : fromNode + ply; }

TEST(MateScoresThroughTheTable, StoredAtOnePlyReadAtAnother) {
  constexpr int STORED_AT = 3, DEPTH = 3;
  for (const MateCase& c : MATES) {
    Position* root = prepareTestRoot(c.root);
    ASSERT_NE(root, nullptr) << c.why;
    NodeBelow below(root, c.move);
    Position* node = &below.node;
    const int madeFlags = node->nodeFlags;
    node->matedScore = -9998 + STORED_AT;
    EXPECT_EQ(searchNodeAt(node, DEPTH), atPly(c.fromNode, STORED_AT)) << c.why;
    const HashEntry* e = probeHash(&hashTable, node->key);
    ASSERT_NE(e, nullptr) << c.why;
    EXPECT_EQ(wordScore(entryWord(e)), c.fromNode) << c.why << ": the entry counts from the node";
    for (int readAt : {1, 2, 7}) {
      node->matedScore = -9998 + readAt;
      node->nodeFlags = madeFlags;
      const uint64_t nodes = mainBoard.nodes;
      EXPECT_EQ(searchNodeAt(node, DEPTH), atPly(c.fromNode, readAt)) << c.why << ", node search at ply " << readAt;
      EXPECT_EQ(searchShallowAt(node), atPly(c.fromNode, readAt)) << c.why << ", shallow search at ply " << readAt;
      EXPECT_EQ(mainBoard.nodes, nodes) << c.why << ": answered by the table";
    }
    node->nodeFlags = madeFlags;
  }
}

// ---------------------------------------------------------------------------
// The root's best move in doubt: the last iteration's best move (the root's
// hash move) that falls 18 below the last root score withdraws the early
// stop; 49 below, from depth 5, a rescue search of the other moves puts its
// best move next in line. Any other move withdraws it when it becomes best
// below the last score.

struct RootStep {
  int score;
  int mayStop;
  int pushed;  // moves the step left on the root's stack
  Move next;   // the last of them
};

// Qd7+ gives the queen away to the king: the other queen moves stand far above it.
const char* const GIVEAWAY_MOVE = "d2d7";

RootStep rootStep(int depth, bool bestSoFar, int lastScore) {
  Position* root = prepareTestRoot(QUEEN_ENDING);
  EXPECT_NE(root, nullptr);
  const Move m = moveByText(root, GIVEAWAY_MOVE);
  rootDepth = depth;
  lastRootScore = lastScore;
  mayStop = 1;
  root->hashMove = bestSoFar ? m : NO_MOVE;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move noExclusions[1] = {NO_MOVE};
  MoveStepResult r = stepAt(root, depth, m, INFINITE_SCORE, -INFINITE_SCORE, noExclusions, killers);
  const int pushed = int(root->cur - root->moveStack);
  RootStep out{r.alpha, mayStop, pushed, pushed ? root->cur[-1] : NO_MOVE};
  mayStop = 0;
  lastRootScore = -INFINITE_SCORE;
  return out;
}

TEST(RootDoubt, AFallingBestMoveWithdrawsTheStopAndIsRescued) {
  constexpr int DEPTH = 5;
  ASSERT_LT(rootStep(DEPTH, true, -INFINITE_SCORE).score, 100) << "the queen is lost";
  struct {
    const char* why;
    int depth;
    bool bestSoFar;
    int fall;  // the last root score less the move's score
    int mayStop;
    bool rescued;
  } cases[] = {
      {"best move 17 below", DEPTH, true, 17, 1, false},
      {"best move 18 below", DEPTH, true, 18, 0, false},
      {"best move 48 below", DEPTH, true, 48, 0, false},
      {"best move 49 below", DEPTH, true, 49, 0, true},
      {"best move 49 below at depth 4", 4, true, 49, 0, false},
      {"another move at the last score", DEPTH, false, 0, 1, false},
      {"another move 1 below", DEPTH, false, 1, 0, false},
      {"another move 49 below", DEPTH, false, 49, 0, false},
  };
  for (const auto& c : cases) {
    const int score = rootStep(c.depth, c.bestSoFar, -INFINITE_SCORE).score;
    RootStep r = rootStep(c.depth, c.bestSoFar, score + c.fall);
    ASSERT_EQ(r.score, score) << c.why;
    EXPECT_EQ(r.mayStop, c.mayStop) << c.why;
    EXPECT_EQ(r.pushed, c.rescued ? 1 : 0) << c.why;
    if (c.rescued) {
      EXPECT_NE(r.next, moveByText(&gamePosition, GIVEAWAY_MOVE)) << c.why;
      EXPECT_EQ(moveFrom(r.next), 0x13) << c.why << ": another queen move";
    }
  }
}

// ---------------------------------------------------------------------------
// Back and forth: a move that takes back the mover's move of two plies
// before, over a move in between that does not cross its path, cannot be
// better than a draw for the mover. Above a beta of 0 it scores 0: unsearched
// when alpha is already 0 or more, capped at 0 otherwise.

// White a pawn up; the queen went d2-d3, the king e8-f7.
const char* const PAWN_UP = "q3k3/ppp5/8/8/8/8/PPPQ3P/4K3 w - - 0 1";

TEST(BackAndForth, TheMoveBackScoresZeroAboveABetaOfZero) {
  enum Nodes { unsearched, searched, any };
  struct {
    const char* why;
    const char* move;
    int beta, alpha;
    int after;  // alpha after the step; INFINITE_SCORE: at beta or above, a pawn up
    Nodes nodes;
  } cases[] = {
      {"alpha 0: 0 unsearched", "d3d2", 10, 0, 0, unsearched},
      {"alpha above 0: 0 unsearched", "d3d2", 10, 5, 5, unsearched},
      {"alpha below 0: capped at 0", "d3d2", 10, -5, 0, searched},
      {"beta 0: searched as any move", "d3d2", 0, -10, INFINITE_SCORE, searched},
      {"not back", "d3e3", 10, 0, INFINITE_SCORE, any},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(setUpTestGame(PAWN_UP, {"d2d3"}));
    Position* root = &gamePosition;
    rootSide = root->side;
    prepareSearchRoot(root);
    NodeBelow below(root, "e8f7");
    MoveStepResult r = stepAt(&below.node, 3, moveByText(&below.node, c.move), c.beta, c.alpha);
    if (c.after == INFINITE_SCORE) {
      EXPECT_GE(r.alpha, c.beta) << c.why;
    } else {
      EXPECT_EQ(r.alpha, c.after) << c.why;
    }
    EXPECT_EQ(r.movesSearched, 1) << c.why;
    if (c.nodes == searched) {
      EXPECT_GT(r.nodes, 1u) << c.why;
    } else if (c.nodes == unsearched) {
      EXPECT_EQ(r.nodes, 1u) << c.why << ": the move's own make only";
    }
  }
}

}  // namespace
