// The staged move picker: captures (with en passant and the pawn pushes to
// the seventh and eighth rank) ordered by capture key, then the quiet moves of
// a threatened piece, then the other quiet moves piece by piece or all at once
// ordered by square-bonus gain and history.
#include <bit>
#include <cassert>

#include "bitboard.h"
#include "history.h"
#include "moves.h"

namespace {

constexpr int CODE_BLACK_PAWN = 5;
constexpr int CODE_WHITE_PAWN = 7;

bool isEmpty(const Board* b, int sq) { return isNone(b->at(sq), b); }

bool holdsColour(const Board* b, int sq, int colour) { return b->at(sq)->colour == colour; }

void pushTargets(Position* pos, int from, uint64_t targets) {
  // Pops the lowest set bit each pass and maps its index back to 0x88.
  for (; targets; targets &= targets - 1) pushMove(pos, makeMoveCode(from, sq64To88[std::countr_zero(targets)]));
}

// Attack set of a knight, bishop, rook, queen or king on the 0x88 square.
uint64_t pieceAttacks(const Piece* p, int sq, uint64_t occupancy) {
  int s = sq88To64[sq];
  switch (p->kindCopy.type) {
    case TYPE_KNIGHT: return knightAtts[s];
    case TYPE_BISHOP: return bishopAttacks(s, occupancy);
    case TYPE_ROOK: return rookAttacks(s, occupancy);
    case TYPE_QUEEN: return rookAttacks(s, occupancy) | bishopAttacks(s, occupancy);
    case TYPE_KING: return kingAtts[s];
    default: return 0;
  }
}

void pushUnderPromotions(Position* pos, int from, int to, int colour) {
  Move plain = makeMoveCode(from, to);
  for (int offset : {PROMOTE_ROOK, PROMOTE_BISHOP, PROMOTE_KNIGHT})
    pushMove(pos, Move(colour == WHITE ? plain + offset : plain - offset));
}

void pushEnPassant(Position* pos) {
  const Board* b = pos->pg;
  int e = pos->epSquare;
  int pawnCode = pos->side == WHITE ? CODE_WHITE_PAWN : CODE_BLACK_PAWN;
  for (int from : {e - 15 * pos->side, e - 17 * pos->side})
    if (b->at(from)->kindCopy.code == pawnCode) pushMove(pos, makeMoveCode(from, e));
}

void pushPawnCaptures(Position* pos, int s, int colour) {
  const Board* b = pos->pg;
  int forward = 16 * colour;
  // White pawns from 0x50 and Black pawns below 0x30 push in this stage, so pushes to the last two
  // ranks come with the captures.
  bool pushable = colour == WHITE ? s >= 0x50 : s < 0x30;
  if (pushable && isEmpty(b, s + forward)) pushMove(pos, makeMoveCode(s, s + forward));
  for (int to : {s + 15 * colour, s + 17 * colour})
    if (holdsColour(b, to, -colour)) pushMove(pos, makeMoveCode(s, to));
}

void generatePieceCaptures(Position* pos, const Piece* p) {
  int s = p->square;
  switch (p->kindCopy.code) {
    case CODE_WHITE_PAWN: pushPawnCaptures(pos, s, WHITE); return;
    case CODE_BLACK_PAWN: pushPawnCaptures(pos, s, BLACK); return;
    case EMPTY_CODE: assert(!"empty piece in a side list"); return;
    default: break;
  }
  // En passant is generated once, while the king is handled, and only when the parent flagged a
  // double step.
  if (p->kindCopy.type == TYPE_KING && (pos->nodeFlags & NF_EP_POSSIBLE)) pushEnPassant(pos);
  pushTargets(pos, s, pieceAttacks(p, s, pos->allBits) & pos->enemyBits);
}

bool isRookOf(const Board* b, int sq, int colour) {
  const Piece* p = b->at(sq);
  return p->colour == colour && p->kindCopy.type == TYPE_ROOK;
}

void pushCastling(Position* pos, int s) {
  const Board* b = pos->pg;
  int c = pos->side;
  int shortRight = c == WHITE ? PF_WHITE_SHORT : PF_BLACK_SHORT;
  int longRight = c == WHITE ? PF_WHITE_LONG : PF_BLACK_LONG;
  // Short castling needs two empty squares, the side's rook three squares away, and the start and
  // crossed squares unattacked. The landing square is not tested here.
  if ((pos->positionFlags & shortRight) && isEmpty(b, s + 1) && isEmpty(b, s + 2) && isRookOf(b, s + 3, c) &&
      !isSquareAttacked(pos, s, 0) && !isSquareAttacked(pos, s + 1, 0))
    pushMove(pos, makeMoveCode(s, s + 2));
  // Long castling needs three empty squares and the rook four squares away.
  if ((pos->positionFlags & longRight) && isEmpty(b, s - 1) && isEmpty(b, s - 2) && isEmpty(b, s - 3) &&
      isRookOf(b, s - 4, c) && !isSquareAttacked(pos, s, 0) && !isSquareAttacked(pos, s - 1, 0))
    pushMove(pos, makeMoveCode(s, s - 2));
}

void pushPawnQuiets(Position* pos, int s, int colour) {
  const Board* b = pos->pg;
  int forward = 16 * colour;
  int rank = colour == WHITE ? rankOf(s) : 7 - rankOf(s);  // from the pawn's own side
  if (isEmpty(b, s + forward)) {
    // With 0-based ranks from the pawn's side, 0..4 push one square here and rank 1 may also push
    // two. Rank 5 pushed in the capture stage, and rank 6 only adds under-promotions.
    if (rank <= 4) {
      pushMove(pos, makeMoveCode(s, s + forward));
      if (rank <= 1 && isEmpty(b, s + 2 * forward)) pushMove(pos, makeMoveCode(s, s + 2 * forward));
    } else if (rank >= 6) {
      pushUnderPromotions(pos, s, s + forward, colour);
    }
  }
  // Captures onto the last rank were pushed as queen promotions with the captures; this adds the
  // three under-promotions.
  if (rank >= 6)
    for (int to : {s + 15 * colour, s + 17 * colour})
      if (holdsColour(b, to, -colour)) pushUnderPromotions(pos, s, to, colour);
}

void generateQuietsOf(Position* pos, const Piece* p) {
  int s = p->square;
  switch (p->kindCopy.code) {
    case CODE_WHITE_PAWN: pushPawnQuiets(pos, s, WHITE); return;
    case CODE_BLACK_PAWN: pushPawnQuiets(pos, s, BLACK); return;
    case EMPTY_CODE: return;
    default: break;
  }
  if (p->kindCopy.type == TYPE_KING) pushCastling(pos, s);
  // Only empty destinations are used; captures came from the first stage.
  pushTargets(pos, s, pieceAttacks(p, s, pos->allBits) & ~pos->allBits);
}

// Inserts after the entries of equal key, keeping keys ascending.
int insertByKey(Move* moves, int* keys, int count, Move move, int key) {
  int i = count;
  // The strict comparison keeps equal keys in arrival order, so a new move lands after them.
  for (; i > 0 && keys[i - 1] > key; i--) {
    moves[i] = moves[i - 1];
    keys[i] = keys[i - 1];
  }
  moves[i] = move;
  keys[i] = key;
  return count + 1;
}

void orderQuiets(Position* pos) {
  Move ordered[MOVE_STACK_SIZE], negative[MOVE_STACK_SIZE];
  int keys[MOVE_STACK_SIZE];
  int nOrdered = 0, nNegative = 0;
  while (pos->cur > pos->moveStack) {
    Move m = *--pos->cur;
    int key = quietKey(pos, m);
    if (key < 0)
      negative[nNegative++] = m;
    else
      nOrdered = insertByKey(ordered, keys, nOrdered, m, key);
  }
  // Taken off top first, so the negative list holds the reverse of generation order.
  for (int i = nNegative - 1; i >= 0; i--) pushMove(pos, negative[i]);
  // Ascending keys are pushed last, so nextMove, which pops from the top, returns the highest key
  // first and the negative-key moves after all of them.
  for (int i = 0; i < nOrdered; i++) pushMove(pos, ordered[i]);
}

bool hasThreatenedPiece(const Position* pos) {
  return (pos->nodeFlags & NF_THREAT_FOUND) && pos->threatenedPiece && pos->threatenedPiece->colour != 0;
}

// Stage 0 or 1 with an empty stack: generate and order the captures once,
// then move on to the quiet stage.
void advanceFromCaptures(Position* pos) {
  if (pos->stage == STAGE_CAPTURES_PENDING) {
    generateCaptures(pos);
    orderCaptures(pos);
    pos->stage = STAGE_CAPTURES;
    // Returns while captures wait. Once the stack empties, the stage runs again and goes on to the
    // quiets.
    if (pos->cur > pos->moveStack) return;
  }
  if (pos->nodeFlags & NF_CAPTURES_ONLY) {
    pos->stage = STAGE_DONE;
    return;
  }
  if (hasThreatenedPiece(pos)) {
    pos->pieceCursor = pos->threatenedPiece;
    // The threatened piece's quiets come before those of any other piece; both quiet paths skip it
    // later, so none repeats.
    generatePieceQuiets(pos);
  }
  pos->stage = STAGE_QUIETS;
  pos->pieceCursor = pos->sideInfo->listHead.next;
}

}  // namespace

void orderCaptures(Position* pos) {
  Move moves[MOVE_STACK_SIZE];
  int keys[MOVE_STACK_SIZE];
  int n = 0;
  while (pos->cur > pos->moveStack) {
    Move m = *--pos->cur;
    // Taken off the top and pushed back in ascending key, which leaves the highest key on top.
    n = insertByKey(moves, keys, n, m, captureKey(pos, m));
  }
  for (int i = 0; i < n; i++) pushMove(pos, moves[i]);
}

int captureKey(const Position* pos, Move move) {
  const Board* b = pos->pg;
  int from = moveFrom(move), to = moveToSquare(move);
  const Piece* mover = b->at(from);
  // The victim's value minus the mover's type number, so between equal victims the lower type
  // number ranks higher.
  int key = b->at(to)->value - mover->kindCopy.type;
  if (mover->kindCopy.type == TYPE_PAWN && (to < 0x10 || to >= 0x70))
    key += mover->kindCopy.squareBonus[to] - mover->kindCopy.squareBonus[from];
  if (to == moveTo(pos->inheritedThreat))
    key += 1000;
  else if (to == moveTo(pos->lastMove))
    key += 500;
  return key;
}

int quietKey(const Position* pos, Move move) {
  const Board* b = pos->pg;
  int from = moveFrom(move), to = moveToSquare(move);
  const Piece* mover = b->at(from);
  const int16_t* bonus = mover->kindCopy.squareBonus;
  // For example, a square-bonus gain of 20 and a history of 35 give 10 + 35 = 45.
  return (bonus[to] - bonus[from]) / 2 + historyValue(&historyTable, mover->kindCopy.code, to);
}

void resetMoveStack(Position* pos) {
  pos->stage = STAGE_CAPTURES_PENDING;
  pos->cur = pos->moveStack;
  pos->pieceCursor = &pos->sideInfo->listHead;
}

void generateCaptures(Position* pos) {
  const Board* b = pos->pg;
  // Leaves pieceCursor at the none piece that ends the list.
  for (pos->pieceCursor = pos->sideInfo->listHead.next; !isNone(pos->pieceCursor, b);
       pos->pieceCursor = pos->pieceCursor->next)
    generatePieceCaptures(pos, pos->pieceCursor);
}

void generatePieceQuiets(Position* pos) { generateQuietsOf(pos, pos->pieceCursor); }

void generateQuiets(Position* pos) {
  const Board* b = pos->pg;
  const Piece* skipped = hasThreatenedPiece(pos) ? pos->threatenedPiece : nullptr;
  for (const Piece* p = pos->sideInfo->listHead.next; !isNone(p, b); p = p->next)
    if (p != skipped) generateQuietsOf(pos, p);
  orderQuiets(pos);
}

Move nextMove(Position* pos) {
  for (;;) {
    // Moves left on the stack are returned first; the stage advances only once it is empty.
    if (pos->cur > pos->moveStack) return *--pos->cur;
    switch (pos->stage) {
      case STAGE_CAPTURES_PENDING:
      case STAGE_CAPTURES: advanceFromCaptures(pos); break;
      case STAGE_QUIETS:
        if (pos->nodeFlags & NF_ALL_QUIETS) {
          generateQuiets(pos);
          pos->stage = STAGE_DONE;
          // Every quiet is generated and ordered at once; listEnd records where they end.
          pos->listEnd = pos->cur;
          break;
        }
        if (isNone(pos->pieceCursor, pos->pg)) return NO_MOVE;
        // One piece at a time: push its quiets, step the cursor, and loop so they pop. The
        // threatened piece was done earlier.
        if (!(hasThreatenedPiece(pos) && pos->pieceCursor == pos->threatenedPiece)) generatePieceQuiets(pos);
        pos->pieceCursor = pos->pieceCursor->next;
        break;
      default: return NO_MOVE;
    }
  }
}
