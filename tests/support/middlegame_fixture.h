// Boards set up from FEN texts for the preparation tests, and the work the
// root preparation does before it calls the middlegame preparation.
#pragma once

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "middlegame.h"
#include "weights.h"

namespace mgtest {

// LOCAL STAND-IN for the position set-up of the moves unit: places the pieces
// of a FEN on a Board the way the set-up does (slots, lists, counts, material).
inline bool placeFen(Board* b, const std::string& placement) {
  auto tmp = std::make_unique<Board>();
  initBoard(tmp.get());
  for (int i = 0; i < PIECE_SLOTS; i++) {
    Piece& p = tmp->pieces[i];
    setPieceKind(&p, &tmp->kinds[slotCode(i)]);
    p.colour = 0;
    p.square = NO_SQUARE;
    p.value = 0;
  }
  int sq = 0x70;
  for (char c : placement) {
    if (c == '/') {
      sq -= 24;
      continue;
    }
    if (c >= '1' && c <= '8') {
      sq += c - '0';
      continue;
    }
    int colour = std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK;
    int slot = -1;
    for (int i = 0; i < PIECE_SLOTS && slot < 0; i++)
      if (tmp->pieces[i].colour == 0 && tmp->pieces[i].kind->letter == c) slot = i;
    if (slot < 0 && std::toupper(static_cast<unsigned char>(c)) != 'K') {
      for (int i = 0; i < PIECE_SLOTS && slot < 0; i++)
        if (tmp->pieces[i].colour == 0 && tmp->pieces[i].kind->type == TYPE_PAWN &&
            tmp->pieces[i].kind->colour == colour)
          slot = i;
      if (slot >= 0) {
        for (PieceKind& k : tmp->kinds)
          if (k.letter == c) setPieceKind(&tmp->pieces[slot], &k);
      }
    }
    if (slot < 0) return false;
    tmp->pieces[slot].colour = colour;
    tmp->pieces[slot].square = sq;
    sq++;
  }
  for (PieceKind& k : tmp->kinds) k.currentValue = k.valueA;
  copyBoard(b, tmp.get());
  b->nonPawnMaterial = 0;
  b->pieceCount = 0;
  for (PieceKind& k : b->kinds) k.count = 0;
  for (SideInfo* s : {&b->white, &b->black})
    for (int& n : s->pawnsOnFile) n = 0;
  for (int colour : {WHITE, BLACK}) {
    for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next) {
      p->kind->count++;
      b->pieceCount++;
      if (p->kind->type == TYPE_PAWN)
        b->side(colour)->pawnsOnFile[fileOf(p->square) + 1]++;
      else if (p->kind->type != TYPE_KING)
        b->nonPawnMaterial += p->kind->valueA;
    }
  }
  return true;
}

inline int castlingOf(const std::string& field) {
  int rights = 0;
  for (char c : field) {
    if (c == 'K') rights |= PF_WHITE_SHORT;
    if (c == 'Q') rights |= PF_WHITE_LONG;
    if (c == 'k') rights |= PF_BLACK_SHORT;
    if (c == 'q') rights |= PF_BLACK_LONG;
  }
  return rights;
}

inline uint64_t occupancy(Board* b) {
  uint64_t occ = 0;
  for (int colour : {WHITE, BLACK})
    for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next)
      occ |= uint64_t(1) << (rankOf(p->square) * 8 + fileOf(p->square));
  return occ;
}

// A Board holding one position, with its flags and reversible plies.
struct Prepared {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  int32_t flags = 0;
  int plies = 0;
  int side = WHITE;
  int score = 0;

  Board* operator->() { return board.get(); }
  PreparedEval& pe() { return board->prepared; }
  int16_t entry(int table, int sq) { return pe().pieceSquareTables[table / 6][table % 6][sq]; }
};

// Sets up "placement side castling" on p's Board (its old contents stay where
// the set-up does not write them).
inline bool setUp(Prepared& p, const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side = "w", castling = "-";
  in >> placement >> side >> castling;
  if (!placeFen(p.board.get(), placement)) return false;
  p.side = side == "b" ? BLACK : WHITE;
  p.flags = castlingOf(castling);
  // Rights whose king or rook is gone are dropped, as set-up and root preparation do.
  Board* b = p.board.get();
  auto holds = [&](int sq, int colour, int type) {
    return b->at(sq)->colour == colour && b->at(sq)->kindCopy.type == type;
  };
  if (!holds(0x04, WHITE, TYPE_KING)) p.flags &= ~(PF_WHITE_SHORT | PF_WHITE_LONG);
  if (!holds(0x74, BLACK, TYPE_KING)) p.flags &= ~(PF_BLACK_SHORT | PF_BLACK_LONG);
  if (!holds(0x07, WHITE, TYPE_ROOK)) p.flags &= ~PF_WHITE_SHORT;
  if (!holds(0x00, WHITE, TYPE_ROOK)) p.flags &= ~PF_WHITE_LONG;
  if (!holds(0x77, BLACK, TYPE_ROOK)) p.flags &= ~PF_BLACK_SHORT;
  if (!holds(0x70, BLACK, TYPE_ROOK)) p.flags &= ~PF_BLACK_LONG;
  return true;
}

// What the root preparation does around the call: derive the weights, clear
// the block, set the occupied squares, prepare.
inline int prepare(Prepared& p) {
  static const bool attackTablesBuilt = (initAttackTables(), true);
  (void)attackTablesBuilt;
  setMiddlegameWeights(*p.board);
  std::memset(static_cast<void*>(&p.board->prepared), 0, sizeof p.board->prepared);
  p.board->prepared.occupied = occupancy(p.board.get());
  p.score = prepareMiddlegameEval(p.board.get(), &p.flags, p.plies, p.side);
  return p.score;
}

inline int prepareFen(Prepared& p, const std::string& fen, int plies = 0) {
  if (!setUp(p, fen)) return -99999;
  p.plies = plies;
  return prepare(p);
}

// The FEN with ranks reversed and colours exchanged (castling rights and side too).
inline std::string mirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side = "w", castling = "-";
  in >> placement >> side >> castling;
  std::string ranks[8];
  int n = 0;
  std::string cur;
  for (char c : placement) {
    if (c == '/') {
      ranks[n++] = cur;
      cur.clear();
    } else {
      cur += std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    }
  }
  ranks[n] = cur;
  std::string out;
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  std::string rights;
  for (char c : std::string("KQkq")) {
    char swapped = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    if (castling.find(swapped) != std::string::npos) rights += c;
  }
  return out + (side == "b" ? " w " : " b ") + (rights.empty() ? "-" : rights);
}

inline int mirrorSquare(int sq) { return sq ^ 0x70; }

}  // namespace mgtest
