// The node search: the root and every node with two or more plies to go.
// Before its moves it tries the mated-score cut, the transposition table, a
// null move, a singular test of the table move, internal deepening, a
// narrowing of beta toward an estimate and a quick tactical probe; then it
// takes its moves in a fixed order of sources and searches each with the
// move step; last it scores mate or stalemate and stores its result.
#include <algorithm>
#include <cassert>

#include "engine.h"
#include "hash.h"
#include "boardkept.h"
#include "search.h"
#include "searchtools.h"
#include "vrnmain.h"

namespace {

// Killers, threat answers, captures, the inherited threat, the root killers,
// the probe move and the hash move.
constexpr int EARLY_MOVES = 12;
constexpr int NO_GAP = -9999;
constexpr int FUTILITY_FLOOR = -20;
constexpr int POLL_DEPTH = 5;
constexpr int NULL_MOVE_DEPTH = 3;
constexpr int NULL_MOVE_NODE_DEPTH = 6;
constexpr int VERIFY_DEPTH = 14;
constexpr int SINGULAR_DEPTH = 7;
constexpr int ESTIMATE_MARGIN = 42;
constexpr int PROBE_BONUS = 25;
constexpr int PROBE_NODE_DEPTH = 6;
constexpr int HASH_MOVE_MARGIN = 35;
constexpr int SPLIT_DEPTH = 8;

// The node's table entry: held by this thread, or read from another's.
struct TableEntry {
  HashEntry* entry = nullptr;
  uint32_t preWord = 0;
  uint32_t word = 0;  // as acquired
  int depthKey = 0;   // as acquired
  bool held = false;
};

struct Node {
  Position* pos;
  Board* board;
  int depth;
  int beta;
  int alpha;
  Move* killers;
  Move* pv;
  Move* exclusions;
  int depthKey;
  TableEntry table;
};

// Hands the entry back with the result it holds now; another thread's entry
// is left alone.
void release(TableEntry& t) {
  if (t.entry && t.held) releaseHashEntry(t.entry, unclaimedWord(entryWord(t.entry), t.preWord));
  t.entry = nullptr;
}

// Step 3: killers, threat answers and captures of the threatening piece or
// of the last mover.
void pushEarlyMoves(Position* pos, const Move* killers) {
  if (hasFrom(killers[0])) {
    if (hasFrom(killers[1]) && isPlausibleMove(pos, killers[1])) pushMove(pos, killers[1]);
    if (isPlausibleMove(pos, killers[0])) pushMove(pos, killers[0]);
  }
  if (hasThreat(pos)) {
    const int t = moveToSquare(pos->threatMove);
    const Move* answers = pos->sideInfo->threatAnswer;
    if (hasFrom(answers[t + 8])) {
      if (hasFrom(answers[t]) && isPlausibleMove(pos, answers[t])) pushMove(pos, answers[t]);
      if (isPlausibleMove(pos, answers[t + 8])) pushMove(pos, answers[t + 8]);
    }
  }
  int q = NO_SQUARE;
  if (hasThreat(pos)) {
    q = moveFrom(pos->threatMove);
  } else {
    int last = moveTo(pos->lastMove);
    if (last < 0x80 && onBoard(last)) q = last;
  }
  if (q != NO_SQUARE) pushAttackersOf(pos, q);
}

enum class TableResult { searchOn, returnScore };

// Step 5: the transposition table. May answer the node, narrow its window,
// or give a hash move and an estimate.
TableResult probeTable(Node& n, int* score) {
  Position* pos = n.pos;
  Board* b = n.board;
  TableEntry& t = n.table;
  t.entry = acquireHashEntry(&hashTable, pos->key, uint8_t(n.depthKey), b->threadId, &t.preWord);
  if (!t.entry) return TableResult::searchOn;
  t.word = entryWord(t.entry);
  t.depthKey = entryDepthKey(t.entry);
  t.held = wordOwner(t.word) == b->threadId;
  const bool repetition = isOnPath(b, t.word);
  const int storedKey = t.depthKey;
  const int stored = scoreFromTable(wordScore(t.word), plyOf(pos));
  const Move move = entryMove(t.entry);
  const Position* parent = pos->parent;
  const bool scoresOn = !tableScoresOff;
  bool trusted = true;
  if (storedKey > 0) {
    if (parent && hasTo(move) && moveFrom(move) == moveTo(parent->lastMove) &&
        moveTo(move) == moveFrom(parent->lastMove) && pos->reversiblePlies >= 2 && stored > 0 && !repetition) {
      trusted = false;  // a move back, scored as a gain: the data are not used
    } else {
      if (scoresOn && (pos->nodeFlags & NF_REDUCED) && stored < n.beta && (t.word & boundUpper)) {
        release(t);
        *score = n.alpha;
        return TableResult::returnScore;
      }
      bool useMove = storedKey + 3 >= n.depthKey || ((t.word & boundLower) && stored > n.beta + HASH_MOVE_MARGIN);
      if (useMove && hasTo(move)) {
        if (!isOwnTableMove(pos, move)) {
          release(t);  // another position's entry
          return TableResult::searchOn;
        }
        if (fitsCastlingAndEnPassant(pos, move)) {
          pos->hashMove = move;
          pos->estimate = (t.word & boundUpper) ? stored : INFINITE_SCORE;
        }
      }
    }
  }
  if (trusted && ((scoresOn && storedKey >= n.depthKey) || repetition) && parent) {
    if (hasTo(move) && fitsCastlingAndEnPassant(pos, move)) {
      n.pv[0] = move;
      n.pv[1] = NO_MOVE;
    }
    if (repetition) {
      release(t);
      *score = 0;
      return TableResult::returnScore;
    }
    const uint32_t bound = t.word & boundExact;
    if (bound == boundExact) {
      release(t);
      *score = stored;
      return TableResult::returnScore;
    }
    if (bound == boundLower && stored > n.alpha) {
      bool raise = !(pos->nodeFlags & NF_CAPTURES_ONLY) || (hasFrom(pos->hashMove) && isWantedCapture(pos, pos->hashMove));
      if (raise) n.alpha = pos->bestScore = stored;
    } else if (bound == boundUpper) {
      n.beta = std::min(n.beta, stored);
    }
    if (n.beta <= n.alpha) {
      release(t);
      *score = n.alpha;
      return TableResult::returnScore;
    }
  }
  pos->bound = BOUND_UPPER;
  return TableResult::searchOn;
}

// Step 8: the null move. Returns true with the score on a cut-off.
bool nullMoveCuts(Node& n, Position* child, int* score) {
  Position* pos = n.pos;
  makeNullChild(pos, child);
  Move killers[2] = {n.killers[0], n.killers[1]};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  int s;
  if (n.depth < NULL_MOVE_NODE_DEPTH)
    s = -searchShallow(child, 1, -n.beta + 1, -n.beta, killers, line);
  else
    s = -searchNode(child, n.depth - 4, -n.beta + 1, -n.beta, killers, line, nullptr);
  if (s < n.beta) return false;
  if (n.depth < VERIFY_DEPTH) {
    *score = s;
    return true;
  }
  // Deep enough to distrust a pass: the node itself must reach beta too.
  Position scratch;
  copyPosition(&scratch, pos);
  for (const Move* m = pos->moveStack; m < pos->cur; m++) pushMove(&scratch, *m);
  Move scratchKillers[2] = {n.killers[0], n.killers[1]};
  line[0] = NO_MOVE;
  int v = searchNode(&scratch, n.depth - 12, n.beta, n.alpha, scratchKillers, line, n.exclusions);
  if (v < n.beta) return false;
  *score = v;
  return true;
}

// Step 9: the table move is singular when every other move falls well short.
void testSingular(Node& n) {
  Position* pos = n.pos;
  const TableEntry& t = n.table;
  const int v = scoreFromTable(wordScore(t.word), plyOf(pos));
  if (n.depth < SINGULAR_DEPTH || (pos->nodeFlags & NF_CAPTURES_ONLY) || !t.entry || !hasFrom(pos->hashMove)) return;
  if (!(t.word & boundLower) || t.depthKey / 2 < n.depth - 3 || v <= -9900) return;
  Position scratch;
  copyPosition(&scratch, pos);
  Move killers[2] = {n.killers[0], n.killers[1]};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  Move excluded[2] = {NO_MOVE, pos->hashMove};
  int r = searchNode(&scratch, n.depth / 2, v - 17, v - 18, killers, line, &excluded[1]);
  if (r <= v - 18) pos->nodeFlags |= NF_SINGULAR;
}

// Step 10: the estimate, by the table, the last iteration, or internal
// deepening. Returns false when the node must end at once.
bool findEstimate(Node& n) {
  Position* pos = n.pos;
  if (hasFrom(pos->hashMove)) return true;
  if (n.depth <= 4) {
    pos->estimate = INFINITE_SCORE;
    return true;
  }
  if (!pos->parent && n.depth == rootDepth && hasFrom(n.killers[0])) {
    if (hasFrom(n.killers[1])) pushMove(pos, n.killers[1]);
    pos->estimate = lastRootScore;
    pos->hashMove = n.killers[0];
    return true;
  }
  Position scratch;
  copyPosition(&scratch, pos);
  Move killers[2] = {n.killers[0], n.killers[1]};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  pos->estimate = searchNode(&scratch, n.depth - 3, n.beta, n.alpha, killers, line, n.exclusions);
  if (stopSearch || leftBehind(n.board)) return false;
  if (hasFrom(line[0])) pos->hashMove = line[0];
  if (!pos->parent && n.exclusions && !hasFrom(*n.exclusions) && hasFrom(line[0]))
    rootDeepening = {line[0], n.depth - 3};
  return true;
}

bool withinThreePlies(const Position* pos) {
  return !pos->parent || !pos->parent->parent || !pos->parent->parent->parent;
}

// Step 12: a quick look at the node's own captures with a small bonus.
void tacticalProbe(Node& n) {
  Position* pos = n.pos;
  Position scratch;
  copyPosition(&scratch, pos);
  scratch.evaluation += PROBE_BONUS;
  scratch.positionFlags |= PF_NULL_CHILD | PF_PROBE_CHILD;
  Move killers[2] = {pos->hashMove, NO_MOVE};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  if (n.depth <= PROBE_NODE_DEPTH) {
    pos->bestScore = quiesce(&scratch, INFINITE_SCORE, pos->bestScore, killers, line);
  } else {
    scratch.positionFlags &= pos->sideInfo->nullChildMask;
    pos->bestScore = searchShallow(&scratch, 1, INFINITE_SCORE, pos->bestScore, killers, line);
  }
  if (hasFrom(line[0]) && pos->parent) {
    pushMove(pos, line[0]);
    if (pos->bestScore > MATE_THREAT_SCORE) pos->hashMove = NO_MOVE;
  }
}

// Step 14.4: the threat survives the move and goes to the child. Returns
// false for a move that cannot answer a check.
bool handDownThreat(Position* pos, Move m, int from, int to) {
  const Board* b = pos->pg;
  pos->childThreat = withoutTo(pos->childThreat);
  if (!hasThreat(pos)) return true;
  if (!threatOutlivesMove(pos, from, to)) return true;
  if (pos->inCheck && !isKing(b->at(to))) return false;
  pos->childThreat = pos->threatMove;
  return true;
}

// Step 14.6: a cut-off ends the move loop; otherwise beta narrows toward the
// estimate again. At a split point one step with the helpers' folds, so that
// a raised alpha is never taken against a beta about to widen.
bool cutsOffOrNarrows(Node& n) {
  SplitLock lock(n.pos);
  const int beta = loadShared(&n.beta), alpha = loadShared(&n.alpha);
  if (beta <= alpha) return true;
  if (beta > n.pos->estimate && alpha < 9000) storeShared(&n.beta, std::max(n.pos->estimate, alpha + 1));
  return false;
}

// Step 14.5: whether the next move goes to a helper. The first move is
// always searched here; exclusion searches and stopped searches never split.
bool offersSplit(const Node& n) {
  const Position* pos = n.pos;
  const Board* b = n.board;
  if (n.depth < SPLIT_DEPTH) return false;
  if (b->splitPoint != &noSplitPosition && b->splitPoint != nullptr && b->splitPoint != pos) return false;
  if (pos->movesSearched <= 0 || (pos->nodeFlags & NF_CAPTURES_ONLY)) return false;
  if (n.exclusions && hasFrom(*n.exclusions)) return false;
  if (stopSearch || leftBehind(b) || threadCount == 1) return false;
  return claimSplitRight(splitLimiter(), b->threadId) != 0;
}

// Step 16.2: store the result, or keep the entry's older one.
void storeResult(Node& n) {
  TableEntry& t = n.table;
  if (!t.entry || !t.held) return;
  const Position* pos = n.pos;
  const int storeKey = n.depthKey - ((pos->nodeFlags & NF_CAPTURES_ONLY) ? 1 : 0);
  const uint32_t now = entryWord(t.entry);
  const int storedKey = entryDepthKey(t.entry);
  const int score = scoreToTable(n.alpha, plyOf(pos));
  const bool sameOrOtherBound = score == wordScore(now) || int(wordFlags(now) & boundExact) != pos->bound;
  const bool keep = (sameOrOtherBound && storedKey > storeKey) ||
                    ((pos->nodeFlags & NF_CAPTURES_ONLY) && n.alpha < n.beta) || (stopSearch && n.depth > 3) ||
                    leftBehind(n.board);
  if (keep) {
    // This node's own path mark goes, a game position's repetition mark stays.
    release(t);
    return;
  }
  setEntryDepthKey(t.entry, storeKey);
  if (hasFrom(n.pv[0])) setEntryMove(t.entry, n.pv[0]);
  releaseHashEntry(t.entry, makeHashWord(uint32_t(wordOwner(t.preWord)) | uint32_t(pos->bound), score));
}

}  // namespace

SearchedMove rootDeepening;
Relaxed<bool> tableScoresOff{false};

int searchNode(Position* pos, int depth, int beta, int alpha, Move* killers, Move* pv, Move* exclusions) {
  BoardKept kept(pos);
  assert(depth >= 1 && beta > alpha);
  assert(!holdsSearchLock() && "a search starts under a split lock");
  Board* b = pos->pg;
  Node n{pos, b, depth, beta, alpha, killers, pv, exclusions, 2 * depth + (hasThreat(pos) ? 1 : 0), {}};
  // Step 1: futility gap
  pos->futilityGap = depth < 3 && !(pos->nodeFlags & NF_NO_FUTILITY) ? alpha + futilityMargin - pos->evaluation : NO_GAP;
  // Step 2: no score can beat a mate already found; the host's poll
  if (beta <= pos->matedScore) return beta;
  if (depth >= POLL_DEPTH && pollHook) {
    PollHook poll = pollHook;
    if (poll) poll();
    if (stopSearch || leftBehind(b)) return alpha;
  }
  // Steps 3 and 4: early moves and the inherited threat
  if (!(pos->nodeFlags & NF_CAPTURES_ONLY)) pushEarlyMoves(pos, killers);
  pos->bestScore = alpha;
  if (hasInheritedThreat(pos) && !(pos->nodeFlags & NF_THREAT_PUSHED)) pushMove(pos, pos->inheritedThreat);
  pos->hashMove = NO_MOVE;
  // Step 5: the transposition table, off in an exclusion search
  int score;
  if (!exclusions && probeTable(n, &score) == TableResult::returnScore) return score;
  // Step 6
  pos->inCheck = threatTakesKing(pos) ? 1 : 0;
  Position child;
  child.inheritedThreat = NO_MOVE;
  if (depth >= NULL_MOVE_DEPTH) {
    // Step 8: null move
    if (b->nonPawnMaterial != 0 && pos->parent && !hasThreat(pos) && n.beta < MATE_THREAT_SCORE &&
        nullMoveCuts(n, &child, &score)) {
      pv[0] = NO_MOVE;
      pos->bound = BOUND_LOWER;
      pos->movesSearched = 1;
      n.alpha = score;
      storeResult(n);
      return n.alpha;
    }
    // Step 9: singular test
    testSingular(n);
    // Step 10: the estimate
    pos->firstBeta = n.beta;
    if (!findEstimate(n)) {
      release(n.table);
      return n.alpha;
    }
    // Step 11: narrowing toward the estimate
    if ((withinThreePlies(pos) || n.beta == INFINITE_SCORE) && n.alpha < 9900 && pos->estimate > -INFINITE_SCORE) {
      pos->estimate += ESTIMATE_MARGIN;
      n.beta = std::min(pos->firstBeta, std::max(pos->estimate, n.alpha + 1));
    } else {
      pos->estimate = INFINITE_SCORE;
    }
  } else {
    // Step 7
    pos->estimate = INFINITE_SCORE;
    pos->firstBeta = n.beta;
  }
  // Step 12: tactical probe; from here the node is on this thread's path
  if (depth >= NULL_MOVE_DEPTH && !(pos->nodeFlags & NF_CAPTURES_ONLY)) tacticalProbe(n);
  if (depth >= NULL_MOVE_DEPTH) {
    if (n.table.entry && n.table.held) setEntryWord(n.table.entry, entryWord(n.table.entry) | onPath);
    pos->nodeFlags |= NF_ALL_QUIETS;
  }
  // Step 13
  if (hasFrom(pos->hashMove)) pushMove(pos, pos->hashMove);
  pos->movesSearched = 0;
  pos->listEnd = pos->cur;
  const int loopAlpha = n.alpha;
  TriedMoves<EARLY_MOVES> early;
  // Step 14: the moves
  for (;;) {
    const bool earlyPhase = pos->stage == STAGE_CAPTURES_PENDING && pos->cur > pos->moveStack;
    const Move m = nextMove(pos);
    if (!hasFrom(m)) break;
    const int from = moveFrom(m), to = moveToSquare(m);
    const Piece* mover = b->at(from);
    // Step 14.1: captures-only
    if ((pos->nodeFlags & NF_CAPTURES_ONLY) && !isWantedCapture(pos, m)) continue;
    // Step 14.2: futility
    if (pos->futilityGap > FUTILITY_FLOOR) {
      const int16_t* bonus = mover->kindCopy.squareBonus;
      int gain = bonus[to] - bonus[from] + b->at(to)->value;
      if (gain <= pos->futilityGap && !isEnPassant(pos, mover, to) &&
          findThreat(to, mover, pos->allBits, THREAT_HIGHER_CLASS) == NO_SQUARE) {
        pos->movesSearched += 1;
        continue;
      }
    }
    // Step 14.3: duplicates of the early moves
    if (early.holds(m)) continue;
    if (earlyPhase) early.add(m);
    // Step 14.4: the threat handed down
    if (!handDownThreat(pos, m, from, to)) continue;
    // Step 14.5: to a helper, or searched here
    if (!offersSplit(n)) {
      searchMove(pos, depth, &n.beta, &n.alpha, killers, pv, m, &child, exclusions);
    } else if (!handOutMove(pos, depth, &n.beta, &n.alpha, killers, pv, m, &child)) {
      searchMove(pos, depth, &n.beta, &n.alpha, killers, pv, m, &child, exclusions);
      returnRunToken();
    }
    // Step 14.6: stop, abandoned, cut-off, narrowing again
    const bool splitHere = b->splitPoint == pos;
    if (stopSearch && depth > 3) {
      if (splitHere) writeGeneration(b, searchGeneration);
      break;
    }
    if (leftBehind(b)) {
      if (!splitHere) break;
      writeGeneration(b, searchGeneration);
    }
    if (cutsOffOrNarrows(n)) break;
  }
  // Step 15: the join of a split node
  if (b->splitPoint == pos) {
    joinSplit(pos, &child);
    n.beta = loadShared(&n.beta);
    n.alpha = loadShared(&n.alpha);
    // The helpers' results reached the shared alpha, not this node's bound.
    if (n.alpha >= n.beta)
      pos->bound = BOUND_LOWER;
    else if (n.alpha > loopAlpha)
      pos->bound = BOUND_EXACT;
  }
  // Step 16.1: no legal move
  if (!(pos->nodeFlags & NF_CAPTURES_ONLY) && (n.alpha == -INFINITE_SCORE || pos->movesSearched == 0))
    n.alpha = isSquareAttacked(pos, b->king(pos->side)->square, 0) ? pos->matedScore : 0;
  // Step 16.2
  storeResult(n);
  return n.alpha;
}

void setupSearchRoot(Position* root) {
  root->killers[0] = NO_MOVE;
  root->inheritedThreat = NO_MOVE;
  root->parent = nullptr;
  root->matedScore = -9998;
  root->positionFlags = (root->positionFlags & ~PF_PLY_TERM) | PF_WHITE_ROOT | PF_BLACK_ROOT;
  resetMoveStack(root);
}
