// Single rules of the frontier and leaf searches, each on a small position
// where it decides the outcome: a check that leaves a threat standing,
// handed-down threats that a move answered or ended, evasions by
// interposition, the threat search's margin and classes, table entries (moves
// the position's rights do not allow, a moveless entry below a null move,
// another position's entry, an upper bound at a reduced node) and a checking
// capture in quiescence.
#include <gtest/gtest.h>

#include <string>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "moves.h"
#include "rootsearch.h"
#include "search.h"
#include "searchtools.h"

namespace {

int squareOf(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }
Move moveOf(const char* text) { return makeMoveCode(squareOf(text), squareOf(text + 2)); }

struct Result {
  int score;
  Move first;  // the line's first move
  uint64_t nodes;
};

Result shallowAt(Position* pos, int depth, int beta = INFINITE_SCORE, int alpha = -INFINITE_SCORE) {
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  const uint64_t before = pos->pg->nodes;
  const int score = searchShallow(pos, depth, beta, alpha, killers, line);
  return {score, line[0], pos->pg->nodes - before};
}

Result nodeAt(Position* pos, int depth, int beta = INFINITE_SCORE, int alpha = -INFINITE_SCORE) {
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  const uint64_t before = pos->pg->nodes;
  const int score = searchNode(pos, depth, beta, alpha, killers, line, nullptr);
  return {score, line[0], pos->pg->nodes - before};
}

// Records move as the opponent's threat on pos, as the threat search does.
void setThreat(Position* pos, const char* move, int threatClass) {
  const Move m = moveOf(move);
  pos->threatMove = m;
  pos->threatenedPiece = pos->pg->at(moveToSquare(m));
  pos->threatClass = threatClass;
  pos->nodeFlags |= NF_THREAT_FOUND;
}

// ---------------------------------------------------------------------------
// A check given while the opponent's threat stands is first searched on
// captures only, and once more a ply deeper when it holds. Here White's
// Rxe1+ is the node's one capture worth a look (it takes the bishop that just
// came to e1), and Qxe1 is mate: only the deeper search sees it. Black's pawn
// threatens the knight on a5, which the check leaves standing; Black's rook
// threatens the knight on c1, which the rook on e1 defends: that threat is
// answered, is not handed down, and the check is searched as any other.

TEST(ShallowCheckWithAThreat, IsSearchedAgainOnePlyDeeper) {
  struct {
    const char* threat;
    int threatClass;
    bool mateSeen;
  } cases[] = {{"b6a5", 0, true}, {"c8c1", 1, false}};
  for (const auto& c : cases) {
    Position* root = prepareTestRoot("2r1k3/8/1p6/N7/1q6/8/3b2PP/2N2R1K b - - 0 1");
    ASSERT_NE(root, nullptr);
    NodeBelow below(root, "d2e1");
    Position* node = &below.node;
    node->nodeFlags |= NF_CAPTURES_ONLY;
    setThreat(node, c.threat, c.threatClass);
    Result r = shallowAt(node, 1);
    EXPECT_EQ(r.first, moveOf("f1e1")) << c.threat;
    if (c.mateSeen) {
      EXPECT_EQ(r.score, node->matedScore + 2) << c.threat << ": Rxe1+ Qxe1 mates";
    } else {
      EXPECT_GT(r.score, -9000) << c.threat << ": searched at depth 0, the mate unseen";
    }
  }
}

// ---------------------------------------------------------------------------
// A threat that a move ends is aimed again at depth 1: the threatening piece
// may now attack another piece worth more than itself. Here Black's bishop
// threatens the knight on d5; Nxc7 takes the knight away and opens the
// diagonal to the rook on f3. Handed down, Bxf3 is the child's inherited
// threat, settled on its square and kept out of the killers; at depth 0
// nothing is aimed again and Bxf3, the child's best capture, becomes a killer.
// White has no check, so only the children's captures write the killers.

TEST(ShallowHandDown, AThreatEndedByTheMoveIsAimedAgainAtDepthOne) {
  struct {
    int depth;
    bool reAimed;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    Position* root = prepareTestRoot("b5nk/2p3pp/8/3N4/8/5R2/8/6K1 w - - 0 1");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->threatMove, moveOf("a8d5"));
    root->killers[0] = root->killers[1] = NO_MOVE;
    shallowAt(root, c.depth);
    const bool killer = root->killers[0] == moveOf("a8f3") || root->killers[1] == moveOf("a8f3");
    EXPECT_EQ(killer, !c.reAimed) << "depth " << c.depth;
  }
}

// The move step hands the node's threat to the child the same way, and
// drops it when the move answered it: the rook's capture of the knight on d4
// is met by Rc4's recapture. A threat ended by the move is aimed again: with
// more than one ply left at any piece (the knight that went to d2 along the
// rook's file), with one ply left only at a piece worth more than the rook.
// The child keeps what it inherited after the step.

Move inheritedAfterStep(Position* pos, int depth, const char* text) {
  pos->hashMove = NO_MOVE;
  Position child;
  runMoveStep(pos, depth, moveOf(text), &child);
  return child.inheritedThreat;
}

TEST(MoveStepHandDown, AnsweredThreatsDropAndEndedOnesAreAimedAgain) {
  struct {
    const char* why;
    const char* move;
    int depth;
    const char* inherited;  // none: nullptr
  } cases[] = {
      {"the king steps aside", "g1h1", 3, "d8d4"},
      {"the rook defends the knight", "c1c4", 3, nullptr},
      {"the knight stays on the file", "d4d2", 3, "d8d2"},
      {"the knight stays on the file, one ply left", "d4d2", 2, nullptr},
      {"the knight leaves the file", "d4f5", 3, nullptr},
  };
  for (const auto& c : cases) {
    Position* root = prepareTestRoot("3r3k/8/8/8/3N4/8/8/2R3K1 w - - 0 1");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->threatMove, moveOf("d8d4"));
    ASSERT_EQ(root->threatClass, 1);
    const Move inherited = inheritedAfterStep(root, c.depth, c.move);
    if (c.inherited) {
      EXPECT_EQ(inherited, moveOf(c.inherited)) << c.why;
    } else {
      EXPECT_FALSE(hasTo(inherited)) << c.why;
    }
  }
}

// ---------------------------------------------------------------------------
// In check, only moves that take the checking piece, move the king or step
// onto the checking line are searched. Here the king's squares are all
// covered and the rook cannot be taken: Bb1, onto the line, is the one answer.

const char* const ONLY_AN_INTERPOSITION = "7k/8/8/5B2/8/8/6r1/K6r w - - 0 1";

TEST(InCheck, AnInterpositionIsTheOneAnswer) {
  struct {
    const char* search;
    int depth;
  } cases[] = {{"shallow", 0}, {"shallow", 1}, {"node", 2}};
  for (const auto& c : cases) {
    Position* root = prepareTestRoot(ONLY_AN_INTERPOSITION);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(threatTakesKing(root));
    const std::string where = std::string(c.search) + " search at depth " + std::to_string(c.depth);
    Result r = c.search == std::string("node") ? nodeAt(root, c.depth) : shallowAt(root, c.depth);
    EXPECT_EQ(r.first, moveOf("f5b1")) << where;
    EXPECT_GT(r.score, -9000) << where << ": not mated";
  }
}

// ---------------------------------------------------------------------------
// The threat search records the opponent's best reply only when it scores
// more than 7 above the null move's own evaluation. Black's one capture,
// Nxa2 of an undefended pawn, gains what make gives it less the tempo (the
// null move's evaluation starts from the tempo); the tempo is set so that the
// reply lands just either side of +7.

// What Nxa2 gains over the null move's evaluation, the tempo left out.
int captureGainWithoutTempo(Position* root) {
  Position n, child;
  makeNullChild(root, &n);
  child.inheritedThreat = NO_MOVE;
  makeMove(&n, moveOf("b4a2"), &child);
  const int gain = -child.evaluation - n.evaluation + tempo;
  unmakeMove(&child);
  return gain;
}

TEST(ThreatSearchPins, AReplyMustScoreMoreThanSevenAbove) {
  const int savedTempo = tempo;
  struct {
    int aboveEvaluation;  // the reply's score less the null move's evaluation
    bool recorded;
  } cases[] = {{6, false}, {7, false}, {8, true}, {9, true}};
  for (const auto& c : cases) {
    Position* root = setUpSearchRoot("4k2r/7p/8/8/1n6/8/P6P/4K2R w - - 0 1");
    ASSERT_NE(root, nullptr);
    tempo = captureGainWithoutTempo(root) - c.aboveEvaluation;
    searchThreat(root, -INFINITE_SCORE, 0);
    EXPECT_EQ(hasThreat(root), c.recorded) << c.aboveEvaluation << " above";
    if (c.recorded) {
      EXPECT_EQ(root->threatMove, moveOf("b4a2")) << c.aboveEvaluation << " above";
    }
  }
  tempo = savedTempo;
}

// ---------------------------------------------------------------------------
// The table, by key: castling rights and the en-passant square are not in
// the key, so an entry may hold a castling or an en-passant capture that the
// position at hand does not allow. Such a move is not taken as the table
// move, by the shallow search and the node search alike.

// Leaves an entry for key as a released node would, with move and score.
void plantEntry(uint64_t key, Move move, uint32_t bound, int score) {
  uint32_t pre = 0;
  HashEntry* e = acquireHashEntry(&hashTable, key, 40, GAME_MARK_OWNER, &pre);
  ASSERT_NE(e, nullptr);
  setEntryDepthKey(e, 40);
  setEntryMove(e, move);
  releaseHashEntry(e, makeHashWord(bound, score));
}

TEST(TableMoves, CastlingAndEnPassantOnlyWhereAllowed) {
  struct {
    const char* why;
    const char* fen;
    const char* move;
    bool taken;
  } cases[] = {
      {"castling with the right", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", true},
      {"castling without it", "4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1g1", false},
      {"long castling with the right", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", true},
      {"long castling without it", "4k3/8/8/8/8/8/8/R3K2R w K - 0 1", "e1c1", false},
      {"black castling without it", "r3k2r/8/8/8/8/8/8/4K3 b q - 0 1", "e8g8", false},
      {"en passant with the square", "4k3/8/8/pP6/8/8/8/4K3 w - a6 0 1", "b5a6", true},
      {"en passant without it", "4k3/8/8/pP6/8/8/8/4K3 w - - 0 1", "b5a6", false},
  };
  for (const auto& c : cases) {
    for (const char* search : {"shallow", "node"}) {
      Position* root = prepareTestRoot(c.fen);
      ASSERT_NE(root, nullptr) << c.why;
      plantEntry(root->key, moveOf(c.move), boundLower, 0);
      Result r = search == std::string("node") ? nodeAt(root, 3) : shallowAt(root, 1);
      const std::string where = std::string(c.why) + ", " + search + " search";
      EXPECT_EQ(root->hashMove == moveOf(c.move), c.taken) << where;
      if (!c.taken) {
        EXPECT_NE(r.first, moveOf(c.move)) << where;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Below a null move the last move is NO_MOVE, whose squares are both 12, as
// are those of a moveless entry: such an entry is no move back to distrust,
// and its exact score answers the node.

TEST(TableMoves, AMovelessEntryBelowANullMoveIsTrusted) {
  Position* root = prepareTestRoot("4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1");
  ASSERT_NE(root, nullptr);
  Position passed;
  makeNullChild(root, &passed);
  struct {
    const char* search;
    int depth;
  } cases[] = {{"shallow", 1}, {"node", 3}};
  for (const auto& c : cases) {
    NodeBelow below(&passed, "e8f8");
    Position* node = &below.node;
    ASSERT_GE(node->reversiblePlies, 2);
    clearHash();
    plantEntry(node->key, NO_MOVE, boundExact, 100);
    Result r = c.search == std::string("node") ? nodeAt(node, c.depth) : shallowAt(node, c.depth);
    EXPECT_EQ(r.score, 100) << c.search;
    EXPECT_EQ(r.nodes, 0u) << c.search;
  }
}

// An entry whose move starts on no piece of the side to move, or ends on
// one, belongs to another position of the same bucket: neither its move nor
// its score is used, and the node leaves it as it was.

TEST(TableMoves, AnotherPositionsEntryIsLeftAlone) {
  Position* root = prepareTestRoot("4k3/8/8/8/8/8/3Q4/4K3 b - - 0 1");
  ASSERT_NE(root, nullptr);
  struct {
    const char* why;
    const char* move;
  } entries[] = {{"starts on the other side's piece", "f7f6"}, {"starts on an empty square", "a3a4"},
                 {"ends on an own piece", "d2e1"}};
  for (const auto& e : entries) {
    for (const char* search : {"shallow", "node"}) {
      NodeBelow below(root, "e8f7");
      Position* node = &below.node;
      clearHash();
      plantEntry(node->key, moveOf(e.move), boundExact, 1234);
      const HashEntry* entry = probeHash(&hashTable, node->key);
      const uint32_t word = entryWord(entry);
      Result r = search == std::string("node") ? nodeAt(node, 3) : shallowAt(node, 1);
      const std::string where = std::string(e.why) + ", " + search + " search";
      EXPECT_NE(r.score, 1234) << where;
      EXPECT_GT(r.nodes, 0u) << where;
      EXPECT_EQ(entryWord(entry), word) << where;
      EXPECT_EQ(entryMove(entry), moveOf(e.move)) << where;
    }
  }
}

// A reduced node trusts an upper bound below beta from any stored depth the
// shallow search reads (depth key 3 and more): it returns alpha unsearched.

TEST(TableMoves, AReducedShallowNodeTakesAnUpperBoundBelowBeta) {
  Position* root = prepareTestRoot("4k3/8/8/8/8/8/3Q4/4K3 b - - 0 1");
  ASSERT_NE(root, nullptr);
  const int alpha = 1500, beta = 1600;  // above White's queen
  struct {
    const char* why;
    bool reduced;
    uint32_t bound;
    int score;
    bool returnsAlpha;
  } cases[] = {
      {"reduced, upper bound below beta", true, boundUpper, 1550, true},
      {"not reduced", false, boundUpper, 1550, false},
      {"reduced, lower bound", true, boundLower, 1550, false},
      {"reduced, upper bound at beta", true, boundUpper, beta, false},
  };
  for (const auto& c : cases) {
    NodeBelow below(root, "e8f7");
    Position* node = &below.node;
    clearHash();
    plantEntry(node->key, NO_MOVE, c.bound, c.score);
    if (c.reduced) node->nodeFlags |= NF_REDUCED;
    Result r = shallowAt(node, 1, beta, alpha);
    if (c.returnsAlpha) {
      EXPECT_EQ(r.score, alpha) << c.why;
      EXPECT_EQ(r.nodes, 0u) << c.why;
    } else {
      EXPECT_GT(r.nodes, 0u) << c.why << ": searched";
    }
  }
}

// A capture that gives check is settled by the exchange search on its
// square: Rxa8+ is made, and Black's Nxd3 in reply is never looked at. (No
// threat is recorded: a class-0 threat handed down would be searched.)

TEST(QuiescePins, ACheckingCaptureIsSettledOnItsSquare) {
  Position* root = setUpSearchRoot("n3k3/8/8/8/8/3B4/1n6/R3K3 w - - 0 1");
  ASSERT_NE(root, nullptr);
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[2] = {NO_MOVE, NO_MOVE};
  resetMoveStack(root);
  const uint64_t before = mainBoard.nodes;
  quiesce(root, INFINITE_SCORE, -INFINITE_SCORE, killers, line);
  EXPECT_EQ(line[0], moveOf("a1a8"));
  EXPECT_EQ(mainBoard.nodes - before, 1u);
}

// A threat is of class 1 when its piece is worth at least its target by
// type: a rook taking a rook.

TEST(ThreatSearchPins, EqualTypesMakeClassOne) {
  Position* root = setUpSearchRoot("3r2k1/5ppp/8/8/8/8/5PPP/3R3K b - - 0 1");
  ASSERT_NE(root, nullptr);
  searchThreat(root, -INFINITE_SCORE, 0);
  ASSERT_TRUE(hasThreat(root));
  EXPECT_EQ(root->threatMove, moveOf("d1d8"));
  EXPECT_EQ(root->threatClass, 1);
}

}  // namespace
