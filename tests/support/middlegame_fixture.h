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
#include "game.h"
#include "keys.h"
#include "middlegame.h"
#include "prepare.h"
#include "weights.h"

namespace mgtest {

// Keys (their tables are bound into the kind templates), attack tables and the
// main Board's kinds (where set-up looks up a promoted piece's kind), once.
inline void buildEngineTables() {
  static const bool built = (drawZobristKeys(), initAttackTables(), initBoard(&mainBoard), true);
  (void)built;
}

// A Board holding one position, with its Position, flags and reversible plies.
struct Prepared {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  std::unique_ptr<Position> pos = std::make_unique<Position>();
  int32_t flags = 0;
  int plies = 0;
  int side = WHITE;
  int score = 0;

  Prepared() {
    buildEngineTables();
    initBoard(board.get());
    initPosition(pos.get(), board.get());
  }
  Board* operator->() { return board.get(); }
  PreparedEval& pe() { return board->prepared; }
  int16_t entry(int table, int sq) { return pe().pieceSquareTables[table / 6][table % 6][sq]; }
};

// The position's flags without the castling rights whose corner rook is gone,
// as the root preparation leaves them; the position itself keeps its flags.
inline int withoutLostRights(Position* pos) {
  int32_t kept = pos->positionFlags;
  dropLostCastlingRights(pos);
  int32_t flags = pos->positionFlags;
  pos->positionFlags = kept;
  return flags;
}

// Sets up a FEN on p's Board through the game record, as slot 5 does.
inline bool setUp(Prepared& p, const std::string& fen) {
  if (parseFen(fen.c_str()) != 0 || setupPosition(p.pos.get(), &gameRecord) != 0) return false;
  p.side = p.pos->side;
  p.flags = withoutLostRights(p.pos.get());
  return true;
}

// What the root preparation does around the call: derive the weights, clear
// the block, set the occupied squares, prepare.
inline int prepareOn(Board* b, int32_t* flags, uint64_t occupied, int plies, int side) {
  buildEngineTables();
  setMiddlegameWeights(*b);
  std::memset(static_cast<void*>(&b->prepared), 0, sizeof b->prepared);
  b->prepared.occupied = occupied;
  return prepareMiddlegameEval(b, flags, plies, side);
}

inline int prepare(Prepared& p) {
  p.score = prepareOn(p.board.get(), &p.flags, p.pos->allBits, p.plies, p.side);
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
