// The search signature holds its figure: the node total of searches from a
// cleared table on one thread, iteration by iteration to a fixed depth, over
// real-game positions and three endings that take the steps the games alone
// miss (null-move verification, tablebase answers, an en-passant square
// passed to the tablebases, the wrong bishop). Any change of the search moves
// it: the commit that makes the change gives the figure before and after and
// says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "gamepositions.h"
#include "hash.h"
#include "moves.h"
#include "rootsearch.h"
#include "search.h"

namespace {

constexpr uint64_t SEARCH_SIGNATURE = 1602198;

constexpr int GAME_DEPTH = 8;
constexpr size_t GAME_POSITIONS = 30;
constexpr int RESCORE_DEPTH = 11;
constexpr int TABLEBASE_PIECES = 5;

struct Ending {
  const char* fen;
  int depth;
};

const Ending ENDINGS[] = {
    {"3k4/5K2/7N/8/8/8/7P/8 b - - 4 59", 18},    // deep enough to verify null moves; reaches bare kings
    {"k7/8/8/8/P7/8/8/2B1K3 w - - 0 1", 12},     // the wrong bishop
    {"4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", 12},    // a2-a4 gives b4 an en-passant capture
};

// What the hooks saw, so that the positions are known to take those steps.
struct HookCalls {
  int probes = 0;
  int probesWithEnPassant = 0;
  int answers = 0;
  int currentMoves = 0;
  int polls = 0;
};
HookCalls calls;

void ignoreLine(int, int, const Move*, int) {}
void countCurrentMove(int, Position*, int) { calls.currentMoves++; }
void countPoll() { calls.polls++; }

// The tablebases' answer where material alone decides it: bare kings, or a
// lone knight or bishop, cannot mate.
int answerDrawnMaterial(Board* b, int, int epSquare, int* answer) {
  calls.probes++;
  if (epSquare != 0) calls.probesWithEnPassant++;
  if (b->pieceCount > 3) return 0;
  for (int code : {1, 2, 5, 7, 10, 11})  // queens, rooks, pawns
    if (b->kinds[code].count != 0) return 0;
  calls.answers++;
  *answer = 0;
  return 1;
}

// The hooks a host gives a think, for the signature's searches only.
struct SignatureHooks {
  SignatureHooks() {
    currentOptions = DEFAULT_OPTIONS;
    pvHook = ignoreLine;
    currentMoveHook = countCurrentMove;
    pollHook = countPoll;
    probeHook = answerDrawnMaterial;
    tablebasePieceLimit = TABLEBASE_PIECES;
  }
  ~SignatureHooks() {
    pvHook = nullptr;
    currentMoveHook = nullptr;
    pollHook = nullptr;
    probeHook = nullptr;
    tablebasePieceLimit = 0;
  }
};

// Depth 1 to depth from a cleared table, as a think iterates: the root's
// threat first, the root's killers and last score kept from one iteration to
// the next, the threat searched again from the rescoring depth on.
uint64_t nodesToDepth(const std::string& fen, int depth) {
  Position* root = setUpSearchRoot(fen.c_str());
  EXPECT_NE(root, nullptr) << fen;
  if (!root) return 0;
  startHashSearch(&hashTable, true);
  searchThreat(root, -INFINITE_SCORE, 0);
  lastRootScore = -INFINITE_SCORE;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  for (int d = 1; d <= depth; d++) {
    rootDepth = d;
    if (d > RESCORE_DEPTH) searchThreat(root, -INFINITE_SCORE, d - RESCORE_DEPTH);
    resetMoveStack(root);
    Move line[MAX_PV] = {NO_MOVE};
    Move noExclusions[1] = {NO_MOVE};
    lastRootScore = searchNode(root, d, INFINITE_SCORE, -INFINITE_SCORE, killers, line, noExclusions);
  }
  unmarkGameHistory(&hashTable);
  return root->pg->nodes;
}

TEST(SearchSignature, HoldsTheFigure) {
  const std::vector<GamePosition> games = readGamePositions();
  ASSERT_GE(games.size(), GAME_POSITIONS);
  SignatureHooks hooks;
  calls = {};
  uint64_t total = 0;
  for (size_t i = 0; i < GAME_POSITIONS; i++) total += nodesToDepth(games[i].fen, GAME_DEPTH);
  for (const Ending& e : ENDINGS) total += nodesToDepth(e.fen, e.depth);
  EXPECT_GT(calls.answers, 0);
  EXPECT_GT(calls.probesWithEnPassant, 0);
  EXPECT_GT(calls.currentMoves, 0);
  EXPECT_GT(calls.polls, 0);
  EXPECT_EQ(total, SEARCH_SIGNATURE) << total << ": the search changed; say why in the commit and hold the new figure";
}

}  // namespace
