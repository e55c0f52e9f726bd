// Positions for the preparation tests, built from the piece field of a FEN.
// STAND-IN until the FEN set-up lands on main: then build through it.
#pragma once

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"

struct TestPosition {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  Position pos{};
};

inline int pieceCodeOf(char letter) {
  static const char LETTERS[] = "kqrbnp PNBRQK";
  const char* at = std::strchr(LETTERS, letter);
  return at && letter != ' ' ? int(at - LETTERS) : -1;
}

// The fixed slots of a code, in the order they are taken; a piece beyond them
// takes a free pawn slot of its colour (a promoted piece).
inline std::vector<int> slotsOfCode(int code) {
  std::vector<int> slots;
  for (int s = 0; s < PIECE_SLOTS; s++)
    if (slotCode(s) == code) slots.push_back(s);
  return slots;
}

// Counts, material and pawn files as the set-up keeps them.
inline void countPieces(Board& b) {
  for (PieceKind& k : b.kinds) k.count = 0;
  b.nonPawnMaterial = 0;
  b.pieceCount = 0;
  for (SideInfo* s : {&b.white, &b.black}) std::memset(s->pawnsOnFile, 0, sizeof s->pawnsOnFile);
  for (int colour : {WHITE, BLACK})
    for (Piece* p = b.side(colour)->listHead.next; !isNone(p, &b); p = p->next) {
      p->kind->count++;
      b.pieceCount++;
      int type = p->kindCopy.type;
      if (type == TYPE_PAWN)
        b.side(colour)->pawnsOnFile[fileOf(p->square) + 1]++;
      else if (type != TYPE_KING)
        b.nonPawnMaterial += p->kind->valueA;
    }
}

// placement: the piece field of a FEN, where a letter after '+' is a promoted
// piece (it takes a pawn slot); side +1 or -1.
inline std::unique_ptr<TestPosition> makePosition(const std::string& placement, int side, int plies = 0) {
  static const bool attackTablesBuilt = (initAttackTables(), true);
  (void)attackTablesBuilt;
  auto t = std::make_unique<TestPosition>();
  struct Placed {
    int slot, square, code;
  };
  std::vector<Placed> placed;
  std::vector<int> used(PIECE_SLOTS, 0);
  int rank = 7, file = 0;
  bool promoted = false;
  for (char c : placement) {
    if (c == '+') {
      promoted = true;
    } else if (c == '/') {
      rank--;
      file = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      file += c - '0';
    } else {
      int code = pieceCodeOf(c);
      int sq = rank * 16 + file++;
      int slot = -1;
      if (!promoted)
        for (int s : slotsOfCode(code))
          if (!used[s] && slot < 0) slot = s;
      promoted = false;
      if (slot >= 0) {
        placed.push_back({slot, sq, -1});
      } else {
        for (int s : slotsOfCode(code < 6 ? 5 : 7))
          if (!used[s] && slot < 0) slot = s;
        placed.push_back({slot, sq, code});
      }
      used[slot] = 1;
    }
  }
  Board* b = t->board.get();
  auto scratch = std::make_unique<Board>();
  initBoard(scratch.get());
  for (Piece& p : scratch->pieces) {
    p.colour = 0;
    p.square = NO_SQUARE;
  }
  for (const Placed& pp : placed) {
    Piece& p = scratch->pieces[pp.slot];
    if (pp.code >= 0) setPieceKind(&p, &scratch->kinds[pp.code]);
    p.colour = p.kind->colour;
    p.square = pp.square;
  }
  copyBoard(b, scratch.get());
  b->parentBoard = b;
  countPieces(*b);
  Position& pos = t->pos;
  initPosition(&pos, b);
  pos.side = side;
  pos.opponent = -side;
  pos.sideInfo = b->side(side);
  pos.reversiblePlies = plies;
  pos.capturedPiece = &b->nonePiece;
  pos.lastMove = NO_MOVE;
  pos.epSquare = NO_SQUARE;
  uint64_t own = 0, enemy = 0;
  for (int colour : {WHITE, BLACK})
    for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next)
      (colour == side ? own : enemy) |= squareBit[p->square];
  pos.sideBits = own;
  pos.enemyBits = enemy;
  pos.allBits = own | enemy;
  return t;
}
