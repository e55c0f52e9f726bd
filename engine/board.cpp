/*
 * Sets up, copies and rebinds the per-thread Board and per-ply Position records. initBoard fills a
 * fresh Board from KIND_TEMPLATES and points its side, king, kind and piece links into itself.
 * copyBoard copies a master Board byte for byte, skipping the counters other threads write, then
 * re-points every internal pointer at the copy and rebuilds its square table and piece lists.
 * copyFromMaster runs copyBoard and then copyPosition, and moves the Position's piece pointers
 * onto the helper's Board.
 */
#include "board.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "engine.h"

Board mainBoard;
Position gamePosition;
Position noSplitPosition;

// Entries 0..7 are the rays (0..3 rook, 4..7 bishop) and 8..15 the knight jumps; the FIRST/LAST
// pointers below slice it, and a kind's lastDirection is inclusive.
const int PIECE_STEPS[16] = {1, -1, 16, -16, 17, -17, 15, -15, 18, -18, 14, -14, 33, -33, 31, -31};

// The empty kind's squareBonus points here. As a global it starts all zero.
int16_t EMPTY_SQUARE_BONUS[120];

namespace {

constexpr const int* STEPS_ALL_FIRST = PIECE_STEPS + 0;
constexpr const int* STEPS_ALL_LAST = PIECE_STEPS + 7;
constexpr const int* STEPS_ROOK_FIRST = PIECE_STEPS + 0;
constexpr const int* STEPS_ROOK_LAST = PIECE_STEPS + 3;
constexpr const int* STEPS_BISHOP_FIRST = PIECE_STEPS + 4;
constexpr const int* STEPS_BISHOP_LAST = PIECE_STEPS + 7;
constexpr const int* STEPS_KNIGHT_FIRST = PIECE_STEPS + 8;
constexpr const int* STEPS_KNIGHT_LAST = PIECE_STEPS + 15;

// Piece code of each of the 33 slots.
constexpr int SLOT_CODES[PIECE_SLOTS] = {0, 1, 2,  2,  3,  3,  4,  4,  5,  5,  5,  5,  5,  5,  5,  5,  6,
                                         7, 7, 7,  7,  7,  7,  7,  7,  8,  8,  9,  9,  10, 10, 11, 12};

// Defined after the three globals above, so within this file they are constructed before this
// constructor points both static Positions at mainBoard.
struct BindStaticPositions {
  BindStaticPositions() {
    initPosition(&gamePosition, &mainBoard);
    initPosition(&noSplitPosition, &mainBoard);
  }
} bindStaticPositions;

// Moves a pointer into Board from to the same byte offset inside Board to; any pointer outside
// from, such as a null one, comes back unchanged.
Piece* rebase(Piece* p, const Board* from, Board* to) {
  auto* base = reinterpret_cast<const char*>(from);
  auto* addr = reinterpret_cast<const char*>(p);
  if (addr < base || addr >= base + sizeof(Board)) return p;
  return reinterpret_cast<Piece*>(reinterpret_cast<char*>(to) + (addr - base));
}


// Indexed by colour + 1: Black (-1) is 0 and White (1) is 2, while index 1 (colour 0) is null.
// Black's king is slot 0 and White's is slot 32.
void bindLookups(Board* b) {
  b->sideInfoOf[0] = &b->black;
  b->sideInfoOf[1] = nullptr;
  b->sideInfoOf[2] = &b->white;
  b->kingOf[0] = &b->pieces[0];
  b->kingOf[1] = nullptr;
  b->kingOf[2] = &b->pieces[32];
  b->white.opposing = &b->black;
  b->black.opposing = &b->white;
}

// Links the 13 kinds in code order for findPromotionPiece, then points squareBonus at this Board's
// own tables. Both must be redone after a raw copy, whose pointers still lead into the source.
void chainKinds(Board* b) {
  for (int i = 0; i < 13; i++) b->kinds[i].next = i < 12 ? &b->kinds[i + 1] : nullptr;
  bindKindTables(b);
}

}  // namespace

// Black codes 0..5 (colour -1), empty 6 (colour 0), White 7..12 (colour 1); codes c and 12 - c are
// the same piece for the two sides.
PieceKind KIND_TEMPLATES[13] = {
    {nullptr, 0, 12, 12, 'k', -1, 1, 14000, 14000, STEPS_ALL_FIRST, STEPS_ALL_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 1, 11, 11, 'q', -1, 2, 720, 992, STEPS_ALL_FIRST, STEPS_ALL_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 2, 10, 10, 'r', -1, 4, 350, 511, STEPS_ROOK_FIRST, STEPS_ROOK_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 3, 9, 9, 'b', -1, 8, 247, 319, STEPS_BISHOP_FIRST, STEPS_BISHOP_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 4, 8, 9, 'n', -1, 16, 225, 308, STEPS_KNIGHT_FIRST, STEPS_KNIGHT_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 5, 7, 7, 'p', -1, 64, 52, 84, nullptr, nullptr, nullptr, nullptr, 0, 0},
    {nullptr, 6, 6, 6, 'E', 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
    {nullptr, 7, 7, 7, 'P', 1, 32, 52, 84, nullptr, nullptr, nullptr, nullptr, 0, 0},
    {nullptr, 8, 8, 9, 'N', 1, 16, 225, 308, STEPS_KNIGHT_FIRST, STEPS_KNIGHT_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 9, 9, 9, 'B', 1, 8, 247, 319, STEPS_BISHOP_FIRST, STEPS_BISHOP_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 10, 10, 10, 'R', 1, 4, 350, 511, STEPS_ROOK_FIRST, STEPS_ROOK_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 11, 11, 11, 'Q', 1, 2, 720, 992, STEPS_ALL_FIRST, STEPS_ALL_LAST, nullptr, nullptr, 0, 0},
    {nullptr, 12, 12, 12, 'K', 1, 1, 14000, 14000, STEPS_ALL_FIRST, STEPS_ALL_LAST, nullptr, nullptr, 0, 0},
};

int slotCode(int slot) { return SLOT_CODES[slot]; }

// kindCopy is a snapshot, so it has to be refreshed whenever the kind record changes.
void setPieceKind(Piece* p, PieceKind* kind) {
  p->kind = kind;
  p->kindCopy = *kind;
}

// White tables are reversed by code: code 9, the White bishop, takes PST_WHITE[12 - 9] =
// PST_BISHOP, while Black code 3 takes PST_BLACK[3].
void bindKindTables(Board* b) {
  for (int code = 0; code < 13; code++) {
    int16_t* table;
    if (code < EMPTY_CODE)
      table = b->prepared.pieceSquareTables[PST_BLACK][code];
    else if (code > EMPTY_CODE)
      table = b->prepared.pieceSquareTables[PST_WHITE][12 - code];
    else
      table = EMPTY_SQUARE_BONUS;
    b->kinds[code].squareBonus = table;
  }
}

// Kinds are chained after the template copy, because every template has a null next. parentBoard
// pointing at itself means leftBehind is false for this Board. Square table and piece lists are
// not built here.
void initBoard(Board* b) {
  bindLookups(b);
  for (int i = 0; i < 13; i++) b->kinds[i] = KIND_TEMPLATES[i];
  chainKinds(b);
  for (int i = 0; i < PIECE_SLOTS; i++) {
    b->pieces[i].ownerBoard = b;
    setPieceKind(&b->pieces[i], &b->kinds[SLOT_CODES[i]]);
  }
  for (SideInfo* s : {&b->white, &b->black}) {
    s->listHead.ownerBoard = b;
    setPieceKind(&s->listHead, &b->kinds[EMPTY_CODE]);
  }
  b->nodes = 0;
  b->generation = searchGeneration;
  b->threadId = 1;
  b->parentBoard = b;
  b->splitPoint = &noSplitPosition;
}

namespace {

// Stops on reaching lastSlot, so one loop serves both directions. The list ends at nonePiece,
// which sits at offset 0, so free slots and the list's end both compare equal to the Board in
// isNone.
void linkSideList(Board* b, SideInfo* side, int firstSlot, int lastSlot, int step) {
  Piece* prev = &side->listHead;
  for (int i = firstSlot;; i += step) {
    Piece* p = &b->pieces[i];
    if (p->colour != 0 && onBoard(p->square)) {
      prev->next = p;
      p->prev = prev;
      prev = p;
    } else {
      p->next = p->prev = &b->nonePiece;
    }
    if (i == lastSlot) break;
  }
  prev->next = &b->nonePiece;
}

}  // namespace

void linkPieceLists(Board* b) {
  linkSideList(b, &b->white, 17, 32, 1);
  linkSideList(b, &b->black, 15, 0, -1);
}

// The empty slot's links are set before it is copied, so both sentinels also point at nonePiece.
void setSentinels(Board* b) {
  Piece* empty = &b->pieces[EMPTY_SLOT];
  empty->next = empty->prev = &b->nonePiece;
  b->offBoardPiece = *empty;
  b->offBoardPiece.square = NO_SQUARE;
  b->nonePiece = b->offBoardPiece;
}

namespace {

// The members other threads write while a master is copied: helpers add to
// the main Board's count and raise their master's generation. No plain copy
// may read them.
constexpr size_t SHARED_MEMBERS[][2] = {
    {offsetof(Board, nodes), sizeof(Board::nodes)},
    {offsetof(Board, generation), sizeof(Board::generation)},
};

// Copies the gaps around the shared members. Example: first [0, offset of nodes), then from the
// end of nodes up to generation, then the rest. Ascending offsets keep offset - at from wrapping;
// generation is then copied with an atomic read.
void copyAllButShared(Board* dst, const Board* src) {
  static_assert(SHARED_MEMBERS[0][0] < SHARED_MEMBERS[1][0], "in the Board's order");
  auto* to = reinterpret_cast<char*>(dst);
  auto* from = reinterpret_cast<const char*>(src);
  size_t at = 0;
  for (const auto& [offset, size] : SHARED_MEMBERS) {
    std::memcpy(to + at, from + at, offset - at);
    at = offset + size;
  }
  std::memcpy(to + at, from + at, sizeof(Board) - at);
  writeGeneration(dst, readGeneration(src));
}

}  // namespace

// Rebinding runs in this order: setSentinels copies slot 16 only once its kind is dst's, and
// linkPieceLists needs dst's nonePiece. Off-board squares across the 384-entry window read as
// offBoardPiece.
void copyBoard(Board* dst, const Board* src) {
  copyAllButShared(dst, src);
  chainKinds(dst);
  bindLookups(dst);
  Piece* none = &dst->nonePiece;
  for (SideInfo* s : {&dst->white, &dst->black}) {
    s->listHead.next = s->listHead.prev = none;
    s->listHead.ownerBoard = dst;
    setPieceKind(&s->listHead, &dst->kinds[EMPTY_CODE]);
  }
  for (Piece*& slot : dst->squareTable) slot = &dst->offBoardPiece;
  Piece** squares = dst->squares();
  for (int sq = 0; sq < 128; sq++)
    if (onBoard(sq)) squares[sq] = none;
  squares[NO_SQUARE] = none;
  for (Piece& p : dst->pieces) {
    setPieceKind(&p, &dst->kinds[p.kind->code]);
    p.ownerBoard = dst;
    if (p.colour != 0 && onBoard(p.square)) squares[p.square] = &p;
  }
  setSentinels(dst);
  linkPieceLists(dst);
  dst->nodes = 0;
}

// Leaves moveStack alone; cur is reset because the copied value points into src's stack.
void copyPosition(Position* dst, const Position* src) {
  constexpr size_t start = offsetof(Position, sideBits);
  std::memcpy(reinterpret_cast<char*>(dst) + start, reinterpret_cast<const char*>(src) + start,
              sizeof(Position) - start);
  dst->cur = dst->moveStack;
}

void copySplitPosition(Position* dst, const Position* src) { copyPosition(dst, src); }

// pg is saved first because copyPosition overwrites it with the master's Board.
void copyFromMaster(Position* helper, const Position* master) {
  Board* board = helper->pg;
  copyBoard(board, master->pg);
  copyPosition(helper, master);
  helper->cur = helper->listEnd = helper->moveStack;
  helper->pg = board;
  helper->sideInfo = board->side(helper->side);
  helper->capturedPiece = rebase(helper->capturedPiece, master->pg, board);
  helper->threatenedPiece = rebase(helper->threatenedPiece, master->pg, board);
  helper->pieceCursor = rebase(helper->pieceCursor, master->pg, board);
}

void initPosition(Position* pos, Board* board) {
  pos->killers[0] = NO_MOVE;
  pos->pg = board;
}

// Matches only an upper-case letter against the upper-cased kind letter and only knight through
// queen. Example: 'Q' with colour -1 finds code 1. Returns null on no match.
PieceKind* findPromotionPiece(char letter, int colour) {
  for (PieceKind* k = &mainBoard.kinds[0]; k; k = k->next) {
    if (k->colour == colour && std::toupper(static_cast<unsigned char>(k->letter)) == letter &&
        k->type >= TYPE_KNIGHT && k->type <= TYPE_QUEEN)
      return k;
  }
  return nullptr;
}
