/*
 * Drives the in-process engine core for tests. It sets a FEN up as the game position, prepares the
 * root as a think does, and deepens through searchNode one depth at a time. Reported lines are
 * captured by swapping the global pvHook for a collector that appends to the RootSearch named by a
 * file-level pointer. Hook and pointer are put back after the search. Other helpers play text
 * moves, build a node one ply below a root, and run a single move through searchMove with the node
 * readied as the node search readies it.
 */
#include "rootsearch.h"

#include <mutex>

#include "board.h"
#include "engine.h"
#include "game.h"
#include "hash.h"
#include "history.h"
#include "moves.h"
#include "prepare.h"
#include "search.h"
#include "searchtools.h"

namespace {

// Set only while searchGameRootTo runs.
RootSearch* collecting = nullptr;

// Stops at MAX_PV moves or at the first move without a from square, e.g. three moves then NO_MOVE
// give a line of three.
void collectLine(int depth, int score, const Move* pv, int) {
  RootLine line{depth, score, {}};
  for (int i = 0; i < MAX_PV && moveFrom(pv[i]) != NO_SQUARE; i++) line.pv.push_back(pv[i]);
  collecting->lines.push_back(line);
}

// Adds to prepareSearchRoot the table's search start with game marks, the root's threat search and
// a root score of -9999 before any iteration.
void prepareRoot(Position* root) {
  prepareSearchRoot(root);
  startHashSearch(&hashTable, true);
  searchThreat(root, -9999, 0);
  lastRootScore = -9999;
}

}  // namespace

void prepareSearchRoot(Position* root) {
  Board* b = root->pg;
  b->nodes = 0;
  futilityMargin = 10;
  randomOffset = 0;
  searchGeneration = 1;
  b->generation = 1;
  b->parentBoard = b;
  b->splitPoint = &noSplitPosition;
  setupSearchRoot(root);
  for (SideInfo* s : {&b->white, &b->black})
    for (Move& m : s->threatAnswer) m = NO_MOVE;
  clearHistory(&historyTable);
  prepareEvaluation(root, 1);
  root->threatClass = 0;
  root->futilityGap = -9999;
}

Position* setUpSearchRoot(const char* fen) {
  initSearchTestEngine();
  if (parseFen(fen) != 0 || setupPosition(&gamePosition, &gameRecord) != 0) return nullptr;
  rootSide = gamePosition.side;
  prepareSearchRoot(&gamePosition);
  return &gamePosition;
}

void initSearchTestEngine(int hashMb) {
  static std::once_flag once;
  // Only the first call's hashMb counts; initEngine takes bytes, so 16 becomes 16 << 20. Every
  // call still clears the table.
  std::call_once(once, [hashMb] { initEngine(uint32_t(hashMb) << 20); });
  clearHash();
}

RootSearch searchGameRootTo(int depth) {
  RootSearch result;
  Position* root = &gamePosition;
  rootSide = root->side;
  prepareRoot(root);
  collecting = &result;
  PvHook saved = pvHook;
  pvHook = collectLine;
  // The killers persist from depth to depth, while each depth gets a fresh stack and line.
  // lastRootScore carries each score into the next depth.
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move exclusions[1] = {NO_MOVE};
  for (int d = 1; d <= depth; d++) {
    rootDepth = d;
    resetMoveStack(root);
    Move pv[MAX_PV] = {NO_MOVE};
    result.score = searchNode(root, d, 9999, -9999, killers, pv, exclusions);
    result.pv.clear();
    for (int i = 0; i < MAX_PV && moveFrom(pv[i]) != NO_SQUARE; i++) result.pv.push_back(pv[i]);
    result.movesSearched = root->movesSearched;
    lastRootScore = result.score;
  }
  pvHook = saved;
  collecting = nullptr;
  // The game marks placed by prepareRoot are taken back out of the table.
  unmarkGameHistory(&hashTable);
  result.nodes = mainBoard.nodes;
  return result;
}

namespace {

bool setUpFen(const char* fen) {
  initSearchTestEngine();
  return parseFen(fen) == 0 && setupPosition(&gamePosition, &gameRecord) == 0;
}

}  // namespace

RootSearch searchRootTo(const char* fen, int depth) {
  if (!setUpFen(fen)) {
    RootSearch refused;
    // A refused FEN gives score -1 with no lines.
    refused.score = -1;
    return refused;
  }
  return searchGameRootTo(depth);
}

bool setUpTestGame(const char* fen, const std::vector<std::string>& moves) {
  if (!setUpFen(fen)) return false;
  for (const std::string& text : moves)
    if (playMove(gameMoveByText(text)) != 0) return false;
  return true;
}

Position* prepareTestRoot(const char* fen) {
  // Prepared as searchGameRootTo prepares, then the game marks are removed at once, so direct node
  // searches see none.
  if (!setUpFen(fen)) return nullptr;
  Position* root = &gamePosition;
  rootSide = root->side;
  prepareRoot(root);
  unmarkGameHistory(&hashTable);
  return root;
}

Move gameMoveByText(const std::string& text) { return moveByText(&gamePosition, text); }

Move moveByText(const Position* pos, const std::string& text) {
  // A copy is probed, so pos keeps its stack; with only the en-passant flag kept, generation
  // starts afresh. Texts are compared with moveText's.
  Position probe;
  copyPosition(&probe, pos);
  probe.nodeFlags &= NF_EP_POSSIBLE;
  resetMoveStack(&probe);
  for (Move m = nextMove(&probe); m != NO_MOVE; m = nextMove(&probe))
    if (moveText(m) == text) return m;
  return NO_MOVE;
}

NodeBelow::NodeBelow(Position* root, const char* move) {
  // inheritedThreat is cleared before the make, and the mated score is one more than the root's.
  node.inheritedThreat = NO_MOVE;
  makeMove(root, moveByText(root, move), &node);
  updateMoveKey(&node);
  node.matedScore = root->matedScore + 1;
  node.killers[0] = node.killers[1] = NO_MOVE;
  resetMoveStack(&node);
}

NodeBelow::~NodeBelow() { unmakeMove(&node); }

std::string moveText(Move m) {
  int from = moveFrom(m), to = moveToSquare(m);
  std::string text = {char('a' + (from & 7)), char('1' + (from >> 4)), char('a' + (to & 7)), char('1' + (to >> 4))};
  // A negative 16-bit code is an under-promotion. Its top nibble counts up from 8 on a move to the
  // eighth rank and down from 15 on one to the first; e.g. nibble 9 to rank 8 gives 1, 'b'.
  if (static_cast<int16_t>(m) < 0) {
    static const char LETTERS[] = "rbn";
    int offset = ((m >> 12) & 0xF);
    int kind = to >= 0x70 ? offset - 8 : 15 - offset;  // rook, bishop, knight
    text += LETTERS[kind];
  }
  return text;
}

MoveStepResult runMoveStep(Position* pos, int depth, Move move, Position* child, int beta, int alpha, Move* exclusions,
                           Move* killers) {
  // The node's threat is handed down only when it has one and the threat survives this move's from
  // and to squares. The check flag comes from whether the threat takes the king.
  const bool handedDown = hasThreat(pos) && threatOutlivesMove(pos, moveFrom(move), moveToSquare(move));
  return runMoveStepWith(pos, depth, move, child, beta, alpha, handedDown ? pos->threatMove : NO_MOVE,
                         threatTakesKing(pos) ? 1 : 0, exclusions, killers);
}

MoveStepResult runMoveStepWith(Position* pos, int depth, Move move, Position* child, int beta, int alpha,
                               Move childThreat, int inCheck, Move* exclusions, Move* killers) {
  // These fields are reset on each call, so repeated steps on one pos start alike.
  pos->childThreat = childThreat;
  pos->inCheck = inCheck;
  pos->futilityGap = -9999;
  pos->bestScore = alpha;
  pos->firstBeta = beta;
  pos->estimate = 9999;
  pos->movesSearched = 0;
  pos->listEnd = pos->cur;
  Move none[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  child->killers[0] = child->killers[1] = NO_MOVE;
  // Nodes are counted from here, so the result holds only this step's. best is the line's first
  // move.
  const uint64_t before = pos->pg->nodes;
  searchMove(pos, depth, &beta, &alpha, killers ? killers : none, pv, move, child, exclusions);
  return {alpha, pos->movesSearched, pos->pg->nodes - before, pv[0]};
}
