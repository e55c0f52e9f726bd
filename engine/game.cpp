// The game position: set-up from the game record, game moves, game keys and
// the clocks.
#include "game.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <ctime>

#include "bitboard.h"
#include "engine.h"
#include "keys.h"
#include "moves.h"
#include "placement.h"

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq -";

GameRecord gameRecord;
int gameWinner = GAME_UNDECIDED;
uint64_t gameKeys[GAME_KEY_CAPACITY];
int gameKeyCount;

Clock whiteClock;
Clock blackClock;
Clock searchClock;

namespace {

constexpr int CODE_BLACK_KING = 0;
constexpr int CODE_WHITE_KING = 12;
constexpr int E1 = 0x04, E8 = 0x74, A1 = 0x00, H1 = 0x07, A8 = 0x70, H8 = 0x77;

void clearSquareTable(Board* b) {
  for (Piece*& slot : b->squareTable) slot = &b->offBoardPiece;
  Piece** squares = b->squares();
  for (int sq = 0; sq < 128; sq++)
    if (onBoard(sq)) squares[sq] = &b->nonePiece;
  squares[NO_SQUARE] = &b->nonePiece;
}

void resetSides(Board* b) {
  for (SideInfo* s : {&b->white, &b->black}) {
    s->listHead.next = s->listHead.prev = &b->nonePiece;
    s->listHead.ownerBoard = b;
    setPieceKind(&s->listHead, &b->kinds[EMPTY_CODE]);
  }
  b->white.opposing = &b->black;
  b->black.opposing = &b->white;
  b->white.nullChildMask = ~PF_WHITE_ROOT;
  b->black.nullChildMask = ~PF_BLACK_ROOT;
  bool drawRecognition = currentOptions.drawRecognition != 0;
  b->white.cannotWinBit = drawRecognition ? PF_WHITE_CANNOT_WIN : 0;
  b->black.cannotWinBit = drawRecognition ? PF_BLACK_CANNOT_WIN : 0;
}

void clearSlots(Board* b) {
  for (int i = 0; i < PIECE_SLOTS; i++) {
    Piece* p = &b->pieces[i];
    setPieceKind(p, &b->kinds[slotCode(i)]);
    p->colour = 0;
    p->square = NO_SQUARE;
    p->value = 0;
  }
}

bool isFree(const Piece* p) { return p->colour == 0; }

// The first free slot whose kind has the letter; else a free pawn slot of the
// colour turned into that piece (extra queens, rooks, bishops, knights).
Piece* takeSlot(Board* b, char letter, int colour) {
  for (Piece& p : b->pieces)
    if (isFree(&p) && p.kind->letter == letter) return &p;
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  PieceKind* promoted = findPromotionPiece(upper, colour);
  if (!promoted) return nullptr;
  char pawnLetter = colour == WHITE ? 'P' : 'p';
  for (Piece& p : b->pieces)
    if (isFree(&p) && p.kind->letter == pawnLetter) {
      setPieceKind(&p, &b->kinds[promoted->code]);
      return &p;
    }
  return nullptr;
}

void placePiece(Position* pos, Piece* p, int colour, int square) {
  Board* b = pos->pg;
  p->colour = colour;
  p->square = square;
  b->squares()[square] = p;
  pos->key ^= p->kindCopy.zobrist[square];
  bool own = colour == pos->side;
  bool pawn = p->kindCopy.type == TYPE_PAWN;
  (own ? pos->sideBits : pos->enemyBits) |= squareBit[square];
  if (pawn) (own ? pos->sidePawns : pos->enemyPawns) |= squareBit[square];
}

void countMaterial(Board* b) {
  b->nonPawnMaterial = -2 * b->kinds[CODE_WHITE_KING].valueA;
  b->pieceCount = 0;
  for (PieceKind& k : b->kinds) k.count = 0;
  for (SideInfo* s : {&b->white, &b->black}) {
    std::fill(std::begin(s->pawnsOnFile), std::end(s->pawnsOnFile), 0);
    for (Piece* p = s->listHead.next; !isNone(p, b); p = p->next) {
      p->kind->count += 1;
      b->pieceCount += 1;
      if (p->kindCopy.type == TYPE_PAWN)
        s->pawnsOnFile[fileOf(p->square) + 1] += 1;
      else
        b->nonPawnMaterial += p->kindCopy.valueA;
    }
  }
}

// The set-up rule: no queen, rook or pawn, and no bishop with at most two
// knights or at most one minor piece.
bool cannotWinAtSetup(const PieceKind* kinds, int colour) {
  auto count = [&](int whiteCode) { return kinds[colour == WHITE ? whiteCode : 12 - whiteCode].count; };
  int pawns = count(7), knights = count(8), bishops = count(9), rooks = count(10), queens = count(11);
  if (queens || rooks || pawns) return false;
  return (bishops == 0 && knights <= 2) || bishops + knights <= 1;
}

// The cannot-win bits of the material alone, as a position set up from a FEN has them.
void setMaterialCannotWin(Position* pos) {
  const Board* b = pos->pg;
  pos->positionFlags &= ~(PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN);
  if (cannotWinAtSetup(b->kinds, WHITE)) pos->positionFlags |= PF_WHITE_CANNOT_WIN;
  if (cannotWinAtSetup(b->kinds, BLACK)) pos->positionFlags |= PF_BLACK_CANNOT_WIN;
}

bool holds(const Board* b, int square, int code) { return b->at(square)->kindCopy.code == code; }

Clock* clockOf(int side) { return side == WHITE ? &whiteClock : &blackClock; }

// A game move on pos: make it on a child, key and castling rights, take the
// child as the new game position and record its key.
void advanceGame(Position* pos, Move move) {
  Position child{};
  initPosition(&child, pos->pg);
  makeMove(pos, move, &child);
  updateMoveKey(&child);
  updateCastlingRights(&child);
  // A search may keep the bits that a hundred reversible plies set, since the
  // draw can be claimed there; a game that goes on past a capture or a pawn
  // move is not drawn by them, and keeps only those of its material.
  if (pos->reversiblePlies >= FIFTY_MOVE_PLIES && child.reversiblePlies == 0) setMaterialCannotWin(&child);
  copyPosition(pos, &child);
  pos->parent = nullptr;  // the game position is a root: no ply above it
  recordGameKey(&pos->key, pos->reversiblePlies);
  if (pos->side == WHITE) gameMoveNumber += 1;
}

// The moves the generator gives in the game position, as the game mirror
// matches them: anything else would corrupt the board.
bool isGeneratedMove(const Position* pos, Move move) {
  Position probe;
  copyPosition(&probe, pos);
  probe.nodeFlags &= NF_EP_POSSIBLE;
  resetMoveStack(&probe);
  for (Move m = nextMove(&probe); m != NO_MOVE; m = nextMove(&probe))
    if (m == move) return true;
  return false;
}

// Taking a king ends makeMove early with an unfinished child: no game
// position may come from it.
bool takesKing(const Position* pos, Move move) {
  return pos->pg->at(moveToSquare(move))->kindCopy.type == TYPE_KING;
}

}  // namespace

int setupPosition(Position* pos, GameRecord* game) {
  Placement placement;
  if (!readPlacement(placementField(game->text), &placement)) return -1;
  Board* b = pos->pg;

  pos->lastMove = Move((pos->lastMove & 0xFF) | (NO_SQUARE << 8));
  pos->positionFlags = 0;
  pos->nodeFlags = 0;
  pos->backAndForth = 0;
  pos->key = 0;
  pos->parent = nullptr;
  pos->inheritedThreat = NO_MOVE;
  pos->evaluation = 0;
  resetSides(b);
  clearSquareTable(b);
  clearSlots(b);
  setSentinels(b);  // before any square is read
  pos->sideBits = pos->enemyBits = pos->sidePawns = pos->enemyPawns = 0;

  pos->side = game->side;
  for (int i = 0; i < placement.count; i++) {
    int square = placement.order[i];
    char letter = placement.letters[square];
    int colour = std::isupper(static_cast<unsigned char>(letter)) ? WHITE : BLACK;
    Piece* p = takeSlot(b, letter, colour);
    assert(p && "the placement reader admits only what the slots hold");
    placePiece(pos, p, colour, square);
  }

  if (pos->side == BLACK) pos->key ^= sideKey;
  pos->opponent = -pos->side;
  pos->reversiblePlies = game->reversiblePlies;
  gameMoveNumber = game->moveNumber;
  pos->sideInfo = b->side(pos->side);

  pos->positionFlags |= game->castling;
  if (!holds(b, E1, CODE_WHITE_KING)) pos->positionFlags &= ~(PF_WHITE_SHORT | PF_WHITE_LONG);
  if (!holds(b, E8, CODE_BLACK_KING)) pos->positionFlags &= ~(PF_BLACK_SHORT | PF_BLACK_LONG);

  pos->epSquare = checkedEpSquare(placement, pos->side, game->epSquare);
  if (pos->epSquare != NO_SQUARE) pos->nodeFlags |= NF_EP_POSSIBLE;

  linkPieceLists(b);
  for (PieceKind& k : b->kinds) k.currentValue = k.valueA;
  pos->allBits = pos->sideBits | pos->enemyBits;
  resetMoveStack(pos);
  pos->capturedPiece = &b->nonePiece;
  pos->killers[0] = NO_MOVE;
  pos->futilityGap = -9999;

  // Material and counts come before the replay, whose moves keep them current.
  countMaterial(b);
  setMaterialCannotWin(pos);

  recordGameKey(&pos->key, pos->reversiblePlies);
  int n = std::min(std::max(game->historyCount, 0), game->movesSinceSetup);
  game->historyCount = n;
  for (int i = 0; i < n; i++) advanceGame(pos, game->history[i].move);
  rootSide = pos->opponent;
  return 0;
}

int playMove(Move move) {
  GameRecord* g = &gameRecord;
  if (!gamePosition.sideInfo || g->historyCount >= GAME_HISTORY_SIZE || !isGeneratedMove(&gamePosition, move) ||
      takesKing(&gamePosition, move))
    return -1;
  Clock* moverClock = clockOf(gamePosition.side);
  clockStop(moverClock);
  advanceGame(&gamePosition, move);
  g->history[g->historyCount] = {moverClock->accumulatedMs, move};
  g->historyCount += 1;
  g->movesSinceSetup = g->historyCount;
  clockStart(clockOf(gamePosition.side));
  return 0;
}

void updateCastlingRights(Position* pos) {
  const Board* b = pos->pg;
  int& flags = pos->positionFlags;
  if (flags & (PF_WHITE_SHORT | PF_WHITE_LONG)) {
    if (!holds(b, A1, 10)) flags &= ~PF_WHITE_LONG;
    if (!holds(b, H1, 10)) flags &= ~PF_WHITE_SHORT;
  }
  if (flags & (PF_BLACK_SHORT | PF_BLACK_LONG)) {
    if (!holds(b, A8, 2)) flags &= ~PF_BLACK_LONG;
    if (!holds(b, H8, 2)) flags &= ~PF_BLACK_SHORT;
  }
}

void recordGameKey(const uint64_t* key, int index) {
  assert(index >= 0);
  gameKeyCount = std::min(index + 1, GAME_KEY_CAPACITY);
  if (index >= 0 && index < GAME_KEY_CAPACITY) gameKeys[index] = *key;
}

uint32_t wallClockMs() {
  timespec now;
  // Only differences are taken: a clock that never jumps keeps them true.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void clockStart(Clock* clock) {
  clock->startMs = wallClockMs();
  clock->running = 1;
}

void clockStop(Clock* clock) {
  if (!clock->running) return;
  uint32_t now = wallClockMs();
  clock->accumulatedMs = static_cast<int32_t>(static_cast<uint32_t>(clock->accumulatedMs) + (now - clock->startMs));
  clock->startMs = now;
  clock->running = 0;
}

int32_t clockElapsed(const Clock* clock) {
  uint32_t elapsed = static_cast<uint32_t>(clock->accumulatedMs.load());
  if (clock->running) elapsed += wallClockMs() - clock->startMs;
  return static_cast<int32_t>(elapsed);
}

void resetClock(Clock* clock) {
  clock->running = 0;
  clock->accumulatedMs = 0;
}
