// The move step: one move of a node, made into a scratch child, given its
// depth (extensions and reductions), its threat and its window, searched by
// the search that fits, searched again when a reduced, narrowed or abandoned
// result asks for it, and folded into the node: alpha, line, killers, threat
// answers, history and bound. At the root it also reports new best lines.
#include <algorithm>
#include <cassert>

#include "engine.h"
#include "hash.h"
#include "history.h"
#include "prepare.h"
#include "prepareslots.h"
#include "boardkept.h"
#include "rootreport.h"
#include "search.h"
#include "searchtools.h"
#include "vrnmain.h"
#include "weights.h"

Relaxed<int> searchingBestRootMove;

namespace {

constexpr int ILLEGAL = INFINITE_SCORE;        // the child can take the own king
constexpr int PRUNED = INFINITE_SCORE - 1;     // a losing move cut at a reduced node
constexpr int NO_GAP = -9999;
constexpr int TABLEBASE_DEPTH = 8;
constexpr int ROOT_REPORT_DEPTH = 10;
constexpr int DROP_TO_DOUBT = 18;
constexpr int DROP_TO_RESCUE = 49;
constexpr int CODE_WHITE_BISHOP = 9;

// What one call of the move step keeps across its passes.
struct MoveStep {
  Position* position;
  int depth;
  int* beta;
  int* alpha;
  Move* killers;
  Move* pv;
  Move move;
  Position* child;
  Move* exclusions;
  Board* board;
  int from = NO_SQUARE;
  int to = NO_SQUARE;
  // The piece that moved, as it stands on to: a promoted pawn is its new
  // piece from the move on, for every rule of the step.
  Piece* mover = nullptr;
  int moverCode = 0;
  int moverType = 0;
  bool capture = false;
  bool lastMoverWasKing = false;  // the piece the last move put on its square, read before this move
  int firstMove = 0;
  PrepareSlot* slot = nullptr;
  int childDepth = 0;
  Move line[MAX_PV] = {NO_MOVE};
};

enum class Outcome { score, reSearch, exit };

bool isRoot(const Position* p) { return p->parent == nullptr; }
bool isHashMove(const MoveStep& s) { return s.move == s.position->hashMove; }
bool childCapturesOnly(const MoveStep& s) { return s.child->nodeFlags & NF_CAPTURES_ONLY; }
bool nodeCapturesOnly(const MoveStep& s) { return s.position->nodeFlags & NF_CAPTURES_ONLY; }
int ownKingSquare(const MoveStep& s) { return s.board->king(s.position->side)->square; }
bool ownKingAttacked(const MoveStep& s) { return isSquareAttacked(s.position, ownKingSquare(s), s.child->allBits); }

// Step 2: excluded moves, and the root's report of the move it starts.
bool excludedOrIllegalAtRoot(MoveStep& s) {
  if (!s.exclusions) return false;
  if (isExcluded(s.exclusions, s.move)) return true;
  Position* pos = s.position;
  if (isRoot(pos) && s.depth == rootDepth && currentMoveHook && s.depth >= ROOT_REPORT_DEPTH) {
    // A taken king leaves the child's occupancy unfinished: step 3 scores it.
    if (!isTerminal(s.child) && ownKingAttacked(s)) return true;
    if (!hasFrom(*s.exclusions)) {
      CurrentMoveHook report = currentMoveHook;
      if (report) report(s.depth, s.child, s.firstMove);
    }
    searchingBestRootMove = isHashMove(s) ? 1 : 0;
  }
  return false;
}

// The square a pawn of the child's side to move takes en passant on, or 0.
int enPassantForProbe(const Position* child) {
  if (!(child->nodeFlags & NF_EP_POSSIBLE)) return 0;
  const Board* b = child->pg;
  const int e = child->epSquare;
  const int code = child->side == WHITE ? 7 : 5;
  for (int from : {e - 15 * child->side, e - 17 * child->side})
    if (b->at(from)->kindCopy.code == code) return e;
  return 0;
}

// Step 4: the host's tablebases. Scores count from the child's own mated score.
bool probeTablebases(const MoveStep& s, int* l) {
  ProbeHook probe = probeHook;
  if (!probe || s.board->pieceCount > tablebasePieceLimit) return false;
  int answer = 0;
  lockTablebase();
  int found = probe(s.board, s.child->side, enPassantForProbe(s.child), &answer);
  unlockTablebase();
  if (found != 1) return false;
  const int mated = s.position->matedScore + 1;
  *l = answer == 0 ? 0 : answer > 0 ? 1 - mated - 2 * answer : mated - 2 * answer - 2;
  return true;
}

// Step 5: the opponent's threat handed to the child.
void handThreatDown(MoveStep& s) {
  Position* pos = s.position;
  Board* b = s.board;
  Move& childThreat = pos->childThreat;
  if (hasTo(childThreat) && (pos->threatClass & 3) && !isMoveSafe(s.child, childThreat))
    childThreat = withoutTo(childThreat);
  if (hasThreat(pos) && !hasTo(childThreat)) {
    const int tf = moveFrom(pos->threatMove), tt = moveToSquare(pos->threatMove);
    Piece* attacker = b->at(tf);
    if (attacker->colour == pos->opponent) {
      int limit = s.childDepth > 1 ? THREAT_ANY_PIECE : THREAT_HIGHER_CLASS;
      int target = findThreat(tf, attacker, s.child->allBits, limit);
      childThreat = Move((childThreat & 0xFF) | (target << 8));
      if (target != NO_SQUARE) {
        if (target == tt && tt != s.to)
          childThreat = withoutTo(childThreat);
        else
          childThreat = makeMoveCode(tf, target);
      }
    }
  }
  s.child->inheritedThreat = childThreat;
}

// Step 6: a move whose square the opponent wins by exchange is searched
// shallower and on captures only; true when that settles its score at once.
bool losingMoveScored(MoveStep& s, int* l) {
  Position* pos = s.position;
  Position* child = s.child;
  const int t = std::max(child->evaluation, 30 - pos->evaluation);
  Move r = NO_MOVE;
  exchangeSearch(child, t + 1, t, &r);
  if (!hasFrom(r)) return false;
  if (s.moverType == TYPE_KING) {
    *l = ILLEGAL;
    return true;
  }
  if ((pos->nodeFlags & NF_REDUCED) && s.move != pos->inheritedThreat) {
    *l = PRUNED;
    return true;
  }
  child->nodeFlags |= NF_REDUCED | NF_CAPTURES_ONLY;
  if (hasThreat(pos) && !hasInheritedThreat(child) && s.mover == pos->threatenedPiece) {
    child->inheritedThreat = r;
  } else {
    if (hasInheritedThreat(child) && !(pos->nodeFlags & NF_MATE_THREAT) && hasThreat(pos) &&
        pos->threatenedPiece->value < s.mover->value) {
      child->nodeFlags |= NF_THREAT_PUSHED;
      pushMove(child, child->inheritedThreat);
    }
    pushMove(child, r);
  }
  s.childDepth = s.depth - 2;
  return false;
}

// Step 7: whether the child deserves tables of its own.
bool wantsReprepare(const MoveStep& s) {
  const Position* pos = s.position;
  const Board* b = s.board;
  if (childCapturesOnly(s) || s.childDepth < 3) return false;
  const bool reduced = pos->nodeFlags & NF_REDUCED;
  if (s.childDepth == 3) return !reduced && s.capture && isQueen(s.child->capturedPiece);
  if (reduced) return s.childDepth >= 9;
  if (s.moverType == TYPE_PAWN || s.capture || s.childDepth >= 9 || (s.child->nodeFlags & NF_SPECIAL_MOVE)) return true;
  if ((s.from == 0x07 && (pos->positionFlags & PF_WHITE_SHORT)) || (s.from == 0x77 && (pos->positionFlags & PF_BLACK_SHORT)))
    return true;
  if (s.moverType != TYPE_KING) return false;
  if (b->kingRegionMap && b->kingRegionMap[s.from] != b->kingRegionMap[s.to]) return true;
  return pos->inCheck;
}

// Step 8: the child's threat, by a threat search or from the moved piece.
void findChildThreat(MoveStep& s) {
  Position* pos = s.position;
  Position* child = s.child;
  Board* b = s.board;
  const bool bothFull = !nodeCapturesOnly(s) && !childCapturesOnly(s);
  if (s.childDepth > 1 && bothFull && (!hasInheritedThreat(child) || s.capture || s.firstMove)) {
    bool deep = s.childDepth >= 6 && (!hasInheritedThreat(child) || queenOnBoard(b) || s.firstMove);
    searchThreat(child, pos->bestScore, deep ? 1 : 0);
    return;
  }
  child->threatClass = 0;
  int limit = s.childDepth > 2 && !childCapturesOnly(s) ? THREAT_ANY_PIECE : THREAT_HIGHER_CLASS;
  int target = findThreat(s.to, s.mover, child->allBits, limit);
  if (target == NO_SQUARE) {
    if (s.childDepth > 1 && bothFull) child->nodeFlags |= NF_REDUCED;
    return;
  }
  Piece* victim = b->at(target);
  child->threatMove = makeMoveCode(s.to, target);
  child->threatenedPiece = victim;
  child->nodeFlags |= NF_THREAT_FOUND;
  const int16_t* bonus = s.mover->kindCopy.squareBonus;
  if (!s.firstMove && pos->movesSearched > 0 &&
      child->evaluation + pos->bestScore >= victim->value + bonus[target] - bonus[s.to]) {
    child->threatClass = 4;  // the threat cannot lift the score
    child->nodeFlags |= NF_REDUCED;
  } else {
    child->threatClass = s.moverType >= victim->kindCopy.type ? 1 : 0;
  }
}

// Step 9: the first extension rule that holds.
bool deservesExtension(const MoveStep& s) {
  const Position* pos = s.position;
  const Position* child = s.child;
  const Board* b = s.board;
  const bool singular = (pos->nodeFlags & NF_SINGULAR) && isHashMove(s);
  if (childCapturesOnly(s)) return singular;
  if (child->nodeFlags & NF_MATE_THREAT) return true;
  if (threatTakesKing(child)) return true;
  if (s.capture && isQueen(child->capturedPiece) && !queenOnBoard(b)) return true;
  if (s.capture && isHashMove(s) && s.move != pos->inheritedThreat && !nodeCapturesOnly(s) && s.childDepth >= 3) {
    bool cameByCapture = isRealPiece(pos->capturedPiece, b);
    bool cameBySpecial = (pos->nodeFlags & NF_SPECIAL_MOVE) && !s.lastMoverWasKing;
    if (cameByCapture || cameBySpecial) return true;
  }
  return singular;
}

void reduceLate(MoveStep& s) {
  if (!s.firstMove && !isHashMove(s) && s.childDepth > 0 && s.position->movesSearched > 3) {
    s.child->nodeFlags |= NF_REDUCED;
    s.childDepth -= 1;
  }
}

// Step 13: reductions, the capture rule and the quiet-move rules.
void reduce(MoveStep& s) {
  Position* pos = s.position;
  Position* child = s.child;
  const Board* b = s.board;
  if (s.capture) return reduceLate(s);
  if (hasThreat(child) && child->threatClass <= 2) return reduceLate(s);
  bool thin = !queenOnBoard(b) || b->nonPawnMaterial < fullMaterial;
  if (thin && s.moverType == TYPE_PAWN && (pos->sideInfo->sqFlags[s.to] & 8)) return reduceLate(s);
  if (isRoot(pos) && !isHashMove(s) && s.firstMove) return;
  if (hasThreat(pos)) {
    if (!hasInheritedThreat(child)) return reduceLate(s);
    if (s.firstMove) return;
  }
  if ((pos->nodeFlags & NF_SINGULAR) && isHashMove(s)) return reduceLate(s);
  if (isRoot(pos) && !isHashMove(s) && !s.firstMove) child->nodeFlags |= NF_REDUCED;
  s.childDepth -= 1;
  if (s.firstMove) return;
  if (hasInheritedThreat(child)) child->nodeFlags |= NF_REDUCED | NF_CAPTURES_ONLY;
  if (!isHashMove(s) && s.childDepth > 0 && pos->movesSearched > 2) {
    child->nodeFlags |= NF_REDUCED;
    s.childDepth -= 1;
  }
}

// Steps 14 to 16: draw marks, the window and the child's search; searched
// tells whether a shallow or node search ran. False when the window has
// closed: at a split node another helper's cut-off ends this move's search.
bool searchChild(MoveStep& s, int* l, bool* searched) {
  Position* pos = s.position;
  Position* child = s.child;
  Board* b = s.board;
  *searched = false;
  // Step 14: a single pawn against a bare king, or a bishop
  bool fewPieces = b->nonPawnMaterial == 0 || b->nonPawnMaterial == b->kinds[CODE_WHITE_BISHOP].valueA;
  if (fewPieces && (b->kinds[7].count == 1 || b->kinds[5].count == 1) && s.childDepth < 30) checkPawnDraw(child);
  // Step 15: the window, and the drawish child
  const auto [alpha, beta] = readWindow(pos, s.alpha, s.beta);
  if (alpha >= beta) return false;
  const int childBeta = -alpha;
  int childAlpha = -beta;
  const bool backAndForth = child->backAndForth > 0;
  if (beta > 0 && (backAndForth || (child->positionFlags & pos->sideInfo->cannotWinBit))) {
    if (alpha >= 0) {
      *l = 0;
      return true;
    }
    childAlpha = 0;
    if (backAndForth) {
      if (s.firstMove)
        s.childDepth += 1;
      else
        child->nodeFlags |= NF_REDUCED;
    }
  }
  if (child->nodeFlags & NF_REDUCED) childAlpha = childBeta - 1;
  // Step 16: quiescence, or a search with a table entry
  if (s.childDepth <= 0 && !(hasThreat(child) && child->threatClass <= 2)) {
    *l = quiesce(child, childBeta, childAlpha, pos->killers, s.line);
    return true;
  }
  if (child->nodeFlags & NF_PAWN_ENDING) {
    if (b->nonPawnMaterial == 0)
      s.childDepth += isQueen(child->capturedPiece) ? 2 : 1;
    else
      s.childDepth -= 2;
  }
  updateMoveKey(child);
  *searched = true;
  if (s.childDepth < 2)
    *l = searchShallow(child, s.childDepth, childBeta, childAlpha, pos->killers, s.line);
  else
    *l = searchNode(child, s.childDepth, childBeta, childAlpha, pos->killers, s.line, nullptr);
  return true;
}

// Step 17: a stop, or a better alpha found by another helper of the split.
Outcome checkAbort(MoveStep& s) {
  Position* pos = s.position;
  if (!((stopSearch && s.depth > 3) || leftBehind(s.board))) return Outcome::score;
  const auto [alpha, beta] = readWindow(pos, s.alpha, s.beta);
  if ((pos->nodeFlags & NF_HELPER_ROOT) && !stopSearch && alpha < beta) {
    if (pos->futilityGap != NO_GAP) pos->futilityGap = futilityMargin + alpha - pos->evaluation;
    pos->bestScore = std::max(pos->bestScore, alpha);
    writeGeneration(s.board, searchGeneration);
    return Outcome::reSearch;
  }
  return Outcome::exit;
}

// Step 18.3: alpha rises. At a split point, by a helper or by the master's
// own move, by compare-and-swap and with a new generation, so that the
// split's helpers, whose parent Board is the master's, search again with the
// new window. A helper root writes it into its own Board and its master's; the
// master into its own only: its parent Board is an upper split's master, whose
// other helpers this window does not concern.
bool raiseAlpha(MoveStep& s, int seen, int score) {
  const bool helperRoot = s.position->nodeFlags & NF_HELPER_ROOT;
  if (!helperRoot && s.board->splitPoint != s.position) {
    storeShared(s.alpha, score);
    return true;
  }
  if (!exchangeShared(s.alpha, seen, score)) return false;
  const int generation = searchGeneration.fetchAdd(1) + 1;
  writeGeneration(s.board, generation);
  if (helperRoot) writeGeneration(s.board->parentBoard, generation);
  return true;
}

// Step 18.4 and 18.5: killers and threat answers.
void rememberGoodMove(MoveStep& s) {
  Position* pos = s.position;
  Move* killers = s.killers;
  bool excluded = !isRoot(pos) && (s.move == pos->inheritedThreat || s.to == moveToSquare(pos->lastMove));
  if (s.move != loadMove(&killers[0]) && !excluded) {
    storeMove(&killers[1], loadMove(&killers[0]));
    storeMove(&killers[0], s.move);
  }
  if (hasThreat(pos) && !hasInheritedThreat(s.child) && s.to != moveFrom(pos->threatMove)) {
    Move* answers = pos->sideInfo->threatAnswer;
    const int t = moveToSquare(pos->threatMove);
    answers[t] = answers[t + 8];
    answers[t + 8] = s.move;
  }
}

void copyChildLine(MoveStep& s) {
  for (int i = 0; i < MAX_PV - 1; i++) {
    storeMove(&s.pv[i + 1], s.line[i]);
    if (!hasFrom(s.line[i])) return;
  }
}

// What the root's report of a new best line takes from the fold: read under
// the split lock, used once the lock is given back.
struct RootReport {
  bool due = false;
  uint64_t number;
  int alpha;
  int beta;
  bool rescue;
  Move killers[2];  // the rescue's: the move that just fell and the one before
  Move line[MAX_PV];
};

// Step 19, under the split lock: the line and window to report, and whether
// the best move's fall withdraws the permission to stop or asks for a rescue.
void takeRootReport(MoveStep& s, RootReport* r) {
  r->due = true;
  r->number = numberRootLine();
  r->alpha = loadShared(s.alpha);
  r->beta = loadShared(s.beta);
  r->rescue = false;
  if (isHashMove(s)) {
    if (r->alpha <= lastRootScore - DROP_TO_DOUBT) {
      mayStop = 0;
      r->rescue = s.depth > 4 && r->alpha <= lastRootScore - DROP_TO_RESCUE;
    }
  } else if (r->alpha < lastRootScore) {
    mayStop = 0;
  }
  r->killers[0] = loadMove(&s.killers[0]);
  r->killers[1] = loadMove(&s.killers[1]);
  if (pvHook) copyChildLine(s);
  for (int i = 0; i < MAX_PV; i++) r->line[i] = loadMove(&s.pv[i]);
}

// Step 19, once the split lock is given back: neither the rescue search nor
// the host's report (a slow host) may hold up the split's other threads. Both
// run with the move taken back.
void sendRootReport(MoveStep& s, RootReport& r) {
  Position* pos = s.position;
  // The root's own tables come back before the move is taken back, and the
  // child gets its own again once the move is made anew.
  const bool reprepared = s.slot != nullptr;
  [[maybe_unused]] const int childEvaluation = s.child->evaluation;
  if (reprepared) restorePrepared(s.board, s.slot);
  s.slot = nullptr;
  unmakeMove(s.child);
  if (r.rescue) failLowRescue(pos, s.depth, r.beta, r.alpha, r.killers);
  reportRootLine(r.number, s.depth, r.alpha, r.line, r.alpha >= r.beta ? 1 : 0);
  makeMove(pos, s.move, s.child);
  if (reprepared) s.slot = reprepareChild(s.child);
  assert(!s.slot || s.child->evaluation == childEvaluation);
}

// Quiet cut-off at a node that generated its quiet moves at once: the move
// is rewarded, the quiet moves of its batch tried before it are penalised.
void updateHistory(const MoveStep& s) {
  const Position* pos = s.position;
  const Board* b = s.board;
  rewardHistory(&historyTable, s.moverCode, s.to, s.depth);
  for (const Move* m = pos->cur + 1; m < pos->listEnd; m++)
    penalizeHistory(&historyTable, b->at(moveFrom(*m))->kindCopy.code, moveToSquare(*m), s.depth);
}

// Steps 3 to 17: one pass over the move, up to the child's score.
Outcome searchPass(MoveStep& s, int* l) {
  Position* pos = s.position;
  Position* child = s.child;
  // Step 3: a king taken, or the back-and-forth draw
  s.line[0] = NO_MOVE;
  if (isTerminal(child)) {
    *l = child->evaluation;
    return Outcome::score;
  }
  // Step 4: illegal moves and tablebases, once deep enough
  if (s.childDepth >= TABLEBASE_DEPTH) {
    if (ownKingAttacked(s)) {
      *l = ILLEGAL;
      return Outcome::score;
    }
    if (probeTablebases(s, l)) return Outcome::score;
    if (loadShared(s.alpha) == -INFINITE_SCORE) s.firstMove = 1;
  }
  // Step 5
  handThreatDown(s);
  // Step 6
  if (s.childDepth > 1 && !nodeCapturesOnly(s) && !isHashMove(s) && !s.firstMove &&
      losingMoveScored(s, l))
    return Outcome::score;
  // Step 7: re-preparation, once per call
  if (!s.slot && wantsReprepare(s)) s.slot = reprepareChild(child);
  // Step 8
  findChildThreat(s);
  // Step 9: extensions
  if (!(pos->nodeFlags & NF_EXTENDED) && deservesExtension(s)) {
    child->nodeFlags |= NF_EXTENDED;
    s.childDepth += 1;
  }
  // Step 10: no futility gap below a class-0 threat that the move did not meet
  if (!childCapturesOnly(s) && hasInheritedThreat(child) && s.to != moveToSquare(pos->inheritedThreat) &&
      hasThreat(child) && child->threatClass == 0)
    child->nodeFlags |= NF_NO_FUTILITY;
  // Step 11: evasions
  if (pos->inCheck && s.to != moveFrom(pos->threatMove) && !(pos->nodeFlags & NF_EXTENDED)) {
    if (s.firstMove || isHashMove(s)) {
      child->nodeFlags |= NF_EXTENDED;
      s.childDepth = s.depth;
    } else {
      child->nodeFlags |= NF_REDUCED;
    }
  }
  // Step 12: at the root, recaptures and captures of the threatening piece
  if (isRoot(pos) && !childCapturesOnly(s) &&
      (s.to == moveToSquare(pos->lastMove) || (hasThreat(pos) && s.to == moveFrom(pos->threatMove)))) {
    child->nodeFlags |= NF_EXTENDED;
    s.childDepth = s.depth;
  }
  // Step 13
  reduce(s);
  // Steps 14 to 16
  bool searched;
  if (!searchChild(s, l, &searched)) return Outcome::exit;
  // Step 17
  return searched ? checkAbort(s) : Outcome::score;
}

// Steps 18 to 20: the result. Returns true when the move is searched again.
bool foldResult(MoveStep& s, int l, bool* historyDue, RootReport* report) {
  Position* pos = s.position;
  Position* child = s.child;
  const int score = -l;
  // Step 18: fail low, or a better move
  for (;;) {
    const int seen = loadShared(s.alpha);
    if (seen >= score) {
      if (l < INFINITE_SCORE) pos->movesSearched += 1;
      return false;
    }
    if (child->nodeFlags & NF_REDUCED) return true;
    if (raiseAlpha(s, seen, score)) break;
  }
  rememberGoodMove(s);
  storeMove(&s.pv[0], s.move);
  storeMove(&s.pv[1], NO_MOVE);
  // Step 19
  if (s.depth == rootDepth && isRoot(pos) && s.exclusions && !hasFrom(*s.exclusions)) takeRootReport(s, report);
  // Step 20: the bound
  const int alpha = loadShared(s.alpha), beta = loadShared(s.beta);
  if (alpha < beta) {
    pos->bound = BOUND_EXACT;
    copyChildLine(s);
    if (pos->futilityGap != NO_GAP) pos->futilityGap = futilityMargin + alpha - pos->evaluation;
    pos->bestScore = std::max(pos->bestScore, alpha);
    if (l < INFINITE_SCORE) pos->movesSearched += 1;
    return false;
  }
  if (s.depth >= 3 && beta < pos->firstBeta && alpha < pos->firstBeta) {
    storeShared(s.beta, pos->firstBeta);
    if (!isRoot(pos) && searchingBestRootMove) mayStop = 0;
    return true;
  }
  *historyDue = !s.capture && (pos->nodeFlags & NF_ALL_QUIETS);
  pos->movesSearched += 1;
  pos->bound = BOUND_LOWER;
  return false;
}

// At a split node the helpers and the master fold their results into the
// one alpha, line and killer pair: one at a time, so that a line always
// belongs to its score and move. A root line goes to the host after the lock.
bool foldShared(MoveStep& s, int l, bool* historyDue) {
  RootReport report;
  bool again;
  {
    SplitLock lock(s.position);
    again = foldResult(s, l, historyDue, &report);
  }
  if (report.due) sendRootReport(s, report);
  return again;
}

}  // namespace

void searchMove(Position* position, int depth, int* beta, int* alpha, Move* killers, Move* pv, Move move,
                Position* child, Move* exclusions) {
  BoardKept kept(position);
  assert(depth >= 1);
  Board* b = position->pg;
  MoveStep s{position, depth, beta, alpha, killers, pv, move, child, exclusions, b};
  s.from = moveFrom(move);
  s.to = moveToSquare(move);
  s.lastMoverWasKing = isKing(b->at(moveToSquare(position->lastMove)));
  // Step 1: make the move; every pass starts from the flags make gave
  child->inheritedThreat = NO_MOVE;
  makeMove(position, move, child);
  // The child's threat search below already scores mates from here.
  child->matedScore = position->matedScore + 1;
  s.mover = b->at(s.to);
  // Read while the move stands: taking it back turns a promoted piece into
  // its pawn again.
  s.moverCode = s.mover->kindCopy.code;
  s.moverType = s.mover->kindCopy.type;
  s.capture = isRealPiece(child->capturedPiece, b);
  const int madeFlags = child->nodeFlags;
  bool historyDue = false;
  for (;;) {
    resetMoveStack(child);
    child->nodeFlags = madeFlags;
    s.childDepth = depth - 1;
    int l = ILLEGAL;
    // Step 2
    Outcome outcome = excludedOrIllegalAtRoot(s) ? Outcome::score : searchPass(s, &l);
    if (outcome == Outcome::exit) break;
    if (outcome == Outcome::reSearch || foldShared(s, l, &historyDue)) {
      s.firstMove = 1;
      continue;
    }
    break;
  }
  // Step 21
  if (s.slot) restorePrepared(b, s.slot);
  unmakeMove(child);
  if (historyDue) updateHistory(s);
}

void failLowRescue(Position* root, int depth, int beta, int alpha, Move* killers) {
  Position scratch;
  copyPosition(&scratch, root);
  resetMoveStack(&scratch);
  // The scratch shares no window with a split: its folds take no split lock.
  scratch.nodeFlags &= ~NF_HELPER_ROOT;
  Move pair[2] = {loadMove(&killers[1]), NO_MOVE};
  Move excluded[2] = {NO_MOVE, loadMove(&killers[0])};
  Move line[MAX_PV];
  line[0] = NO_MOVE;
  searchNode(&scratch, depth - 3, beta, alpha, pair, line, &excluded[1]);
  if (hasFrom(line[0])) pushMove(root, line[0]);
}

int isMoveSafe(Position* position, Move capture) {
  const Board* b = position->pg;
  const int sq = moveToSquare(position->lastMove);
  const int lines = attackKindByDelta[moveToSquare(capture) - sq];
  const Piece* captured = position->capturedPiece;
  bool touches = (b->at(sq)->kindCopy.kindBit & lines) ||
                 (isRealPiece(captured, b) && (captured->kindCopy.kindBit & lines));
  if (!touches) return 1;
  Position scratch;
  scratch.inheritedThreat = NO_MOVE;
  makeMove(position, capture, &scratch);
  const int t = std::max(scratch.evaluation, -7 - position->evaluation);
  const int r = exchangeSearch(&scratch, t + 1, t, nullptr);
  unmakeMove(&scratch);
  return r > t ? 0 : 1;
}
