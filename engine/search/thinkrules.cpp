// The think's rules between iterations: pure functions of the iteration's
// figures, so that every rule can be checked without a clock.
#include "thinkrules.h"

#include <algorithm>

#include "moves.h"
#include "searchtools.h"
#include "think.h"

namespace {

constexpr int USED_FOR_EASY_TEST = 5;
constexpr int USED_TO_FINISH = 60;
constexpr int USED_FOR_TWO_PLIES = 35;
constexpr int USED_FOR_THREE_PLIES = 4;
constexpr int SCORE_DROP = 20;
constexpr int LOSING_SCORE = -50;

// Leads of the best move over all the others, largest first, with the
// factors for a recapture and for any other move.
struct EasyStep {
  int lead;
  int recapture;
  int other;
};
constexpr EasyStep EASY_STEPS[] = {{150, 50, 30}, {71, 30, 20}};

// Falling and losing scores earn more time only against a game clock.
bool onGameClock(int type) { return type != averagePerMove && type != moveTime; }

}  // namespace

bool wantsEasyMoveTest(int64_t used, int score, int timeControlType, int multiPv) {
  return used < USED_FOR_EASY_TEST && score > -9999 && timeControlType != moveTime && multiPv == 1;
}

EasyMove easyMoveOf(Move best, int score, int othersScore, bool recapture) {
  const int lead = score - othersScore;
  for (const EasyStep& step : EASY_STEPS)
    if (lead >= step.lead) return {best, recapture ? step.recapture : step.other, othersScore + step.lead};
  return {best, EASY_NEUTRAL, othersScore};
}

bool isRecapture(const Position* root, Move m) {
  return isRealPiece(root->capturedPiece, root->pg) && moveToSquare(m) == moveToSquare(root->lastMove);
}

int64_t correctUsed(int64_t used, const EasyMove& easy, Move best, int score, int lastRootScore,
                    int timeControlType) {
  if (best == easy.best && easy.factor != EASY_NEUTRAL && score >= easy.score) used = used * easy.factor / 10;
  if (score + SCORE_DROP < lastRootScore && onGameClock(timeControlType)) used = 2 * used / 3;
  if (score < LOSING_SCORE && onGameClock(timeControlType)) used = 3 * used / 4;
  return used;
}

bool timeIsUp(int64_t used, int targetTime, int depth, int maxDepth) {
  return targetTime <= 0 || depth > maxDepth || used >= USED_TO_FINISH;
}

// One ply deeper, or two or three while time is plentiful, never stepping
// over the depth the table already holds.
int nextDepth(int depth, int hd, int64_t used, int maxDepth) {
  auto known = [hd](int d) { return d == hd || d == hd + 1; };
  int next = depth + 1;
  if (used < USED_FOR_TWO_PLIES && !known(depth + 1)) {
    next = depth + 2;
    if (used < USED_FOR_THREE_PLIES && !known(depth + 2)) next = depth + 3;
  }
  return std::min(maxDepth, next);
}
