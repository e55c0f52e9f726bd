/*
 * Builds evaluation-test boards from FEN piece-placement fields. placePieces assigns each letter
 * to a free piece slot on a scratch board, copies that board into the target, then rebuilds
 * counts, occupancy, pawn-file counts and non-pawn material from the placed pieces alone. The
 * other helpers mirror placements and table edits between colours, fill tables with a recognisable
 * pattern, and list every on-board piece-square entry whose change differs from the expected
 * edits.
 */
#include "evalboard.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "bitboard.h"

namespace {

// A piece's code is its index in the string. Black pieces take 0 to 5, the space takes 6, and
// white pieces take 7 to 12, so 'Q' gives 11; the space is rejected explicitly.
int codeOfLetter(char c) {
  const char* letters = "kqrbnp PNBRQK";
  const char* at = std::strchr(letters, c);
  if (!at || c == ' ') throw std::invalid_argument("bad piece letter");
  return static_cast<int>(at - letters);
}

// A free slot of the piece's own kind, else a free pawn slot of its colour.
int freeSlot(const Board& b, int code) {
  // Pass 0 looks for the piece's own code. Pass 1 falls back to a pawn slot of its colour: code 5
  // for black and 7 for white. A third white queen, for example, takes a free white pawn slot.
  for (int pass = 0; pass < 2; pass++) {
    int wanted = pass == 0 ? code : (code < EMPTY_CODE ? 5 : 7);
    for (int i = 0; i < PIECE_SLOTS; i++)
      if (slotCode(i) == wanted && b.pieces[i].colour == 0) return i;
  }
  throw std::invalid_argument("too many pieces");
}

Board scratch;

}  // namespace

void placePieces(Board& b, const std::string& placement) {
  initBoard(&scratch);
  // Every slot is marked colourless and off the board, so freeSlot treats all slots as free.
  for (int i = 0; i < PIECE_SLOTS; i++) {
    scratch.pieces[i].colour = 0;
    scratch.pieces[i].square = NO_SQUARE;
  }
  // FEN lists the eighth rank first, so the first square written is rank 7, file 0, which is 112
  // (0x70). Each '/' drops a rank, and each digit skips that many files.
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      rank--, file = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      file += c - '0';
    } else {
      int code = codeOfLetter(c);
      int slot = freeSlot(scratch, code);
      Piece& p = scratch.pieces[slot];
      setPieceKind(&p, &scratch.kinds[code]);
      p.colour = code > EMPTY_CODE ? WHITE : BLACK;
      p.square = rank * 16 + file++;
    }
  }
  initBoard(&b);
  copyBoard(&b, &scratch);
  // These totals are zeroed so the loop below rebuilds them only from the pieces actually placed.
  std::memset(&b.prepared, 0, sizeof b.prepared);
  std::memset(b.white.pawnsOnFile, 0, sizeof b.white.pawnsOnFile);
  std::memset(b.black.pawnsOnFile, 0, sizeof b.black.pawnsOnFile);
  for (PieceKind& k : b.kinds) k.count = 0;
  b.nonPawnMaterial = b.pieceCount = 0;
  b.thinMaterial = 0;
  for (Piece& p : b.pieces) {
    // Empty slots and off-board squares are skipped.
    if (p.colour == 0 || !onBoard(p.square)) continue;
    p.kind->count++;
    b.pieceCount++;
    b.prepared.occupied |= squareBit[p.square];
    int type = p.kindCopy.type;
    if (type == TYPE_PAWN)
      b.side(p.colour)->pawnsOnFile[fileOf(p.square) + 1]++;
    else if (type != TYPE_KING)
      b.nonPawnMaterial += p.kindCopy.valueA;
  }
}

// Rank groups are copied from last to first with the case of every letter swapped:
// "8/8/8/8/8/8/4P3/4K3" becomes "4k3/4p3/8/8/8/8/8/8".
std::string mirrorPlacement(const std::string& placement) {
  std::string out;
  size_t end = placement.size();
  while (true) {
    size_t slash = placement.rfind('/', end - 1);
    size_t begin = slash == std::string::npos ? 0 : slash + 1;
    for (size_t i = begin; i < end; i++) {
      char c = placement[i];
      out += std::isalpha(static_cast<unsigned char>(c)) ? (std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c)) : c;
    }
    if (slash == std::string::npos) break;
    out += '/';
    end = slash;
  }
  return out;
}

// The name is not validated: "e4" gives 3 * 16 + 4 = 52.
int squareOf(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

std::vector<TableEdit> mirrorEdits(const std::vector<TableEdit>& edits) {
  std::vector<TableEdit> out;
  // Each edit swaps side by negating its colour and moves to the mirrored square; its kind and
  // amount are unchanged.
  for (const TableEdit& e : edits) out.push_back({-e.colour, e.kind, mirrorSquare(e.square), e.amount});
  return out;
}

void fillTablePattern(Board& b) {
  for (int c = 0; c < 2; c++)
    for (int k = 0; k < 6; k++)
      for (int sq = 0; sq < 120; sq++) b.prepared.pieceSquareTables[c][k][sq] = static_cast<int16_t>(100 * (6 * c + k) + sq);
}

std::string squareName(int sq) { return std::string{static_cast<char>('a' + fileOf(sq)), static_cast<char>('1' + rankOf(sq))}; }

std::vector<std::string> tableMismatches(const PreparedEval& before, const PreparedEval& after,
                                         const std::vector<TableEdit>& edits) {
  int expected[2][6][120];
  for (int c = 0; c < 2; c++)
    for (int k = 0; k < 6; k++)
      for (int sq = 0; sq < 120; sq++) expected[c][k][sq] = before.pieceSquareTables[c][k][sq];
  for (const TableEdit& e : edits) {
    // WHITE selects table 0; any other colour selects table 1.
    int& entry = expected[e.colour == WHITE ? 0 : 1][e.kind][e.square];
    entry = static_cast<int16_t>(entry + e.amount);
  }
  static const char* KIND_NAMES[6] = {"K", "Q", "R", "B", "N", "P"};
  std::vector<std::string> lines;
  for (int c = 0; c < 2; c++)
    for (int k = 0; k < 6; k++)
      for (int sq = 0; sq < 120; sq++) {
        // Off-board indices, the gaps in the 16-wide layout, are never reported.
        if (!onBoard(sq) || expected[c][k][sq] == after.pieceSquareTables[c][k][sq]) continue;
        // Each line gives changes relative to before, for example "white Q e4: expected change 5,
        // got 0".
        lines.push_back(std::string(c == 0 ? "white " : "black ") + KIND_NAMES[k] + " " + squareName(sq) + ": expected change " +
                        std::to_string(expected[c][k][sq] - before.pieceSquareTables[c][k][sq]) + ", got " +
                        std::to_string(after.pieceSquareTables[c][k][sq] - before.pieceSquareTables[c][k][sq]));
      }
  return lines;
}
