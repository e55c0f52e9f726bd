// The shallow search of the frontier (one ply to go, or none): a compact
// node with a fixed move order that reads the transposition table but never
// writes it, prunes futile moves, hands the opponent's threat down and
// resolves each child by quiescence unless the child needs a move of its own.
#include <algorithm>
#include <cassert>

#include "engine.h"
#include "hash.h"
#include "boardkept.h"
#include "search.h"
#include "searchtools.h"
#include "weights.h"

namespace {

constexpr int MAX_PREFILLED = 8;
constexpr int QUICK_CUT_MARGIN = 8;
constexpr int FUTILITY_FLOOR = -20;
constexpr int NO_GAP = -9999;
constexpr int MIN_TABLE_DEPTH_KEY = 2;

struct ShallowNode {
  Position* pos;
  int depth;  // 1, or 0 for every depth below 1
  int beta;
  int alpha;
  Move* killers;
  Move* pv;
  int m;  // the last move's destination
};

void pushRemembered(Position* pos, Move m) {
  if (isPlausibleMove(pos, m)) pushMove(pos, m);
}

// Step 3: killers, the threat answer, recaptures and the inherited threat.
void pushPrefilled(Position* pos, const Move* killers) {
  if (!(pos->nodeFlags & NF_CAPTURES_ONLY)) {
    if (hasFrom(killers[0]) && hasFrom(killers[1]) && !hasInheritedThreat(pos)) pushRemembered(pos, killers[1]);
    if (hasFrom(killers[0])) pushRemembered(pos, killers[0]);
    if (hasThreat(pos)) {
      Move answer = pos->sideInfo->threatAnswer[moveToSquare(pos->threatMove) + 8];
      if (hasFrom(answer)) pushRemembered(pos, answer);
    }
    int last = moveTo(pos->lastMove);
    if (last < 0x80 && onBoard(last)) pushAttackersOf(pos, last);
  }
  if (hasInheritedThreat(pos) && !(pos->nodeFlags & NF_THREAT_PUSHED)) pushMove(pos, pos->inheritedThreat);
}

enum class TableResult { searchOn, returnScore };

// Step 4: the table, read only. Sets the hash move, may narrow the window or
// answer the node.
TableResult probeTable(ShallowNode& n, int* score) {
  Position* pos = n.pos;
  const Board* b = pos->pg;
  pos->hashMove = NO_MOVE;
  const HashEntry* e = probeHash(&hashTable, pos->key);
  if (!e || entryDepthKey(e) <= MIN_TABLE_DEPTH_KEY) return TableResult::searchOn;
  const uint32_t word = entryWord(e);
  const Move move = entryMove(e);
  const int stored = scoreFromTable(wordScore(word), plyOf(pos));
  pos->bound = int(wordFlags(word));
  const bool path = isOnPath(b, word);
  // A move back to where the piece came from, scored as a gain, is not trusted.
  const Position* parent = pos->parent;
  if (parent && hasTo(move) && moveFrom(move) == moveTo(parent->lastMove) &&
      moveTo(move) == moveFrom(parent->lastMove) && pos->reversiblePlies >= 2 && stored > 0 && !path)
    return TableResult::searchOn;
  const bool scoresOn = !tableScoresOff;
  if (scoresOn && (pos->nodeFlags & NF_REDUCED) && (word & boundUpper) && stored < n.beta) {
    *score = n.alpha;
    return TableResult::returnScore;
  }
  if (hasTo(move)) {
    if (!isOwnTableMove(pos, move)) return TableResult::searchOn;  // another position's entry
    if (fitsCastlingAndEnPassant(pos, move)) {
      pos->hashMove = move;
      n.pv[0] = move;
      n.pv[1] = NO_MOVE;
    }
  }
  if (path) {
    *score = 0;
    return TableResult::returnScore;
  }
  if (!scoresOn) {
    if (hasFrom(pos->hashMove)) pushMove(pos, pos->hashMove);
    return TableResult::searchOn;
  }
  const uint32_t bound = word & boundExact;
  if (bound == boundExact) {
    *score = stored;
    return TableResult::returnScore;
  }
  if (bound == boundUpper) {
    n.beta = std::min(n.beta, stored);
  } else if (stored > n.alpha) {
    bool raise = !(pos->nodeFlags & NF_CAPTURES_ONLY) || (hasFrom(pos->hashMove) && isWantedCapture(pos, pos->hashMove));
    if (raise) n.alpha = stored;
  }
  if (n.beta <= n.alpha) {
    *score = n.alpha;
    return TableResult::returnScore;
  }
  if (hasFrom(pos->hashMove)) pushMove(pos, pos->hashMove);
  return TableResult::searchOn;
}

// Step 8.2: the handed-down threat still wins material after the move.
bool candidateHolds(Position* child, Move candidate, const Piece* moved, const Piece* captured) {
  const Board* b = child->pg;
  const int tt = moveToSquare(candidate);
  const int q = moveToSquare(child->lastMove);
  const int line = attackKindByDelta[tt - q];
  bool touches = (moved->kindCopy.kindBit & line) || (isRealPiece(captured, b) && (captured->kindCopy.kindBit & line));
  if (!touches) return true;
  Position grandchild;
  grandchild.inheritedThreat = NO_MOVE;
  makeMove(child, candidate, &grandchild);
  int u = std::max(grandchild.evaluation, -child->evaluation - 7);
  int r = exchangeSearch(&grandchild, u + 1, u, nullptr);
  unmakeMove(&grandchild);
  return r <= u;
}

struct MoveTry {
  Move move;
  int from;
  int q;
  const Piece* mover;
  Move candidate;  // the threat handed to the child, to-square 12 when none
  bool reSearch;
};

// Steps 8.1 to 8.10: one pass over the move. Returns the child's score.
int searchOnce(ShallowNode& n, MoveTry& t, Position* child, Move* line, bool inCheck) {
  Position* pos = n.pos;
  Board* b = pos->pg;
  makeMove(pos, t.move, child);
  line[0] = NO_MOVE;
  int x;
  if (isTerminal(child)) {
    x = child->evaluation;
    unmakeMove(child);
    return x;
  }
  int childDepth = 0;
  const Piece* moved = b->at(t.q);
  Move candidate = t.candidate;
  // Step 8.2: a threat that the move may have answered after all
  if (hasTo(candidate) && (pos->threatClass & 3) && !candidateHolds(child, candidate, moved, child->capturedPiece))
    candidate = NO_MOVE;
  if (n.depth == 1) {
    // Step 8.3: re-aim a lost threat, and mark a check
    const int tf = moveFrom(pos->threatMove);
    if (hasThreat(pos) && !hasTo(candidate) && b->at(tf)->colour == pos->opponent) {
      const int tt = moveToSquare(pos->threatMove);
      int r = findThreat(tf, b->at(tf), child->allBits, THREAT_HIGHER_CLASS);
      if (r != NO_SQUARE && !(r == tt && t.q != tt)) candidate = makeMoveCode(tf, r);
    }
    child->inheritedThreat = hasTo(candidate) ? candidate : NO_MOVE;
    child->threatClass = 0;
    int k = findThreat(t.q, moved, child->allBits, THREAT_KING_ONLY);
    if (k != NO_SQUARE) {
      child->threatMove = makeMoveCode(t.q, k);
      child->threatenedPiece = b->at(k);
      child->nodeFlags |= NF_THREAT_FOUND;
    }
  } else {
    // Step 8.4
    child->inheritedThreat = hasTo(candidate) ? candidate : NO_MOVE;
  }
  // Step 8.5: a check while a threat is pending
  if (hasInheritedThreat(child) && t.q != moveToSquare(pos->inheritedThreat) && threatTakesKing(child) &&
      moveToSquare(child->inheritedThreat) != t.q && !(pos->nodeFlags & NF_EXTENDED)) {
    if (!t.reSearch) {
      child->nodeFlags |= NF_REDUCED | NF_CAPTURES_ONLY;
    } else {
      child->nodeFlags |= NF_EXTENDED;
      childDepth = n.depth;
    }
  }
  // Step 8.6: the window, and the drawish child
  int childBeta = -n.alpha;
  int childAlpha = -n.beta;
  if (n.beta > 0 && (child->backAndForth > 0 || (child->positionFlags & pos->sideInfo->cannotWinBit))) {
    if (n.alpha >= 0) {
      unmakeMove(child);
      return 0;
    }
    childAlpha = 0;
  }
  // Step 8.7: evasions with queens on the board
  if (inCheck && queenOnBoard(b) && t.q != moveFrom(pos->threatMove) && !(pos->nodeFlags & NF_EXTENDED)) {
    bool full = b->nonPawnMaterial >= fullMaterial;
    if ((full && !(pos->positionFlags & PF_NULL_CHILD)) || (!full && n.depth == 1)) {
      if (!t.reSearch) {
        child->nodeFlags |= NF_REDUCED;
      } else {
        child->nodeFlags |= NF_EXTENDED;
        if (n.depth == 0) child->positionFlags |= PF_NULL_CHILD;
        childDepth = 1;
        childAlpha = std::max(childAlpha, child->evaluation);
      }
    }
  }
  // Step 8.8: a reduced child gets a null window
  if (child->nodeFlags & NF_REDUCED) childAlpha = -n.alpha - 1;
  // An evasion searched again with the child's stand pat at or above its
  // beta: the child fails high unless it has no legal move, mated or
  // stalemated. A null window on the stand pat tells the two apart as the
  // window upside down would, and no search takes a window upside down.
  if (childAlpha >= childBeta) childBeta = childAlpha + 1;
  // Step 8.9: the child's search
  bool quiet = childDepth == 0 && (!hasThreat(child) || child->threatClass > 2);
  if (quiet) {
    x = quiesce(child, childBeta, childAlpha, pos->killers, line);
  } else {
    if (childDepth == 0) child->positionFlags |= PF_PROBE_CHILD;
    child->matedScore = pos->matedScore + 1;
    updateMoveKey(child);
    x = searchShallow(child, childDepth, childBeta, childAlpha, pos->killers, line);
  }
  unmakeMove(child);
  return x;
}

}  // namespace

int searchShallow(Position* pos, int depth, int beta, int alpha, Move* killers, Move* pv) {
  BoardKept kept(pos);
  assert(beta >= alpha);
  Board* b = pos->pg;
  ShallowNode n{pos, depth >= 1 ? 1 : 0, beta, alpha, killers, pv, moveToSquare(pos->lastMove)};
  // Step 1
  pos->futilityGap = futilityMargin + alpha - pos->evaluation;
  // Step 2: quick cut
  if (!hasThreat(pos) && beta == alpha + 1 && pos->evaluation >= beta + QUICK_CUT_MARGIN) return beta;
  // Steps 3 and 4
  pushPrefilled(pos, killers);
  int tableScore;
  if (probeTable(n, &tableScore) == TableResult::returnScore) return tableScore;

  // Step 5: the move loop
  pos->movesSearched = 0;
  const bool inCheck = threatTakesKing(pos);
  const bool capturesOnly = pos->nodeFlags & NF_CAPTURES_ONLY;
  TriedMoves<MAX_PREFILLED> tried;
  Position child;
  child.inheritedThreat = NO_MOVE;
  Move line[MAX_PV];
  for (;;) {
    const bool prefilled = pos->stage == STAGE_CAPTURES_PENDING && pos->cur > pos->moveStack;
    const Move move = nextMove(pos);
    if (!hasFrom(move)) break;
    MoveTry t{move, moveFrom(move), moveToSquare(move), b->at(moveFrom(move)), NO_MOVE, false};
    // Step 6.1: captures-only
    if (capturesOnly && !isWantedCapture(pos, move)) continue;
    // Step 6.2: futility
    if (pos->futilityGap > FUTILITY_FLOOR || n.depth == 0) {
      const int16_t* bonus = t.mover->kindCopy.squareBonus;
      int gain = bonus[t.q] + b->at(t.q)->value - bonus[t.from];
      if (gain <= pos->futilityGap && !isEnPassant(pos, t.mover, t.q) &&
          (n.depth == 0 || findThreat(t.q, t.mover, pos->allBits, THREAT_KING_ONLY) == NO_SQUARE)) {
        pos->movesSearched++;
        continue;
      }
    }
    // Step 6.3: duplicates of the prefilled moves
    if (tried.holds(move)) continue;
    if (prefilled) tried.add(move);
    // Step 7: the threat handed down
    if (hasThreat(pos) && threatOutlivesMove(pos, t.from, t.q)) {
      if (inCheck && !isKing(b->at(t.q))) continue;
      t.candidate = pos->threatMove;
    }
    // Step 8: search it, once more without the reduction when it beats alpha
    int x = searchOnce(n, t, &child, line, inCheck);
    int s = -x;
    if (s > n.alpha && (child.nodeFlags & NF_REDUCED)) {
      t.reSearch = true;
      x = searchOnce(n, t, &child, line, inCheck);
      s = -x;
    }
    // Step 9: a better move
    if (s > n.alpha) {
      bool recapture = move == pos->inheritedThreat || t.q == n.m;
      if (move != killers[0] && !(recapture && pos->parent)) {
        killers[1] = killers[0];
        killers[0] = move;
      }
      pv[0] = move;
      pv[1] = NO_MOVE;
      if (s >= n.beta) return s;
      n.alpha = s;
      copyLine(pv + 1, line, MAX_PV - 1);
      if (pos->futilityGap != NO_GAP) pos->futilityGap = futilityMargin + s - pos->evaluation;
    }
    // Step 10: a legal move counts
    if (x < INFINITE_SCORE) pos->movesSearched++;
  }
  // Step 11: no move left
  if (capturesOnly) return n.alpha;
  if (n.alpha != -INFINITE_SCORE && pos->movesSearched != 0) return n.alpha;
  const Piece* king = b->king(pos->side);
  return isSquareAttacked(pos, king->square, 0) ? pos->matedScore : 0;
}
