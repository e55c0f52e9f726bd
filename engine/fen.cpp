// Reading a FEN text into the game record.
#include <cctype>
#include <cstring>

#include "game.h"
#include "placement.h"

namespace {

constexpr int ALL_CASTLING = PF_WHITE_SHORT | PF_WHITE_LONG | PF_BLACK_SHORT | PF_BLACK_LONG;

struct PieceCounts {
  int kings, queens, rooks, bishops, knights, pawns;
};

// Whitespace other than a plain space, such as a tab or newline, is skipped inside the placement,
// while a plain space ends the field.
bool isBlankLike(char c) { return c != ' ' && std::isspace(static_cast<unsigned char>(c)); }

// Extra pieces beyond the standard set take free pawn slots.
bool fitsSlots(const PieceCounts& c) {
  // How far a count exceeds the standard set, e.g. three knights against two slots gives one.
  auto beyond = [](int n, int slots) { return n > slots ? n - slots : 0; };
  // Two queens with seven pawns use 7 + 1 = 8 pawn slots and pass; with eight pawns they use 9 and
  // fail.
  int pawnSlotsUsed =
      c.pawns + beyond(c.queens, 1) + beyond(c.rooks, 2) + beyond(c.bishops, 2) + beyond(c.knights, 2);
  return c.kings == 1 && pawnSlotsUsed <= 8;
}

void countPiece(PieceCounts* c, char upper) {
  switch (upper) {
    case 'K': c->kings++; break;
    case 'Q': c->queens++; break;
    case 'R': c->rooks++; break;
    case 'B': c->bishops++; break;
    case 'N': c->knights++; break;
    // Only piece letters reach here, so the default counts 'P'.
    default: c->pawns++; break;
  }
}

// The zero check is needed because strchr would find the string's terminator for a zero char.
bool isPieceLetter(char c) { return c != 0 && std::strchr("KQRBNPkqrbnp", c) != nullptr; }

bool atEnd(const char* p) { return *p == 0; }
bool endsField(const char* p) { return *p == 0 || *p == ' '; }
const char* skipBlanks(const char* p) {
  while (*p == ' ') p++;
  return p;
}

// A dash or "nil" for none; advances p past it.
bool readNone(const char** p) {
  if (**p == '-') {
    *p += 1;
    return true;
  }
  // strncmp stops at a mismatching terminator, so a text shorter than three chars is read safely.
  if (std::strncmp(*p, "nil", 3) == 0) {
    *p += 3;
    return true;
  }
  return false;
}

constexpr char RIGHT_LETTERS[] = "KQkq";
constexpr int RIGHTS[4] = {PF_WHITE_SHORT, PF_WHITE_LONG, PF_BLACK_SHORT, PF_BLACK_LONG};

struct FenFields {
  int side = WHITE;
  int castling = ALL_CASTLING;
  int epSquare = NO_SQUARE;
};

// The fields after the placement. False for a text that does not parse.
bool readFields(const char* p, FenFields* f) {
  p = skipBlanks(p);
  if (*p == 'W' || *p == 'w')
    f->side = WHITE;
  else if (*p == 'B' || *p == 'b')
    f->side = BLACK;
  else
    return false;
  p++;
  // The side field must be exactly one letter.
  if (!endsField(p)) return false;
  p = skipBlanks(p);
  // A text that ends here keeps every castling right and no en-passant square.
  if (atEnd(p)) return true;

  // Once a castling field is present, only the letters it lists grant rights.
  f->castling = 0;
  if (readNone(&p)) {
    if (!endsField(p)) return false;
  } else {
    // A repeated letter ORs the same bit again, and the letters may come in any order.
    for (; !endsField(p); p++) {
      const char* at = std::strchr(RIGHT_LETTERS, *p);
      if (!at) return false;
      f->castling |= RIGHTS[at - RIGHT_LETTERS];
    }
  }
  p = skipBlanks(p);
  if (atEnd(p)) return true;

  if (readNone(&p)) return endsField(p);
  if (p[0] < 'a' || p[0] > 'h' || p[1] < '1' || p[1] > '8') return false;
  // Squares use sixteen per rank, so "e3" gives 4 + 16 * 2 = 36.
  f->epSquare = (p[0] - 'a') + 16 * (p[1] - '1');
  return endsField(p + 2);
}

}  // namespace

// With no space, find returns npos and substr takes the whole text.
std::string_view placementField(std::string_view fen) { return fen.substr(0, fen.find(' ')); }

bool readPlacement(std::string_view field, Placement* out) {
  std::memset(out->letters, 0, sizeof out->letters);
  out->count = 0;
  PieceCounts counts[2] = {};
  // Ranks are read from the eighth down, as FEN lists them.
  int rank = 7, file = 0;
  for (char c : field) {
    if (isBlankLike(c)) continue;
    // Rank 0 with file 8 means h1 is already filled.
    if (rank == 0 && file == 8) return false;  // anything after h1
    if (c == '/') {
      if (file != 8 || rank == 0) return false;
      rank--;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return false;
    } else if (isPieceLetter(c)) {
      if (file >= 8) return false;
      int square = 16 * rank + file++;
      out->letters[square] = c;
      // order keeps the reading order of the pieces.
      out->order[out->count++] = static_cast<uint8_t>(square);
      bool white = std::isupper(static_cast<unsigned char>(c));
      countPiece(&counts[white], static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    } else {
      return false;
    }
  }
  // Exactly eight full ranks must have been read, and each colour's counts must fit its slots.
  return rank == 0 && file == 8 && fitsSlots(counts[0]) && fitsSlots(counts[1]);
}

int checkedEpSquare(const Placement& placement, int side, int epSquare) {
  if (epSquare == NO_SQUARE || !onBoard(epSquare)) return NO_SQUARE;
  // White to move needs the target on rank index 5, Black on index 2.
  if (rankOf(epSquare) != (side == WHITE ? 5 : 2)) return NO_SQUARE;
  char enemyPawn = side == WHITE ? 'p' : 'P';
  // The target must be empty, and the square 16 * side below it must hold the opposing pawn.
  if (placement.letters[epSquare] != 0 || placement.letters[epSquare - 16 * side] != enemyPawn) return NO_SQUARE;
  return epSquare;
}

int parseFen(const char* fen) {
  gameWinner = GAME_UNDECIDED;
  const char* text = fen ? fen : START_FEN;
  std::string_view field = placementField(text);
  Placement placement;
  FenFields fields;
  // Both readers finish before any game state is written, so a failure leaves the record
  // untouched.
  if (!readPlacement(field, &placement) || !readFields(text + field.size(), &fields)) return -1;

  GameRecord* g = &gameRecord;
  g->text = text;
  g->startPosition = fen ? 0 : 1;
  g->moveNumber = fen ? 21 : 1;
  g->side = fields.side;
  g->castling = fields.castling;
  // An implausible en-passant square is dropped to NO_SQUARE rather than rejecting the text.
  g->epSquare = checkedEpSquare(placement, fields.side, fields.epSquare);
  g->reversiblePlies = 0;
  g->movesSinceSetup = 0;
  // Both game clocks stop and restart from zero.
  for (Clock* c : {&whiteClock, &blackClock}) {
    clockStop(c);
    c->accumulatedMs = 0;
  }
  return 0;
}
