/*
 * Prepares the evaluation at a search node. prepareEvaluation clears the Board's PreparedEval and
 * drops castling rights whose rook has left its corner. It takes a hanging piece out of the counts
 * for as long as the middlegame or endgame preparation runs. It then turns the returned score into
 * the side to move's view, applying root bias, tempo, the optional ply term and contempt. At the
 * root it first reloads both weight sets and frees every prepare slot.
 */
#include "prepare.h"

#include <cstring>

#include "bitboard.h"
#include "endgame.h"
#include "engine.h"
#include "middlegame.h"
#include "moves.h"
#include "prepareslots.h"
#include "weights.h"

namespace {

constexpr int MIDDLEGAME_ROOT_BIAS_FULL = 7;
constexpr int MIDDLEGAME_ROOT_BIAS = 3;
constexpr int ENDGAME_ROOT_BIAS = 2;

constexpr int A1 = 0x00, H1 = 0x07, A8 = 0x70, H8 = 0x77;
constexpr int WHITE_QUEEN_CODE = 11, BLACK_QUEEN_CODE = 1;

bool isRookOf(const Board* b, int sq, int colour) {
  const Piece* p = b->at(sq);
  return p->colour == colour && p->kindCopy.type == TYPE_ROOK;
}

// The first piece of a side's list that attacks sq, or null.
Piece* firstAttacker(const Board* b, int colour, int sq, uint64_t occupied) {
  for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next) {
    int kindBit = p->kindCopy.kindBit;
    if (!(attackKindByDelta[sq - p->square] & kindBit)) continue;
    // A slider counts only when occupied has no bit between it and sq. The loop returns the first
    // attacker in list order, which need not be the cheapest.
    if ((kindBit & KIND_SLIDERS) && (squaresBetween(p->square, sq) & occupied)) continue;
    return p;
  }
  return nullptr;
}

// Takes a hanging piece out of the counts for the time of the preparation.
struct HangingPieceOut {
  Board* b;
  Piece* piece;
  int materialTaken = 0;

  // The destructor gives back the count and the same materialTaken, so nonPawnMaterial returns to
  // its earlier value. A pawn takes nothing off nonPawnMaterial.
  HangingPieceOut(Board* board, Piece* p) : b(board), piece(p) {
    if (!piece) return;
    piece->kind->count--;
    if (piece->kindCopy.type != TYPE_PAWN) materialTaken = piece->kind->valueA;
    b->nonPawnMaterial -= materialTaken;
  }
  ~HangingPieceOut() {
    if (!piece) return;
    piece->kind->count++;
    b->nonPawnMaterial += materialTaken;
  }
};

int rootBias(const Board* b, bool middlegame) {
  if (!middlegame) return ENDGAME_ROOT_BIAS;
  bool queens = b->kinds[WHITE_QUEEN_CODE].count + b->kinds[BLACK_QUEEN_CODE].count > 0;
  return queens && b->nonPawnMaterial >= fullMaterial ? MIDDLEGAME_ROOT_BIAS_FULL : MIDDLEGAME_ROOT_BIAS;
}

}  // namespace

int applyPlyTerm(Position* pos, int s) {
  Board* b = pos->pg;
  int t = b->plyTerm;
  // Only a score below 1.5 times the stored term changes the term. Example with plyTerm 30: a
  // score of 60 keeps 30 and returns 30. A score of 30 makes the term 20 and returns 10. A score
  // of -60 makes it -30 and returns -30.
  if (s < 3 * t / 2) t = s > -3 * t / 2 ? 2 * s / 3 : -t;
  b->plyTerm = t;
  s -= t;
  // The term is stored from rootSide's view, so it is negated when the side to move is not the
  // root side.
  if (pos->side != rootSide) b->plyTerm = -b->plyTerm;
  return s;
}

void dropLostCastlingRights(Position* pos) {
  const Board* b = pos->pg;
  int& flags = pos->positionFlags;
  if (flags & (PF_WHITE_SHORT | PF_WHITE_LONG)) {
    if (!isRookOf(b, A1, WHITE)) flags &= ~PF_WHITE_LONG;
    if (!isRookOf(b, H1, WHITE)) flags &= ~PF_WHITE_SHORT;
  }
  if (flags & (PF_BLACK_SHORT | PF_BLACK_LONG)) {
    if (!isRookOf(b, A8, BLACK)) flags &= ~PF_BLACK_LONG;
    if (!isRookOf(b, H8, BLACK)) flags &= ~PF_BLACK_SHORT;
  }
}

Piece* findHangingPiece(const Position* pos) {
  const Board* b = pos->pg;
  // Only a capture or a special move can leave the moved piece hanging.
  if (isNone(pos->capturedPiece, b) && !(pos->nodeFlags & NF_SPECIAL_MOVE)) return nullptr;
  int m = moveToSquare(pos->lastMove);
  Piece* x = b->at(m);
  if (isNone(x, b) || x->colour == 0 || x->kindCopy.type == TYPE_KING) return nullptr;
  // pos->side is the side to move, so its attackers are the captors and the opponent's attackers
  // are the moved piece's defenders. Only the first captor's class is compared.
  Piece* attacker = firstAttacker(b, pos->side, m, pos->allBits);
  if (!attacker) return nullptr;
  if (attacker->kindCopy.pieceClass < x->kindCopy.pieceClass) return x;
  return firstAttacker(b, pos->opponent, m, pos->allBits) ? nullptr : x;
}

void prepareEvaluation(Position* pos, int rootCall) {
  Board* b = pos->pg;
  if (rootCall) {
    // Both sets at every root: a middlegame search prepares endgames inside
    // its tree too, and must not use what an earlier search left, or zeros.
    setMiddlegameWeights(*b);
    setEndgameWeights();
    releaseAllPrepareSlots();
  }
  std::memset(static_cast<void*>(&b->prepared), 0, sizeof(PreparedEval));
  b->prepared.occupied = pos->allBits;
  // Middlegame or endgame is chosen from the material before the hanging piece is taken out.
  bool middlegame = isMiddlegameMaterial(b->nonPawnMaterial);
  dropLostCastlingRights(pos);
  int s;
  {
    // The scope closes before rootBias, so the bias sees the restored counts.
    HangingPieceOut out(b, findHangingPiece(pos));
    s = middlegame ? prepareMiddlegameEval(b, &pos->positionFlags, pos->reversiblePlies, pos->side)
                   : prepareEndgameEval(*b, pos->positionFlags, pos->reversiblePlies, pos->side);
  }
  int bias = rootBias(b, middlegame);
  s += rootSide == WHITE ? -bias : bias;
  // Negating for Black to move puts the score into the side to move's view, which applyPlyTerm and
  // the contempt step expect.
  if (pos->side == BLACK) s = -s;
  futilityMargin = tempo - randomOffset - 10;
  s += tempo / 2;
  if (pos->positionFlags & PF_PLY_TERM) s = applyPlyTerm(pos, s);
  s += pos->side == rootSide ? currentOptions.contempt : -currentOptions.contempt;
  pos->evaluation = s;
}

PrepareSlot* reprepareChild(Position* child) {
  PrepareSlot* slot = savePrepared(child->pg);
  if (slot) prepareEvaluation(child, 0);
  return slot;
}
