// The alpha-beta searches: quiescence and the single-square exchange search
// at the leaves, the shallow search at the frontier, the null-move threat
// search, the move step and the node search. Every search takes beta before
// alpha and returns a score from the side to move's view.
#pragma once

#include <atomic>

#include "board.h"
#include "relaxed.h"

// The score of a capturable king, and the bound of every window.
constexpr int INFINITE_SCORE = 9999;
// A mate threat: the threat search scored at least this much.
constexpr int MATE_THREAT_SCORE = 9900;

// Leaf searches.
int quiesce(Position* pos, int beta, int alpha, Move* killers, Move* pv);
int exchangeSearch(Position* pos, int beta, int alpha, Move* best);

// Frontier search (depth 1, or 0 and below) and the opponent's threat.
int searchShallow(Position* pos, int depth, int beta, int alpha, Move* killers, Move* pv);
void searchThreat(Position* pos, int alpha, int depth);

// One move of a node; beta and alpha point at the node's window (shared with
// the helpers at a split point). exclusions points at the last entry of a list
// read backwards to its NO_MOVE sentinel, or is none.
void searchMove(Position* position, int depth, int* beta, int* alpha, Move* killers, Move* pv, Move move,
                Position* child, Move* exclusions);
void failLowRescue(Position* root, int depth, int beta, int alpha, Move* killers);
int isMoveSafe(Position* position, Move capture);
void checkPawnDraw(Position* position);

// The node search (depth 1 or more, beta above alpha).
int searchNode(Position* pos, int depth, int beta, int alpha, Move* killers, Move* pv, Move* exclusions);

// 1 while the root move being searched is the root's best move so far.
extern Relaxed<int> searchingBestRootMove;

// A move that a finished search of a root stands behind, and that search's
// depth; NO_MOVE and 0 when none.
struct SearchedMove {
  Move move = NO_MOVE;
  int depth = 0;
};
// The deepest finished internal-deepening search of the root's first line: a
// move that a whole search stands behind before the think has reported any
// line. Set by the thread that searches the root, which the think resets and
// reads.
extern SearchedMove rootDeepening;

// While set, the node and shallow searches take no score from the table (its
// moves and the game's repetition marks still count), so that a short search
// answers for itself whatever a long unfinished search left there. Set only
// while no other thread searches.
extern Relaxed<bool> tableScoresOff;

// A node's window and line are read and written by its helpers too.
inline int loadShared(const int* v) {
  return std::atomic_ref<int>(*const_cast<int*>(v)).load(std::memory_order_relaxed);
}
inline void storeShared(int* v, int x) { std::atomic_ref<int>(*v).store(x, std::memory_order_relaxed); }
inline bool exchangeShared(int* v, int& expected, int desired) {
  return std::atomic_ref<int>(*v).compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                           std::memory_order_relaxed);
}
inline Move loadMove(const Move* m) {
  return std::atomic_ref<Move>(*const_cast<Move*>(m)).load(std::memory_order_relaxed);
}
inline void storeMove(Move* m, Move x) { std::atomic_ref<Move>(*m).store(x, std::memory_order_relaxed); }

// Sets a search root up as every search from the root expects it: no parent,
// no killers, no threat, both root marks, mated score -9998, an empty stack.
void setupSearchRoot(Position* root);
