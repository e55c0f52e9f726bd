// The think's rules between iterations, kept apart from the think (which
// only the engine library holds) so that tests reach them: the easy-move
// factor, the corrections of the used share of the planned time, when the
// time is up, and the depth of the next iteration.
#pragma once

#include <cstdint>

#include "board.h"

// The factor in tenths of a move that is not easy: the used share stays.
constexpr int EASY_NEUTRAL = 10;

// What the easy-move test found: while the best move stays and scores at
// least `score`, the used share counts `factor` tenths of itself.
struct EasyMove {
  Move best = NO_MOVE;
  int factor = EASY_NEUTRAL;
  int score = 0;
};

// Whether the easy-move test runs after an iteration: early in the planned
// time, with a score, one line and a clock that is not a move time.
bool wantsEasyMoveTest(int64_t used, int score, int timeControlType, int multiPv);
// The easy move of best, scored `score`, when every other move scored at
// most othersScore.
EasyMove easyMoveOf(Move best, int score, int othersScore, bool recapture);
// m takes back on the square where the last game move took a piece.
bool isRecapture(const Position* root, Move m);
// The used share of the planned time (percent) after an iteration whose
// first line starts with best and scored `score`.
int64_t correctUsed(int64_t used, const EasyMove& easy, Move best, int score, int lastRootScore,
                    int timeControlType);
// The think has used its time and, unless it waits or runs a move time, ends.
bool timeIsUp(int64_t used, int targetTime, int depth, int maxDepth);
// The depth of the next iteration after one at depth; hd is the depth the
// table held for the root when the think started.
int nextDepth(int depth, int hd, int64_t used, int maxDepth);
