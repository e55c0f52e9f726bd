// Copy-make on the shared Board: makeMove fills a child Position from its
// parent and keeps the evaluation, material and pawn-file counts current;
// unmakeMove restores the Board from what the child recorded.
#include <cassert>

#include "bitboard.h"
#include "engine.h"
#include "keys.h"
#include "moves.h"

namespace {

// The four slots the set-up fills with rooks, White first.
constexpr int ROOK_SLOTS[4] = {29, 30, 2, 3};
constexpr int CODE_BLACK_PAWN = 5;
constexpr int CODE_WHITE_PAWN = 7;
constexpr int CODE_WHITE_ROOK = 10;

// Promoted kind by the high nibble of the to-byte.
constexpr int PROMOTION_CODE[16] = {1, -1, -1, -1, -1, -1, -1, 11, 10, 9, 8, -1, -1, 4, 3, 2};

// Counts are stored at file + 1, so the f - 1 lookup for file 0 lands on an entry.
int& pawnsOn(Board* b, int colour, int file) { return b->side(colour)->pawnsOnFile[file + 1]; }

int pawnCode(int colour) { return colour == WHITE ? CODE_WHITE_PAWN : CODE_BLACK_PAWN; }

// Refreshes the rook slots standing on file; returns the change seen from White.
int refreshFileRooks(Board* b, int file) {
  int change = 0;
  for (int slot : ROOK_SLOTS) {
    Piece* rook = &b->pieces[slot];
    // A captured rook has had 8 added to its square, so its low nibble is 8..15 and never matches
    // a file. Only rooks still on the board are refreshed.
    if ((rook->square & 0x0F) != file) continue;
    int old = rook->value;
    refreshRookValue(rook);
    // Slots above EMPTY_SLOT add their change as is, and the others add it negated.
    change += slot > EMPTY_SLOT ? rook->value - old : old - rook->value;
  }
  return change;
}

int seenBy(int colour, int whiteChange) { return colour == WHITE ? whiteChange : -whiteChange; }

// Cost of the isolated file f - 1 or f + 1 that f's pawns stop or start shielding.
int neighbourIsolation(Board* b, int colour, int neighbour, int beyond) {
  int n = pawnsOn(b, colour, neighbour);
  // The neighbour costs nothing if it has no pawns or if the file beyond it still shields it.
  if (n == 0 || pawnsOn(b, colour, beyond) != 0) return 0;
  const PreparedEval& e = b->prepared;
  // One pawn uses the isolated term and more than one uses the doubled-isolated term. Both tables
  // are indexed by colour + 1 and file.
  return n == 1 ? e.isolatedPawnByFile[colour + 1][neighbour] : e.doubledIsolatedByFile[colour + 1][neighbour];
}

// A pawn of colour leaves file f: the change of colour's evaluation.
int removeFilePawn(Board* b, int colour, int f) {
  int v = 0;
  // Tested before the count drops: a pawn with no pawns on either adjacent file was isolated, and
  // that term leaves with it.
  if (pawnsOn(b, colour, f - 1) == 0 && pawnsOn(b, colour, f + 1) == 0)
    v = b->prepared.isolatedPawnByFile[colour + 1][f];
  // Only emptying the file can isolate the neighbours. If the enemy has no pawns there either, the
  // file opens and its rooks are rescored.
  if (--pawnsOn(b, colour, f) == 0) {
    v -= neighbourIsolation(b, colour, f - 1, f - 2);
    v -= neighbourIsolation(b, colour, f + 1, f + 2);
    if (pawnsOn(b, -colour, f) == 0) v += seenBy(colour, refreshFileRooks(b, f));
  }
  return v;
}

// A pawn of colour enters file f: the change of colour's evaluation.
int addFilePawn(Board* b, int colour, int f) {
  int v = 0;
  if (pawnsOn(b, colour, f - 1) == 0 && pawnsOn(b, colour, f + 1) == 0)
    v = -b->prepared.isolatedPawnByFile[colour + 1][f];
  // The post-increment tests the old count, so only the first pawn on the file shields neighbours
  // or closes an open file.
  if (pawnsOn(b, colour, f)++ == 0) {
    v += neighbourIsolation(b, colour, f - 1, f - 2);
    v += neighbourIsolation(b, colour, f + 1, f + 2);
    if (pawnsOn(b, -colour, f) == 0) v += seenBy(colour, refreshFileRooks(b, f));
  }
  return v;
}

// Count changes made by unmake; only the rook values follow them.
void restorePawnAdded(Board* b, int colour, int f) {
  // Rooks are refreshed only when the file's total of pawns of both colours goes from zero to
  // nonzero or back, mirroring the refreshes made during make.
  if (pawnsOn(b, colour, f)++ == 0 && pawnsOn(b, -colour, f) == 0) refreshFileRooks(b, f);
}

void restorePawnRemoved(Board* b, int colour, int f) {
  if (--pawnsOn(b, colour, f) == 0 && pawnsOn(b, -colour, f) == 0) refreshFileRooks(b, f);
}

void unlinkPiece(Piece* p) {
  // p keeps its own links, so relinkPiece restores it as long as unlinks and relinks happen in
  // reverse order.
  p->prev->next = p->next;
  p->next->prev = p->prev;
}

void relinkPiece(Piece* p) {
  p->prev->next = p;
  p->next->prev = p;
}

// The side cannot win with what it has left.
bool cannotWin(const PieceKind* kinds, int colour) {
  const PieceKind* own = colour == WHITE ? &kinds[CODE_WHITE_PAWN] : &kinds[CODE_BLACK_PAWN];
  int step = colour;  // pawn, knight, bishop, rook, queen run upwards for White, downwards for Black
  // With WHITE 1 and BLACK -1, the codes run from White pawn 7 up to queen 11, and from Black pawn
  // 5 down to queen 1.
  int pawns = own[0].count, knights = own[step].count, bishops = own[2 * step].count;
  int rooks = own[3 * step].count, queens = own[4 * step].count;
  if (pawns || rooks || queens) return false;
  int enemyPawns = kinds[pawnCode(-colour)].count;
  // A lone minor piece cannot win. Two knights, or a knight alone, cannot win only while the enemy
  // has no pawns.
  return knights + bishops <= 1 || (bishops == 0 && knights <= 2 && enemyPawns == 0);
}

void applyPlyTerm(Position* child, const Board* b) {
  if (!(child->positionFlags & PF_PLY_TERM)) return;
  child->positionFlags &= ~PF_PLY_TERM;
  // Clearing the flag first means the term is added once. The sign depends on whether the side
  // that just moved is the root side.
  child->evaluation += child->opponent == rootSide ? -b->plyTerm : b->plyTerm;
}

// Step 12: a move that captures nothing. Returns false when the child ends as
// the sixth back-and-forth move.
bool countReversible(const Position* parent, Move move, Position* child, bool moverIsPawn) {
  child->reversiblePlies = parent->reversiblePlies + 1;
  // Below three, the move two plies back reset the count, so it cannot be the move being undone.
  if (child->reversiblePlies < 3) return true;
  // From 100 reversible plies on, a non-pawn move flags the child's side to move as unable to win.
  if (child->reversiblePlies >= 100 && !moverIsPawn)
    child->positionFlags |= child->side == WHITE ? PF_WHITE_CANNOT_WIN : PF_BLACK_CANNOT_WIN;
  const Position* before = parent->parent;
  int from = moveFrom(move), to = moveTo(move);
  // Only a move that reverses the mover's move of two plies back counts, for example Nf3-g1 after
  // Ng1-f3.
  if (!before || from != moveTo(before->lastMove) || to != moveFrom(before->lastMove)) return true;
  // After a null move the move in between is NO_MOVE: both its squares are
  // 12, off the board, and its differences still fall inside the tables.
  int f = moveFrom(parent->lastMove), t = moveTo(parent->lastMove);
  assert(onBoard(to) && (onBoard(f) || f == NO_SQUARE) && (onBoard(t) || t == NO_SQUARE));
  int step = stepByDelta[t - f];
  // If the move in between shares one step direction with the offsets to this destination, the
  // pair is not counted.
  if (step == stepByDelta[t - to] && step == stepByDelta[to - f]) return true;
  child->backAndForth = parent->backAndForth + 1;
  if (child->backAndForth < 6) return true;
  child->evaluation = 0;
  // The sixth consecutive reversal scores 0 and ends the line; makeMove stops there and allBits is
  // not filled.
  child->positionFlags |= PF_TERMINAL;
  return false;
}

// Step 13: the capture of the piece recorded in the child. Returns false when
// the king was taken.
bool takeCapture(const Position* parent, Position* child, int from, int to, int victimSquare, bool moverIsPawn) {
  Board* b = child->pg;
  Piece* victim = child->capturedPiece;
  child->evaluation -= victim->value;
  unlinkPiece(victim);
  // Adding 8 moves the victim into the 0x88 gap, where no board square matches it; unmakeMove
  // subtracts the 8 again.
  victim->square += 8;
  victim->kind->count -= 1;
  b->pieceCount -= 1;
  if (victim->kindCopy.type == TYPE_PAWN) {
    child->sidePawns &= squareClear[to];
    child->evaluation += removeFilePawn(b, child->side, fileOf(to));
    child->evaluation -= child->sideInfo->sqBonus[victimSquare] + child->sideInfo->sqBonus[victimSquare + 8];
  } else {
    b->nonPawnMaterial -= victim->kindCopy.valueA;
    // Once no non-pawn material is left, the child is flagged as a pawn ending.
    if (b->nonPawnMaterial == 0) child->nodeFlags |= NF_PAWN_ENDING;
  }
  child->sideBits &= squareClear[to];
  if (moverIsPawn) {
    child->evaluation -= addFilePawn(b, parent->side, fileOf(to));
    // A capturing pawn changes file: it is counted on the destination file and dropped from the
    // origin. The changes enter negated because the child's evaluation is from the other side.
    child->evaluation -= removeFilePawn(b, parent->side, fileOf(from));
  }
  if (victim->kindCopy.type == TYPE_KING) {
    // The side whose king fell gets -9999. The remaining updates are skipped.
    child->evaluation = -9999;
    child->positionFlags |= PF_TERMINAL;
    return false;
  }
  if (cannotWin(b->kinds, WHITE)) child->positionFlags |= PF_WHITE_CANNOT_WIN;
  if (cannotWin(b->kinds, BLACK)) child->positionFlags |= PF_BLACK_CANNOT_WIN;
  // A capture resets the reversible count.
  child->reversiblePlies = 0;
  applyPlyTerm(child, b);
  return true;
}

void promote(const Position* parent, Position* child, Piece* pawn, Move move, int to) {
  Board* b = child->pg;
  pawn->kind->count -= 1;
  // The high nibble of the to-byte picks the kind. For example, 0x74 gives nibble 7, a White queen
  // (code 11), and 0x04 gives 0, a Black queen (code 1).
  int code = PROMOTION_CODE[(move >> 12) & 0xF];
  assert(code >= 0);
  PieceKind* kind = &b->kinds[code];
  child->nodeFlags |= NF_SPECIAL_MOVE;
  if (b->nonPawnMaterial == 0) child->nodeFlags |= NF_PAWN_ENDING;
  kind->count += 1;
  setPieceKind(pawn, kind);
  int value = kind->squareBonus[to] + kind->currentValue;
  // Swaps the pawn's value for the new piece's value, with signs reversed for the child's side.
  child->evaluation = child->evaluation - value + pawn->value;
  pawn->value = value;
  b->nonPawnMaterial += kind->valueA;
  // By now the pawn is counted on the destination file, whether or not it captured, so that file's
  // count loses it.
  child->evaluation -= removeFilePawn(b, parent->side, fileOf(to));
}

void movePawn(const Position* parent, Position* child, Piece* pawn, Move move, int from, int to) {
  if (to >= 0x10 && to < 0x70) {
    child->enemyPawns = (child->enemyPawns | squareBit[to]) & squareClear[from];
    // A double step differs by 32 from the mover's view. For example, White 0x14 to 0x34 makes
    // 0x24 the en passant square.
    if (to - from == 32 * parent->side) {
      child->nodeFlags |= NF_EP_POSSIBLE;
      child->epSquare = to - 16 * parent->side;
    }
  } else {
    promote(parent, child, pawn, move, to);
    child->enemyPawns &= squareClear[from];
  }
  if (isNone(child->capturedPiece, child->pg))
    child->evaluation += parent->sideInfo->sqBonus[from] - parent->sideInfo->sqBonus[to];
  child->reversiblePlies = 0;
  applyPlyTerm(child, child->pg);
}

void castleRook(Position* child, int from, int to) {
  Board* b = child->pg;
  Piece** squares = b->squares();
  int rookFrom = to > from ? to + 1 : to - 2;
  // Example: short castling 0x04 to 0x06 moves the rook from 0x07 to 0x05; long castling 0x04 to
  // 0x02 moves it from 0x00 to 0x03.
  int rookTo = to > from ? to - 1 : to + 1;
  Piece* rook = squares[rookFrom];
  rook->square = rookTo;
  squares[rookTo] = rook;
  squares[rookFrom] = &b->nonePiece;
  child->enemyBits = (child->enemyBits | squareBit[rookTo]) & squareClear[rookFrom];
  child->nodeFlags |= NF_SPECIAL_MOVE;
  int old = rook->value;
  refreshRookValue(rook);
  child->evaluation += old - rook->value;
}

void moveKing(Position* child, int from, int to) {
  if (to - from == 2 || to - from == -2) castleRook(child, from, to);
  // Any king move, castling or not, clears both rights of the side that moved, which is the
  // child's opponent.
  child->positionFlags &= child->side == BLACK ? ~(PF_WHITE_SHORT | PF_WHITE_LONG) : ~(PF_BLACK_SHORT | PF_BLACK_LONG);
}

}  // namespace

void refreshRookValue(Piece* rook) {
  Board* b = rook->ownerBoard;
  int file = fileOf(rook->square);
  bool open = pawnsOn(b, WHITE, file) == 0 && pawnsOn(b, BLACK, file) == 0;
  // Uses the White rook kind's currentValue for either colour. A file with no pawns at all adds
  // openFileRookBonus.
  rook->value = rook->kindCopy.squareBonus[rook->square] + b->kinds[CODE_WHITE_ROOK].currentValue +
                (open ? b->prepared.openFileRookBonus : 0);
}

void makeMove(Position* parent, Move move, Position* child) {
  Board* b = parent->pg;
  Piece** squares = b->squares();
  const int from = moveFrom(move);
  const int to = moveToSquare(move);
  assert(onBoard(from) && onBoard(to));
  countNode(b);

  child->positionFlags = parent->positionFlags;
  child->pg = b;
  child->nodeFlags = 0;
  child->side = parent->opponent;
  child->opponent = parent->side;
  child->sideInfo = parent->sideInfo->opposing;
  child->parent = parent;

  Piece* mover = squares[from];
  squares[from] = &b->nonePiece;
  // The captured piece is read from the destination before the mover overwrites it.
  child->capturedPiece = squares[to];
  squares[to] = mover;
  mover->square = to;

  // The child sees the board from the other side: the mover's bits, updated for from and to,
  // become enemyBits.
  child->enemyBits = (parent->sideBits | squareBit[to]) & squareClear[from];
  child->sideBits = parent->enemyBits;
  child->enemyPawns = parent->sidePawns;
  child->sidePawns = parent->enemyPawns;

  child->cur = child->moveStack;
  child->pieceCursor = &child->sideInfo->listHead;
  // Resets the child's picker, so nextMove starts by generating captures.
  child->stage = STAGE_CAPTURES_PENDING;
  child->backAndForth = 0;

  child->moverValue = mover->value;
  mover->value = mover->kindCopy.squareBonus[to] + mover->kind->currentValue;
  // Keeps the low byte and sets the destination to NO_SQUARE, so captureKey's threat bonus matches
  // no board square.
  child->inheritedThreat = Move((child->inheritedThreat & 0xFF) | (NO_SQUARE << 8));
  // Evaluation is negated for the child's side. For example, parent 40, tempo 10 and a mover whose
  // value goes from 100 to 110 give 10 - 40 - 110 + 100 = -40.
  child->evaluation = tempo - parent->evaluation - mover->value + child->moverValue;
  child->lastMove = move;

  const int moverType = mover->kindCopy.type;
  int victimSquare = to;
  if ((parent->nodeFlags & NF_EP_POSSIBLE) && to == parent->epSquare && moverType == TYPE_PAWN) {
    // The victim stands one rank behind the destination from the mover's view. For example, White
    // taking on 0x53 removes the pawn on 0x43.
    victimSquare = to + 16 * child->side;
    child->capturedPiece = squares[victimSquare];
    squares[victimSquare] = &b->nonePiece;
    child->sideBits &= squareClear[victimSquare];
    child->sidePawns &= squareClear[victimSquare];
    child->nodeFlags |= NF_SPECIAL_MOVE;
  }

  assert(!(moverType == TYPE_PAWN && fileOf(from) != fileOf(to) && isNone(child->capturedPiece, b)) &&
         "a pawn steps aside only to take");
  if (isNone(child->capturedPiece, b)) {
    // A false return means the child already ended, by the reversal limit or a taken king.
    if (!countReversible(parent, move, child, moverType == TYPE_PAWN)) return;
  } else if (!takeCapture(parent, child, from, to, victimSquare, moverType == TYPE_PAWN)) {
    return;
  }

  switch (moverType) {
    case TYPE_PAWN: movePawn(parent, child, mover, move, from, to); break;
    case TYPE_ROOK: {
      int old = mover->value;
      refreshRookValue(mover);
      child->evaluation += old - mover->value;
      break;
    }
    case TYPE_KING: moveKing(child, from, to); break;
    default: break;
  }
  child->allBits = child->sideBits | child->enemyBits;
}

void unmakeMove(Position* child) {
  Board* b = child->pg;
  Piece** squares = b->squares();
  const int from = moveFrom(child->lastMove);
  const int to = moveToSquare(child->lastMove);
  Piece* mover = squares[to];
  Piece* victim = child->capturedPiece;
  squares[from] = mover;
  // For en passant the victim is first put on the destination, then moved below.
  squares[to] = victim;
  mover->square = from;

  // The flag means castling for a king and en passant for a pawn; any other mover is a promoted
  // piece.
  if (child->nodeFlags & NF_SPECIAL_MOVE) {
    if (mover->kindCopy.type == TYPE_KING) {
      int rookNow = to > from ? to - 1 : to + 1;
      int rookHome = to > from ? to + 1 : to - 2;
      Piece* rook = squares[rookNow];
      rook->square = rookHome;
      squares[rookHome] = rook;
      squares[rookNow] = &b->nonePiece;
      refreshRookValue(rook);
    } else if (mover->kindCopy.type == TYPE_PAWN) {
      squares[to] = &b->nonePiece;
      squares[to + 16 * child->side] = victim;
    } else {
      mover->kind->count -= 1;
      b->nonPawnMaterial -= mover->kindCopy.valueA;
      // Turns the promoted piece back into its colour's pawn and counts it on the destination
      // file; the pawn block below then moves that count to the origin file.
      setPieceKind(mover, &b->kinds[pawnCode(mover->colour)]);
      mover->kind->count += 1;
      restorePawnAdded(b, child->opponent, fileOf(to));
    }
  }

  if (!isNone(victim, b)) {
    relinkPiece(victim);
    // Undoes the 8 added in takeCapture.
    victim->square -= 8;
    victim->kind->count += 1;
    b->pieceCount += 1;
    if (victim->kindCopy.type == TYPE_PAWN)
      restorePawnAdded(b, child->side, fileOf(to));
    else
      b->nonPawnMaterial += victim->kindCopy.valueA;
  }

  if (mover->kindCopy.type == TYPE_PAWN) {
    restorePawnAdded(b, child->opponent, fileOf(from));
    // For a straight push, origin and destination share a file, so these two calls cancel.
    restorePawnRemoved(b, child->opponent, fileOf(to));
  }
  // Restores the value saved in makeMove. Rook values were refreshed by the count helpers above.
  mover->value = child->moverValue;
}

void updateMoveKey(Position* child) {
  const Position* parent = child->parent;
  const Board* b = child->pg;
  const int from = moveFrom(child->lastMove);
  const int to = moveToSquare(child->lastMove);
  const Piece* mover = b->at(to);
  const Piece* victim = child->capturedPiece;
  const uint64_t* moverKeys = mover->kindCopy.zobrist;

  // Runs after makeMove, since it reads the mover at the destination and the recorded victim, and
  // builds the key from the parent's key by XOR.
  uint64_t key = parent->key ^ moverKeys[from] ^ moverKeys[to] ^ sideKey;
  if (!isNone(victim, b)) key ^= victim->kindCopy.zobrist[to];
  if (child->nodeFlags & NF_SPECIAL_MOVE) {
    if (mover->kindCopy.type == TYPE_PAWN) {
      const uint64_t* victimKeys = victim->kindCopy.zobrist;
      // The XOR at the destination cancels the one just made for the victim, and the second puts
      // it on its real square, for example 0x53 - 16 = 0x43.
      key ^= victimKeys[to] ^ victimKeys[to - 16 * child->opponent];
    } else if (mover->kindCopy.type == TYPE_KING) {
      bool short_ = to > from;
      const uint64_t* rookKeys = b->at(short_ ? to - 1 : to + 1)->kindCopy.zobrist;
      key ^= short_ ? rookKeys[to + 1] ^ rookKeys[to - 1] : rookKeys[to - 2] ^ rookKeys[to + 1];
    } else {
      // The mover is now the promoted kind. This cancels its key at the origin and hashes a pawn
      // there instead.
      key ^= moverKeys[from] ^ b->kinds[pawnCode(mover->colour)].zobrist[from];
    }
  }
  child->key = key;
}
