/*
 * Writes a position back as FEN text, each part appended in turn to one string: the placement read
 * from a board of 16 squares per rank, the side to move, the castling letters, and the en-passant
 * square.
 */
#include "positionfen.h"

#include "board.h"

namespace {

// In the order a FEN lists them.
constexpr struct {
  int flag;
  char letter;
} CASTLING_LETTERS[] = {
    {PF_WHITE_SHORT, 'K'},
    {PF_WHITE_LONG, 'Q'},
    {PF_BLACK_SHORT, 'k'},
    {PF_BLACK_LONG, 'q'},
};

// Ranks run from 8 down to 1. A back rank of rook, e-file king and rook with empty squares between
// gives "r3k2r".
void appendPlacement(const Board* b, std::string* fen) {
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const Piece* p = b->at(16 * rank + file);
      if (p->kindCopy.type == TYPE_EMPTY) {
        empty++;
        continue;
      }
      // A run of empty squares is written as its count just before the next piece.
      if (empty > 0) *fen += char('0' + empty);
      empty = 0;
      *fen += p->kindCopy.letter;
    }
    // A run reaching the h-file is written here, so an empty rank gives "8".
    if (empty > 0) *fen += char('0' + empty);
    if (rank > 0) *fen += '/';
  }
}

void appendCastling(int flags, std::string* fen) {
  size_t before = fen->size();
  for (const auto& c : CASTLING_LETTERS)
    if (flags & c.flag) *fen += c.letter;
  // With no castling flag set, FEN wants "-".
  if (fen->size() == before) *fen += '-';
}

void appendEpSquare(const Position* pos, std::string* fen) {
  // A square is written only when the position flags en passant as possible and the square is on
  // the board.
  if (!(pos->nodeFlags & NF_EP_POSSIBLE) || !onBoard(pos->epSquare)) {
    *fen += '-';
    return;
  }
  *fen += char('a' + fileOf(pos->epSquare));
  *fen += char('1' + rankOf(pos->epSquare));
}

}  // namespace

std::string positionFen(const Position* pos) {
  std::string fen;
  appendPlacement(pos->pg, &fen);
  fen += pos->side == WHITE ? " w " : " b ";
  appendCastling(pos->positionFlags, &fen);
  fen += ' ';
  appendEpSquare(pos, &fen);
  return fen;
}
