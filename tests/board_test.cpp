/*
 * Checks that a Board's internal pointers point back into that same Board after initBoard,
 * copyBoard and copyFromMaster, and that the fixed tables and small helpers around it hold their
 * values. The helpers work out the expected state: inside tests an address against the Board's
 * byte range, listSlots walks a side's piece list, and expectSelfContained checks every link that
 * a copy must rebase. The copy tests fill a source Board by hand so that the copied values can be
 * recognised. Some tests share global state through mainBoard and searchGeneration.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "board.h"
#include "engine.h"
#include "hand_board.h"

static_assert(std::is_trivially_copyable_v<PreparedEval>, "the prepare slots copy the block as one unit");
static_assert(std::is_trivially_copyable_v<Board>);
static_assert(std::is_trivially_copyable_v<Position>);
static_assert(offsetof(Board, nonePiece) == 0, "a square's piece is compared with the Board's address");

namespace {

// The range is half-open, so an address one past the Board counts as outside; comparing through
// char pointers measures the distance in bytes.
bool inside(const void* p, const Board* b) {
  auto* base = reinterpret_cast<const char*>(b);
  auto* addr = reinterpret_cast<const char*>(p);
  return addr >= base && addr < base + sizeof(Board);
}

// Walks from the side's list head until a link reaches the Board's none sentinel, recording each
// piece's index in pieces; the size guard stops a cyclic list after PIECE_SLOTS + 1 entries, so a
// broken link fails the comparison instead of hanging.
std::vector<int> listSlots(const Board* b, int colour) {
  std::vector<int> slots;
  for (const Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next) {
    if (slots.size() > PIECE_SLOTS) break;
    slots.push_back(int(p - b->pieces));
  }
  return slots;
}

// The table a kind's squareBonus must point to in board b.
const int16_t* expectedBonusTable(const Board* b, int code) {
  static constexpr int BLACK_TABLES[6] = {PST_KING, PST_QUEEN, PST_ROOK, PST_BISHOP, PST_KNIGHT, PST_PAWN};
  static constexpr int WHITE_TABLES[6] = {PST_PAWN, PST_KNIGHT, PST_BISHOP, PST_ROOK, PST_QUEEN, PST_KING};
  // Codes below EMPTY_CODE are Black kinds, king first; codes above it are White kinds from pawn
  // up, indexed by code - 7, so code 8, the White knight, takes WHITE_TABLES[1], PST_KNIGHT. The
  // empty kind points at the shared EMPTY_SQUARE_BONUS rather than into the Board.
  if (code < EMPTY_CODE) return b->prepared.pieceSquareTables[PST_BLACK][BLACK_TABLES[code]];
  if (code > EMPTY_CODE) return b->prepared.pieceSquareTables[PST_WHITE][WHITE_TABLES[code - 7]];
  return EMPTY_SQUARE_BONUS;
}

// Every link of b's own structure stays inside b (or in the library-wide tables).
void expectSelfContained(const Board* b) {
  EXPECT_EQ(b->side(WHITE), &b->white);
  EXPECT_EQ(b->side(BLACK), &b->black);
  EXPECT_EQ(b->sideInfoOf[1], nullptr);
  // The White king lives in slot 32 and the Black king in slot 0, as handPlacedSource also places
  // them.
  EXPECT_EQ(b->king(WHITE), &b->pieces[32]);
  EXPECT_EQ(b->king(BLACK), &b->pieces[0]);
  EXPECT_EQ(b->white.opposing, &b->black);
  EXPECT_EQ(b->black.opposing, &b->white);
  // The thirteen kinds must chain in code order and end in null, and each squareBonus must point
  // into this Board's own prepared tables, so a copy that kept the source's pointers fails here.
  for (int code = 0; code < 13; code++) {
    EXPECT_EQ(b->kinds[code].code, code);
    EXPECT_EQ(b->kinds[code].next, code < 12 ? &b->kinds[code + 1] : nullptr);
    EXPECT_EQ(b->kinds[code].squareBonus, expectedBonusTable(b, code)) << "code " << code;
  }
  for (int i = 0; i < PIECE_SLOTS; i++) {
    const Piece& p = b->pieces[i];
    // Only the kind pointer is range-checked; its code must also agree with the piece's kindCopy,
    // and ownerBoard must name this Board.
    EXPECT_TRUE(inside(p.kind, b)) << "slot " << i;
    EXPECT_EQ(p.kindCopy.code, p.kind->code) << "slot " << i;
    EXPECT_EQ(p.ownerBoard, b) << "slot " << i;
  }
  for (const SideInfo* s : {&b->white, &b->black}) {
    EXPECT_EQ(s->listHead.ownerBoard, b);
    EXPECT_EQ(s->listHead.kind, &b->kinds[EMPTY_CODE]);
  }
}

}  // namespace

TEST(Board, InitBoardSetsTheFixedStructure) {
  auto b = std::make_unique<Board>();
  // initBoard is expected to store this value as the Board's generation; the global is set back to
  // 1 afterwards for the tests that follow.
  searchGeneration = 7;
  initBoard(b.get());
  searchGeneration = 1;
  expectSelfContained(b.get());
  for (int code = 0; code < 13; code++) {
    const PieceKind& k = b->kinds[code];
    EXPECT_EQ(k.letter, KIND_TEMPLATES[code].letter);
    EXPECT_EQ(k.valueA, KIND_TEMPLATES[code].valueA);
  }
  for (int i = 0; i < PIECE_SLOTS; i++) EXPECT_EQ(b->pieces[i].kind->code, slotCode(i)) << "slot " << i;
  EXPECT_EQ(b->nodes, 0u);
  EXPECT_EQ(b->generation, 7);
  EXPECT_EQ(b->threadId, 1);
  EXPECT_EQ(b->parentBoard, b.get());
  EXPECT_EQ(b->splitPoint, &noSplitPosition);
}

TEST(Board, KindTemplates) {
  struct Row {
    char letter;
    int colour, type, pieceClass, kindBit, valueA, valueB, firstStep, lastStep;
  } rows[13] = {
      {'k', -1, 12, 12, 1, 14000, 14000, 0, 7}, {'q', -1, 11, 11, 2, 720, 992, 0, 7},
      {'r', -1, 10, 10, 4, 350, 511, 0, 3},     {'b', -1, 9, 9, 8, 247, 319, 4, 7},
      {'n', -1, 8, 9, 16, 225, 308, 8, 15},     {'p', -1, 7, 7, 64, 52, 84, -1, -1},
      {'E', 0, 6, 6, 0, 0, 0, -1, -1},          {'P', 1, 7, 7, 32, 52, 84, -1, -1},
      {'N', 1, 8, 9, 16, 225, 308, 8, 15},      {'B', 1, 9, 9, 8, 247, 319, 4, 7},
      {'R', 1, 10, 10, 4, 350, 511, 0, 3},      {'Q', 1, 11, 11, 2, 720, 992, 0, 7},
      {'K', 1, 12, 12, 1, 14000, 14000, 0, 7},
  };
  for (int code = 0; code < 13; code++) {
    const PieceKind& k = KIND_TEMPLATES[code];
    const Row& r = rows[code];
    SCOPED_TRACE(testing::Message() << "code " << code);
    EXPECT_EQ(k.code, code);
    EXPECT_EQ(k.letter, r.letter);
    EXPECT_EQ(k.colour, r.colour);
    EXPECT_EQ(k.type, r.type);
    EXPECT_EQ(k.pieceClass, r.pieceClass);
    EXPECT_EQ(k.kindBit, r.kindBit);
    EXPECT_EQ(k.valueA, r.valueA);
    EXPECT_EQ(k.valueB, r.valueB);
    // A negative step marks a kind with no direction range (the pawns and the empty kind);
    // otherwise the range is PIECE_STEPS[first..last], for example 8..15 for a knight.
    EXPECT_EQ(k.firstDirection, r.firstStep < 0 ? nullptr : PIECE_STEPS + r.firstStep);
    EXPECT_EQ(k.lastDirection, r.lastStep < 0 ? nullptr : PIECE_STEPS + r.lastStep);
  }
}

TEST(Board, StaticPositionsAreBoundToTheMainBoard) {
  EXPECT_EQ(gamePosition.pg, &mainBoard);
  EXPECT_EQ(noSplitPosition.pg, &mainBoard);
  EXPECT_EQ(gamePosition.killers[0], NO_MOVE);
}

// White has lost its c2 pawn (slot 19) and its d2 pawn (slot 20, captured: colour 0); a White
// pawn promoted to a knight stands in slot 21; Black has its king, a rook and two pawns.
std::unique_ptr<Board> handPlacedSource() {
  auto src = std::make_unique<Board>();
  // Each entry is a slot, a 0x88 square (rank in the high nibble, file in the low) and, for slot
  // 21, kind code 8. For example, slot 32 on 0x04 is the White king on e1, and slot 0 on 0x74 is
  // the Black king on e8.
  placeByHand(src.get(), {{17, 0x10}, {18, 0x11}, {21, 0x66, 8}, {22, 0x15}, {25, 0x06}, {29, 0x00},
                          {31, 0x03}, {32, 0x04}, {0, 0x74}, {2, 0x70}, {8, 0x60}, {15, 0x67}});
  src->pieces[20].colour = 0;
  src->pieces[20].square = 0x13 + 8;  // a captured piece keeps its capture square plus 8
  // These edits must survive a copy, while nodes = 999 must not, which lets the test tell copied
  // fields from reset ones.
  src->pieces[5].value = 321;
  src->prepared.openFileRookBonus = 4;
  src->prepared.pieceSquareTables[PST_WHITE][PST_KNIGHT][0x25] = -11;
  src->nonPawnMaterial = 1234;
  src->pieceCount = 12;
  src->nodes = 999;
  src->threadId = 5;
  return src;
}

TEST(Board, CopyBoardRebuildsListsAndSquaresInTheCopy) {
  auto src = handPlacedSource();
  auto dst = std::make_unique<Board>();
  // Filling the destination with 0xA5 bytes means any field that copyBoard leaves unwritten holds
  // garbage, so a missed pointer cannot pass by chance as null or zero.
  std::memset(static_cast<void*>(dst.get()), 0xA5, sizeof(Board));
  copyBoard(dst.get(), src.get());
  const Board* d = dst.get();  // its nonePiece is the Board's own address

  expectSelfContained(d);
  // The lists are rebuilt in slot order: White ascends to its king in slot 32 and Black descends
  // to its king in slot 0, so each king comes last. Slot 20, captured with colour 0, is in neither
  // list.
  EXPECT_EQ(listSlots(d, WHITE), (std::vector<int>{17, 18, 21, 22, 25, 29, 31, 32}));
  EXPECT_EQ(listSlots(d, BLACK), (std::vector<int>{15, 8, 2, 0}));
  EXPECT_EQ(d->pieces[32].next, &d->nonePiece) << "the king ends its list at the Board";
  EXPECT_EQ(d->pieces[0].next, &d->nonePiece);
  EXPECT_EQ(d->pieces[17].prev, &d->white.listHead);
  EXPECT_EQ(d->pieces[15].prev, &d->black.listHead);
  // Slots outside both lists, whether captured or never placed, link both ways to nonePiece.
  for (int slot : {19, 20, 23, 24, 26, 30, 1, 9}) {
    EXPECT_EQ(d->pieces[slot].next, &d->nonePiece) << "slot " << slot;
    EXPECT_EQ(d->pieces[slot].prev, &d->nonePiece) << "slot " << slot;
  }

  EXPECT_EQ(d->at(0x04), &d->pieces[32]);
  EXPECT_EQ(d->at(0x66), &d->pieces[21]);
  EXPECT_EQ(d->pieces[21].kind, &d->kinds[8]) << "the promoted knight keeps its kind";
  EXPECT_EQ(d->pieces[21].kindCopy.letter, 'N');
  EXPECT_EQ(d->at(0x13), &d->nonePiece) << "the captured pawn's square is empty";
  EXPECT_EQ(d->at(0x44), &d->nonePiece);
  EXPECT_EQ(d->at(NO_SQUARE), &d->nonePiece);
  // Negative squares and squares with a 0x88 bit set read as offBoardPiece, while NO_SQUARE reads
  // as the empty nonePiece.
  for (int sq : {-128, -1, 0x08, 0x0F, 0x78, 0x80, 0x88, 0xFF}) EXPECT_EQ(d->at(sq), &d->offBoardPiece) << sq;

  for (const Piece* sentinel : {&d->nonePiece, &d->offBoardPiece}) {
    EXPECT_EQ(sentinel->kindCopy.code, EMPTY_CODE);
    EXPECT_EQ(sentinel->colour, 0);
    EXPECT_EQ(sentinel->square, NO_SQUARE);
    EXPECT_EQ(sentinel->kind, &d->kinds[EMPTY_CODE]);
    EXPECT_EQ(sentinel->next, &d->nonePiece);
  }

  EXPECT_EQ(d->pieces[5].value, 321);
  EXPECT_EQ(d->prepared.openFileRookBonus, 4);
  // The bonus edited in the source's tables is seen through the copy's kind 8, which shows that
  // squareBonus was rebased into the copy's own prepared tables.
  EXPECT_EQ(d->kinds[8].squareBonus[0x25], -11);
  EXPECT_EQ(d->nonPawnMaterial, 1234);
  EXPECT_EQ(d->pieceCount, 12);
  EXPECT_EQ(d->threadId, 5);
  EXPECT_EQ(d->nodes, 0u);
}

TEST(Board, CopyPositionTakesEverythingButTheMoveStack) {
  auto board = std::make_unique<Board>();
  Position src{}, dst{};
  // The two move stacks are seeded with different values, so a copied stack would show.
  for (int i = 0; i < MOVE_STACK_SIZE; i++) {
    src.moveStack[i] = Move(i + 1);
    dst.moveStack[i] = Move(0x4000 + i);
  }
  src.key = 0x123456789ABCDEFull;
  src.side = BLACK;
  src.positionFlags = PF_CASTLING | PF_PLY_TERM;
  src.killers[1] = 0x3414;
  src.pg = board.get();
  src.listEnd = src.moveStack + 7;
  src.cur = src.moveStack + 9;
  src.inCheck = 1;
  copyPosition(&dst, &src);
  EXPECT_EQ(dst.moveStack[0], 0x4000);
  EXPECT_EQ(dst.moveStack[MOVE_STACK_SIZE - 1], 0x4000 + MOVE_STACK_SIZE - 1);
  // cur restarts at the destination's stack base, whereas listEnd keeps the source's address
  // unchanged.
  EXPECT_EQ(dst.cur, dst.moveStack);
  EXPECT_EQ(dst.listEnd, src.moveStack + 7) << "listEnd is copied as it is";
  EXPECT_EQ(dst.pg, board.get());
  EXPECT_EQ(dst.key, src.key);
  EXPECT_EQ(dst.side, BLACK);
  EXPECT_EQ(dst.positionFlags, src.positionFlags);
  EXPECT_EQ(dst.killers[1], 0x3414);
  EXPECT_EQ(dst.inCheck, 1);
}

TEST(Board, CopyFromMasterRebasesIntoTheHelpersBoard) {
  auto masterBoard = handPlacedSource();
  auto helperBoard = std::make_unique<Board>();
  initBoard(helperBoard.get());
  Position master{}, helper{};
  master.pg = masterBoard.get();
  master.side = BLACK;
  master.sideInfo = &masterBoard->black;
  master.capturedPiece = &masterBoard->pieces[20];
  master.threatenedPiece = &masterBoard->nonePiece;
  master.pieceCursor = &masterBoard->pieces[2];
  master.key = 42;
  master.cur = master.moveStack + 3;
  master.listEnd = master.moveStack + 5;
  helper.pg = helperBoard.get();

  // Each pointer into the master's Board is rebased onto the same member of the helper's Board,
  // and cur and listEnd both restart at the helper's stack base, so the helper begins with an
  // empty move list.
  copyFromMaster(&helper, &master);
  Board* h = helperBoard.get();
  EXPECT_EQ(helper.pg, h);
  EXPECT_EQ(helper.sideInfo, &h->black);
  EXPECT_EQ(helper.capturedPiece, &h->pieces[20]);
  EXPECT_EQ(helper.threatenedPiece, &h->nonePiece);
  EXPECT_EQ(helper.pieceCursor, &h->pieces[2]);
  EXPECT_EQ(helper.cur, helper.moveStack);
  EXPECT_EQ(helper.listEnd, helper.moveStack);
  EXPECT_EQ(helper.key, 42u);
  // The board contents are copied too: the Black king from slot 0 stands on 0x74 in the helper's
  // Board.
  EXPECT_EQ(h->at(0x74), &h->pieces[0]);
  expectSelfContained(h);
}

TEST(Board, InitPositionSetsTheFirstKillerAndTheBoard) {
  auto board = std::make_unique<Board>();
  Position p{};
  p.killers[0] = 0x1234;
  initPosition(&p, board.get());
  EXPECT_EQ(p.killers[0], NO_MOVE);
  EXPECT_EQ(p.pg, board.get());
}

TEST(Board, FindPromotionPiece) {
  // findPromotionPiece answers with kinds inside mainBoard, so mainBoard is initialised first.
  initBoard(&mainBoard);
  struct Case {
    char letter;
    int colour;
    int code;  // -1: none
  } cases[] = {{'Q', WHITE, 11}, {'R', WHITE, 10}, {'B', WHITE, 9},  {'N', WHITE, 8}, {'Q', BLACK, 1},
               {'R', BLACK, 2},  {'B', BLACK, 3},  {'N', BLACK, 4},  {'K', WHITE, -1}, {'P', WHITE, -1},
               {'K', BLACK, -1}, {'P', BLACK, -1}, {'E', 0, -1},     {'X', WHITE, -1}};
  // Only the queen, rook, bishop and knight of the given colour match, using uppercase letters for
  // either colour; king, pawn, the empty kind and unknown letters give null.
  for (const Case& c : cases) {
    PieceKind* k = findPromotionPiece(c.letter, c.colour);
    if (c.code < 0) {
      EXPECT_EQ(k, nullptr) << c.letter << " " << c.colour;
    } else {
      ASSERT_NE(k, nullptr) << c.letter << " " << c.colour;
      EXPECT_EQ(k, &mainBoard.kinds[c.code]);
    }
  }
}

TEST(Board, SameMoveComparesWholeWords) {
  // The two moves share their low twelve bits and differ only above them, so the comparison must
  // cover the whole word.
  Move a = 0x3070 + 0x1000, b = 0x3070 + 0x2000;
  EXPECT_EQ(sameMove(&a, &a), 1);
  EXPECT_EQ(sameMove(&a, &b), 0);
  EXPECT_EQ(differentMove(&a, &b), 1);
  EXPECT_EQ(differentMove(&b, &b), 0);
}

TEST(Board, FlagAccessors) {
  Position p{};
  // With both flag words set to all ones, each accessor returns its own mask bit rather than 1, so
  // callers get a non-zero value, not a bool; isTerminal yields the same 0x800 as isAllQuiets.
  p.nodeFlags = 0xFFFF;
  p.positionFlags = 0xFFFF;
  EXPECT_EQ(isSpecialMove(&p), 0x1);
  EXPECT_EQ(isThreatFound(&p), 0x8);
  EXPECT_EQ(isSingular(&p), 0x20);
  EXPECT_EQ(isCapturesOnly(&p), 0x40);
  EXPECT_EQ(isMateThreat(&p), 0x80);
  EXPECT_EQ(isReduced(&p), 0x200);
  EXPECT_EQ(isExtended(&p), 0x400);
  EXPECT_EQ(isAllQuiets(&p), 0x800);
  EXPECT_EQ(isPawnEndingCapture(&p), 0x1000);
  EXPECT_EQ(isHelperRoot(&p), 0x2000);
  EXPECT_EQ(isTerminal(&p), 0x800);
  EXPECT_EQ(canCastleBlackShort(&p), 0x4);
  EXPECT_EQ(canCastleWhiteShort(&p), 0x2);
}
