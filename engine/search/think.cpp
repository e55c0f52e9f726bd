// Iterative deepening: the think driver. It turns the time control into
// times, arms the host's alarm, prepares the root and searches it at growing
// depths, with the further MultiPV lines and an easy-move test after each
// iteration, until a stop rule, the clock or the host ends it.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "history.h"
#include "keys.h"
#include "legalmove.h"
#include "moves.h"
#include "prepare.h"
#include "search.h"
#include "searchtools.h"
#include "think.h"
#include "thinkrules.h"

namespace {

constexpr int RANDOM_MOVES = 32;
constexpr int RESCORE_DEPTH = 11;
constexpr int SINGLE_MOVE_DEPTH = 6;
constexpr int NO_TABLEBASE_DEPTH = 6;
// A stopped think's own answer: searched this deep, whatever the stop.
constexpr int ANSWER_DEPTH = 3;

// The root never reads or stores its own table entry (it is always searched
// with an exclusion list), so the next think of the same position would know
// nothing of this one: its last finished first line is kept here, as long as
// the table keeps what the searches left. The key leaves out castling and en
// passant, so they are kept beside it. Read and written only by the thread
// that calls think.
struct FinishedRoot {
  uint64_t key = 0;
  int castling = 0;
  int epSquare = NO_SQUARE;
  uint32_t tableWipes = 0;
  SearchedMove best;
};
FinishedRoot lastFinishedRoot;

bool isFinishedRoot(const FinishedRoot& kept, const Position* root) {
  return kept.key == root->key && kept.castling == (root->positionFlags & PF_CASTLING) &&
         kept.epSquare == root->epSquare && kept.tableWipes == hashTable.wipes;
}

// The state of one think.
struct Think {
  Position* root = nullptr;
  int multiPv = 1;
  int hd = 0;  // depth of the root's table entry at the start, 0 when none
  Move tableMove = NO_MOVE;  // that entry's move: the game's marks replace it meanwhile
  int rootMoves = 0;         // the root's legal moves, counted when there are further lines
  int finishedDepth = 0;     // of the last iteration whose first line finished
  EasyMove easy;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move lines[MAX_MULTIPV][MAX_PV] = {};
  Move exclusions[MAX_MULTIPV + 1] = {};
  int excludedCount = 0;
  int score = 0;
  int lineZeroMoves = 0;
};

void report(int depth, int score, const Move* line) {
  if (PvHook hook = pvHook) hook(depth, score, line, 0);
}

// Set-up steps 3 to 9.
void prepareThink(Think& t) {
  Position* root = t.root;
  Board* b = root->pg;
  // Step 3: opening randomisation
  futilityMargin = 10;
  randomOffset = 0;
  if (currentOptions.randomize && gameMoveNumber <= RANDOM_MOVES) {
    randomOffset = randomOffsetFor(gameMoveNumber, nextRandom());
    futilityMargin = 10 + randomOffset;
  }
  // Step 4: a new search generation
  searchGeneration = 1;
  b->generation = 1;
  b->parentBoard = b;
  b->splitPoint = &noSplitPosition;
  // Step 5: the root
  setupSearchRoot(root);
  for (SideInfo* s : {&b->white, &b->black}) std::fill(std::begin(s->threatAnswer), std::end(s->threatAnswer), NO_MOVE);
  // Step 6
  t.lines[0][0] = NO_MOVE;
  rootDeepening = {};
  clearHistory(&historyTable);
  prepareEvaluation(root, 1);
  // Step 7: what an earlier search knew of the root
  const HashEntry* e = probeHash(&hashTable, root->key);
  t.hd = e ? entryDepthKey(e) / 2 : 0;
  t.tableMove = e ? entryMove(e) : NO_MOVE;
  startHashSearch(&hashTable, true);
  // Step 8: the first depth, and how many lines a set can have
  if (t.multiPv > 1) t.rootMoves = countLegalMoves(root);
  rootDepth = timeControl.type == fixedDepth ? std::max(1, std::min(currentOptions.maxDepth, timeControl.value1)) : 3;
  // Step 9: the root's threat
  root->threatClass = 0;
  searchThreat(root, -INFINITE_SCORE, 0);
  // Step 10
  root->futilityGap = -9999;
  lastRootScore = -INFINITE_SCORE;
  timeUp = 0;
  mayStop = 0;
}

bool isPromotionMove(const Board* b, Move m) {
  const int to = static_cast<int8_t>(moveTo(m));
  return isPawn(b->at(moveFrom(m))) && (to < 0x10 || to >= 0x70);
}

// One search of a further line below beta, with the line's own killers.
int searchFurtherLine(Think& t, Move* killers, Move* line, int beta) {
  resetMoveStack(t.root);
  line[0] = NO_MOVE;
  return searchNode(t.root, rootDepth, beta, currentOptions.rootAlphaFloor, killers, line,
                    &t.exclusions[t.excludedCount]);
}

// Step 8: the further lines, each excluding the best moves of those before.
// A set ends at a stop, when every legal move has a line, or when no move
// beats the floor. A line that reaches its beta (the line before's score +
// 10) cut off at the move that reached it, leaving the other moves unsearched
// and its score a bound: it is searched again with the window open above, so
// that its score is its own.
void searchFurtherLines(Think& t) {
  t.exclusions[0] = NO_MOVE;
  t.exclusions[1] = t.lines[0][0];
  t.excludedCount = 1;
  pvIndex = 1;
  int previousScore = t.score;
  while (pvIndex < t.multiPv && !stopSearch && hasFrom(t.lines[0][0]) && t.excludedCount < t.rootMoves) {
    Move* line = t.lines[pvIndex];
    Move killers[2] = {NO_MOVE, NO_MOVE};
    const int beta = std::min(previousScore + 10, INFINITE_SCORE);
    previousScore = searchFurtherLine(t, killers, line, beta);
    if (previousScore >= beta && beta < INFINITE_SCORE && !stopSearch)
      previousScore = searchFurtherLine(t, killers, line, INFINITE_SCORE);
    // A line without a move ends the set: no other move beats the floor.
    if (stopSearch || !hasFrom(line[0])) break;
    report(rootDepth, previousScore, line);
    t.exclusions[++t.excludedCount] = line[0];
    pvIndex = pvIndex + 1;
  }
}

// Step 11: how far the best move stands above all the others.
void testEasyMove(Think& t) {
  Position* root = t.root;
  PvHook saved = pvHook;
  pvHook = nullptr;
  resetMoveStack(root);
  const Move best = t.lines[0][0];
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  Move excluded[2] = {NO_MOVE, best};
  const int others = searchNode(root, rootDepth, t.score - 70, t.score - 151, killers, line, &excluded[1]);
  pvHook = saved;
  t.easy = easyMoveOf(best, t.score, others, isRecapture(root, best));
}

// The best move of a short search of the root, or NO_MOVE. Below depth 4 no
// search step reads the stop, so it runs to the end after one. It takes no
// score from the table: deep bounds of an unfinished search mixed into three
// plies chose a king walk in a middlegame.
Move shortSearchMove(Position* root) {
  Position scratch;
  copyPosition(&scratch, root);
  resetMoveStack(&scratch);
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  // An empty exclusion list keeps the search off the root's table entry.
  Move noExclusions[1] = {NO_MOVE};
  PvHook saved = pvHook;
  pvHook = nullptr;
  tableScoresOff = true;
  searchNode(&scratch, ANSWER_DEPTH, INFINITE_SCORE, -INFINITE_SCORE, killers, line, noExclusions);
  tableScoresOff = false;
  pvHook = saved;
  return line[0];
}

// A think stopped before its first line still answers a move of the root
// when it has one, and one that a finished search stands behind: the deepest
// of the last finished first line of this position, this think's finished
// deepening of its root and the move an earlier search left in the table;
// else a short search's. Not the root's hashMove field: it may be left from
// another position. Reported at depth 0 with score 0.
void reportStoppedAnswer(Think& t) {
  Position* root = t.root;
  const SearchedMove finished = isFinishedRoot(lastFinishedRoot, root) ? lastFinishedRoot.best : SearchedMove{};
  // On equal depths the earlier candidate stands: a whole root search first.
  const SearchedMove candidates[] = {finished, {t.tableMove, t.hd}, rootDeepening};
  Move answer = NO_MOVE;
  int depth = -1;
  for (const SearchedMove& c : candidates) {
    if (c.depth > depth && isLegalMove(root, c.move)) {
      answer = c.move;
      depth = c.depth;
    }
  }
  if (answer == NO_MOVE) answer = shortSearchMove(root);
  if (!isLegalMove(root, answer)) return;
  Move line[MAX_PV];
  line[0] = answer;
  line[1] = NO_MOVE;
  pvIndex = 0;
  report(0, 0, line);
}

// A think that finished a first line leaves its best move for the next
// think of the position.
void rememberFinishedRoot(const Think& t) {
  const Move best = t.lines[0][0];
  if (t.finishedDepth == 0 || !hasFrom(best)) return;
  const Position* root = t.root;
  lastFinishedRoot = {root->key, root->positionFlags & PF_CASTLING, root->epSquare, hashTable.wipes,
                      {best, t.finishedDepth}};
}

enum class IterationEnd { deeper, finish, stop };

IterationEnd iterate(Think& t) {
  Position* root = t.root;
  Move* line = t.lines[0];
  // Steps 1 and 2
  pvIndex = 0;
  if (rootDepth > RESCORE_DEPTH && currentOptions.rootRescore) {
    if (CurrentMoveHook hook = currentMoveHook) hook(rootDepth, nullptr, 0);
    searchThreat(root, -INFINITE_SCORE, rootDepth - RESCORE_DEPTH);
  }
  // Steps 3 and 4: the first line
  if (stopSearch) return IterationEnd::stop;
  Move noExclusions[1] = {NO_MOVE};
  resetMoveStack(root);
  t.score = searchNode(root, rootDepth, INFINITE_SCORE, currentOptions.rootAlphaFloor, t.killers, line, noExclusions);
  if (stopSearch) return IterationEnd::stop;
  t.lineZeroMoves = root->movesSearched;
  // Steps 5 to 7
  if (t.score <= currentOptions.rootAlphaFloor) line[0] = NO_MOVE;
  if (hasFrom(line[0])) t.finishedDepth = rootDepth;
  if (t.multiPv > 1) report(rootDepth, t.score, line);
  if (rootDepth < NO_TABLEBASE_DEPTH && hasFrom(line[0]) && isPromotionMove(root->pg, line[0])) probeHook = nullptr;
  // Step 8
  searchFurtherLines(t);
  // Step 9: stop rules
  if (timeControl.type == fixedDepth) return IterationEnd::finish;
  if (!hasFrom(line[0]) && currentOptions.rootAlphaFloor == -INFINITE_SCORE) return IterationEnd::finish;
  if (rootDepth >= currentOptions.maxDepth) return IterationEnd::finish;
  if (t.lineZeroMoves == 1 && t.score > -INFINITE_SCORE && rootDepth > SINGLE_MOVE_DEPTH) return IterationEnd::finish;
  // Step 10: the share of the planned time used, in percent
  int64_t used = int64_t(clockElapsed(&searchClock)) * 100 / std::max(1, int(targetTime));
  // Step 11
  if (wantsEasyMoveTest(used, t.score, timeControl.type, t.multiPv)) testEasyMove(t);
  // Step 12
  if (stopSearch) return IterationEnd::stop;
  mayStop = 1;
  // Step 13
  used = correctUsed(used, t.easy, line[0], t.score, lastRootScore, timeControl.type);
  lastRootScore = t.score;
  // Step 14: time
  if (timeIsUp(used, targetTime, rootDepth, currentOptions.maxDepth)) {
    timeUp = 1;
    if (thinkMode != 2 && timeControl.type != moveTime) return IterationEnd::finish;
  }
  // Step 15
  rootDepth = nextDepth(rootDepth, t.hd, used, currentOptions.maxDepth);
  resetMoveStack(root);
  return IterationEnd::deeper;
}

}  // namespace

void iterativeDeepening(Position* root, int multiPv) {
  Think t{};
  t.root = root;
  t.multiPv = std::clamp(multiPv, 1, MAX_MULTIPV);
  Board* b = root->pg;
  const ProbeHook probe = probeHook;
  // Steps 1 and 2: clocks and the alarm. A ponder hit comes wholly before
  // them (the mode then no longer waits) or after (it then arms these times).
  b->nodes = 0;
  {
    std::lock_guard<std::mutex> lock(thinkTimesMutex);
    allocateTime((root->side == WHITE ? whiteClock : blackClock).accumulatedMs);
    clockStart(&searchClock);
    thinkTimesCurrent = true;
    if (thinkMode != 2 && extendedTime > 0)
      if (AlarmHook alarm = alarmHook) alarm(extendedTime, maxTime);
  }
  prepareThink(t);
  IterationEnd end;
  do end = iterate(t);
  while (end == IterationEnd::deeper);
  // Step 16: the final report, of the first line: the further lines' search
  // left pvIndex at 1 even when there were none.
  if (end == IterationEnd::finish && t.multiPv == 1 && !stopSearch) {
    pvIndex = 0;
    report(rootDepth, t.score, t.lines[0]);
  }
  if (stopSearch && !hasFrom(t.lines[0][0])) reportStoppedAnswer(t);
  rememberFinishedRoot(t);
  // Step 17
  unmarkGameHistory(&hashTable);
  probeHook = probe;
  if (AlarmHook alarm = alarmHook) alarm(0, 0);
}
