#include "perft.h"

#include <cassert>
#include <random>

#include "bitboard.h"
#include "game.h"
#include "keys.h"
#include "moves.h"

void initMoveTestTables() {
  drawZobristKeys();
  initAttackTables();
  initBoard(&mainBoard);
}

int setUpGame(const char* fen) {
  if (parseFen(fen) != 0) return -1;
  return setupPosition(&gamePosition, &gameRecord);
}

bool leavesKingAttacked(const Position* parent, const Position* child) {
  const Piece* king = parent->pg->king(parent->side);
  return isSquareAttacked(parent, king->square, child->allBits) != 0;
}

namespace {

uint64_t perftNode(Position* pos, int depth, int modeFlag) {
  uint64_t leaves = 0;
  Position child{};
  initPosition(&child, pos->pg);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, &child);
    // Six back-and-forth moves need eight plies; the walks here are shallower.
    assert(!isTerminal(&child));
    if (!leavesKingAttacked(pos, &child)) {
      if (depth == 1) {
        leaves++;
      } else {
        updateCastlingRights(&child);
        child.nodeFlags |= modeFlag;
        leaves += perftNode(&child, depth - 1, modeFlag);
      }
    }
    unmakeMove(&child);
  }
  return leaves;
}

}  // namespace

uint64_t perft(const Position* pos, int depth, QuietMode mode) {
  if (depth == 0) return 1;
  Position root;
  copyPosition(&root, pos);
  int modeFlag = mode == QuietMode::allAtOnce ? NF_ALL_QUIETS : 0;
  root.nodeFlags = (pos->nodeFlags & NF_EP_POSSIBLE) | modeFlag;
  resetMoveStack(&root);
  return perftNode(&root, depth, modeFlag);
}

void seedEvaluation(Board* b, uint32_t seed) {
  std::mt19937 random(seed);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  PreparedEval& e = b->prepared;
  for (auto& colour : e.pieceSquareTables)
    for (auto& table : colour)
      for (int16_t& v : table) v = static_cast<int16_t>(draw(-60, 60));
  for (int row : {0, 2})
    for (int f = 0; f < 8; f++) {
      e.isolatedPawnByFile[row][f] = static_cast<int16_t>(draw(-30, 0));
      e.doubledIsolatedByFile[row][f] = static_cast<int16_t>(draw(-40, 0));
    }
  e.openFileRookBonus = draw(1, 9);
  for (SideInfo* s : {&b->white, &b->black})
    for (int16_t& v : s->sqBonus) v = static_cast<int16_t>(draw(-20, 20));
  b->plyTerm = draw(-15, 15);
  for (PieceKind& k : b->kinds) k.currentValue = k.valueA;
  for (SideInfo* s : {&b->white, &b->black})
    for (Piece* p = s->listHead.next; !isNone(p, b); p = p->next) {
      if (p->kindCopy.type == TYPE_ROOK)
        refreshRookValue(p);
      else
        p->value = p->kindCopy.squareBonus[p->square] + p->kind->currentValue;
    }
}
