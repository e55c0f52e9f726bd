/*
 * Builds the pawn-structure part of a Board's PreparedEval from the two piece lists. collectSide
 * walks one side's list. It sends each pawn to notePawn, which tightens both colours' per-file
 * rank records, and puts every other piece into the piece and x-ray sets. collectPawnStructure
 * then derives pawn attacks, zones, fixed pawns and the starting cover sets, and finishes with
 * buildPawnReachAndCover, which reads those zones. resetPawnFiles must run first, because notePawn
 * only narrows the records by min and max. projectPassedPawnSpans reads the finished records and
 * writes into sqBonus.
 */
#include "pawnfacts.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "bitboard.h"
#include "evalaccess.h"

namespace {

// Both colours' pawn bits, plus the lowest and highest file holding any pawn; the bounds start
// inverted so the first pawn sets both.
struct PawnSets {
  uint64_t white = 0;
  uint64_t black = 0;
  int lowestFile = 8;
  int highestFile = -1;
};

// A pawn raises its own file's passRank to its own rank, so squares behind it never count as
// passer squares. For the enemy it bounds passRank on the same file by its rank, and on each
// neighbouring file by one rank short of it. Example: a black pawn on rank 5 of file 4 leaves
// White's passRank at least 5 on file 4 and at least 4 on files 3 and 5.
void notePawn(PreparedEval& pe, PawnSets& sets, int colour, int sq) {
  int r = rankOf(sq), f = fileOf(sq);
  if (colour == WHITE) {
    sets.white |= squareBit[sq];
    PawnFile& own = pawnFile(pe, WHITE, f);
    own.rearRank = std::min(own.rearRank, r);
    own.frontRank = std::max(own.frontRank, r);
    own.passRank = std::max(own.passRank, r);
    PawnFile& enemy = pawnFile(pe, BLACK, f);
    enemy.passRank = std::min(enemy.passRank, r);
    // At the edge files, f - 1 and f + 1 land on the files -1 and 8, which resetPawnFiles clears
    // along with the real ones.
    for (int g : {f - 1, f + 1}) pawnFile(pe, BLACK, g).passRank = std::min(pawnFile(pe, BLACK, g).passRank, r + 1);
  } else {
    sets.black |= squareBit[sq];
    PawnFile& own = pawnFile(pe, BLACK, f);
    own.rearRank = std::max(own.rearRank, r);
    own.frontRank = std::min(own.frontRank, r);
    own.passRank = std::min(own.passRank, r);
    PawnFile& enemy = pawnFile(pe, WHITE, f);
    enemy.passRank = std::max(enemy.passRank, r);
    for (int g : {f - 1, f + 1}) pawnFile(pe, WHITE, g).passRank = std::max(pawnFile(pe, WHITE, g).passRank, r - 1);
  }
  sets.lowestFile = std::min(sets.lowestFile, f);
  sets.highestFile = std::max(sets.highestFile, f);
}

void collectSide(Board& b, const SideInfo& side, int colour, bool pawnsAreXrayTargets, PawnSets& sets) {
  PreparedEval& pe = b.prepared;
  uint64_t& pieces = colour == WHITE ? pe.whitePieces : pe.blackPieces;
  for (Piece* p = side.listHead.next; !isNone(p, &b); p = p->next) {
    int type = p->kindCopy.type;
    uint64_t bit = squareBit[p->square];
    if (type == TYPE_PAWN) {
      notePawn(pe, sets, colour, p->square);
      if (pawnsAreXrayTargets) pe.xrayTargets |= bit;
      continue;
    }
    // Kings go into the x-ray targets, and by kindBit into the sources, but never into the
    // colour's piece set, which therefore holds only non-pawn, non-king men.
    if (type != TYPE_KING) pieces |= bit;
    pe.xrayTargets |= bit;
    if (p->kindCopy.kindBit & (KIND_KING | KIND_SLIDERS)) pe.xraySources |= bit;
  }
}

// Turns a rank and file into a bit through the 16-wide square index.
uint64_t bit(int rank, int file) { return squareBit[rank * 16 + file]; }

// Diagonal squares one rank towards the enemy from (rank, file).
uint64_t forwardDiagonals(int rank, int file) {
  uint64_t set = 0;
  if (file > 0) set |= bit(rank, file - 1);
  if (file < 7) set |= bit(rank, file + 1);
  return set;
}

}  // namespace

// Files -1 and 8 are reset too, so neighbour lookups from the edge files read empty records. Each
// record's empty value is the start that notePawn's min and max narrow from.
void resetPawnFiles(Board& b) {
  PreparedEval& pe = b.prepared;
  for (int f = -1; f <= 8; f++) {
    pawnFile(pe, WHITE, f) = {7, 0, 0};
    pawnFile(pe, BLACK, f) = {0, 7, 7};
  }
  for (SideInfo* side : {&b.white, &b.black}) {
    std::memset(side->sqBonus, 0, sizeof side->sqBonus);
    std::memset(side->sqFlags, 0, sizeof side->sqFlags);
  }
}

// pawnsOnFile is read at f + 1; a count of zero or below means no pawn.
int countOpenFiles(const Board& b) {
  int open = 0;
  for (int f = 0; f < 8; f++)
    if (b.white.pawnsOnFile[f + 1] <= 0 && b.black.pawnsOnFile[f + 1] <= 0) open++;
  return open;
}

void collectPawnStructure(Board& b, bool pawnsAreXrayTargets) {
  PreparedEval& pe = b.prepared;
  PawnSets sets;
  collectSide(b, b.white, WHITE, pawnsAreXrayTargets, sets);
  collectSide(b, b.black, BLACK, pawnsAreXrayTargets, sets);
  // With no pawns at all the bounds stay at 8 and -1, which gives a span of -9.
  pe.pawnFileSpan = sets.highestFile - sets.lowestFile;
  pe.whitePawnAttacks = whitePawnAttackSet(sets.white);
  pe.blackPawnAttacks = blackPawnAttackSet(sets.black);
  pe.whitePawnZone = sets.white | pe.whitePawnAttacks;
  pe.blackPawnZone = sets.black | pe.blackPawnAttacks;
  // A fixed pawn is one that no enemy pawn attacks.
  pe.whiteFixedPawns = sets.white & ~pe.blackPawnAttacks;
  pe.blackFixedPawns = sets.black & ~pe.whitePawnAttacks;
  // The cover sets start as the enemy pawn attacks; buildPawnReachAndCover adds to these starting
  // values.
  pe.whitePawnCover = pe.blackPawnAttacks;
  pe.blackPawnCover = pe.whitePawnAttacks;
  buildPawnReachAndCover(pe, sets.white, sets.black);
}

// A pawn reaches the squares it attacks now and after up to two advances;
// a square held or attacked by enemy pawns stops the advance.
void buildPawnReachAndCover(PreparedEval& pe, uint64_t whitePawns, uint64_t blackPawns) {
  for (int f = 0; f < 8; f++) {
    int counter = 0;
    for (int r = 1; r <= 6; r++) {
      if (pe.blackPawnZone & bit(r, f)) counter = 0;
      // The zone test runs before the own-pawn test, so a pawn standing on an attacked square
      // still starts a count. At 3, the pawn's own rank adds the diagonals one rank ahead, and the
      // next two ranks add those after one and two advances. Example: a pawn on rank 1 marks the
      // diagonals of ranks 2, 3 and 4, unless a black-zone square on rank 2 or 3 ends the count
      // first.
      if (whitePawns & bit(r, f)) counter = 3;
      if (--counter >= 0) pe.whitePawnReach |= forwardDiagonals(r + 1, f);
    }
    counter = 0;
    // Black walks the same way, from rank 6 down to rank 1.
    for (int r = 6; r >= 1; r--) {
      if (pe.whitePawnZone & bit(r, f)) counter = 0;
      if (blackPawns & bit(r, f)) counter = 3;
      if (--counter >= 0) pe.blackPawnReach |= forwardDiagonals(r - 1, f);
    }
  }
  // Behind a reachable square a pawn can still be protected by an advance.
  for (int f = 0; f < 8; f++) {
    int counter = 0;
    for (int r = 7; r >= 1; r--) {
      if (pe.blackPawnZone & bit(r, f)) counter = 0;
      // A count of 7 outlasts the ranks left. Every square from a reachable one down to, but not
      // including, the next black-zone square is therefore covered. Because the zone test comes
      // first, a reachable zone square starts a new run.
      if (pe.whitePawnReach & bit(r, f)) counter = 7;
      if (--counter >= 0) pe.whitePawnCover |= bit(r, f);
    }
    counter = 0;
    for (int r = 0; r <= 6; r++) {
      if (pe.whitePawnZone & bit(r, f)) counter = 0;
      if (pe.blackPawnReach & bit(r, f)) counter = 7;
      if (--counter >= 0) pe.blackPawnCover |= bit(r, f);
    }
  }
}

// For White's lines a loose or attacked Black piece and a White piece under
// pawn attack will not stay where they are; they do not block.
void buildLineBlockers(PreparedEval& pe) {
  // Kings and pawns are in neither piece set, so occupied squares holding them stay in both
  // blocker sets.
  uint64_t blackLoose = pe.blackPieces & (~pe.blackPawnAttacks | pe.whitePawnAttacks);
  uint64_t whiteLoose = pe.whitePieces & (~pe.whitePawnAttacks | pe.blackPawnAttacks);
  // A black piece stays a blocker for White only while a black pawn defends it and no white pawn
  // attacks it.
  pe.whiteLineBlockers = pe.occupied & ~(blackLoose | (pe.whitePieces & pe.blackPawnAttacks));
  pe.blackLineBlockers = pe.occupied & ~(whiteLoose | (pe.blackPieces & pe.whitePawnAttacks));
}

void addFileSpanBonus(Board& b, int colour, int rank, int file, int amount) {
  if (file < 0 || file > 7) return;
  // For White at rank 1 the range is empty. A zero amount takes the loss branch and adds nothing.
  int first = colour > 0 ? 1 : rank + 1;
  int last = colour > 0 ? rank - 1 : 6;
  SideInfo& side = colour > 0 ? b.white : b.black;
  for (int r = first; r <= last; r++) {
    int sq = r * 16 + file;
    if (amount > 0)
      addTo16(sqBonusEntry(side, sq, 0), amount);
    else
      addTo16(sqBonusEntry(side, sq, 8), -amount);
  }
}

void projectPassedPawnSpans(Board& b, int share) {
  PreparedEval& pe = b.prepared;
  assert(pe.passerBonus);
  for (int f = 0; f < 8; f++) {
    int r = pawnFile(pe, WHITE, f).frontRank;
    if (r > 0) {
      // Rounds passerBonus times share over 64. Example: a bonus of 40 with share 32 gives (1280 +
      // 32) >> 6 = 20. frontRank 0 is the empty value, so r > 0 means the file holds a white pawn.
      // Black's rearRank above r means a black pawn stands ahead on that file.
      int amount = (pe.passerBonus[r] * share + 32) >> 6;
      bool left = pawnFile(pe, BLACK, f - 1).rearRank > r;
      bool own = pawnFile(pe, BLACK, f).rearRank > r;
      bool right = pawnFile(pe, BLACK, f + 1).rearRank > r;
      // Exactly one of the three files must hold black pawns ahead; with none or several the pawn
      // gets no span. The own-file case passes -amount, so it lands in the loss half.
      if (left + own + right == 1) {
        if (left) addFileSpanBonus(b, BLACK, r + 1, f - 1, amount);
        if (own) addFileSpanBonus(b, BLACK, r, f, -amount);
        if (right) addFileSpanBonus(b, BLACK, r, f + 1, amount);
      }
    }
    r = pawnFile(pe, BLACK, f).frontRank;
    // Black mirrors White. frontRank 7 is the empty value, passerBonus is indexed by 7 - r, and a
    // White rearRank below r means a white pawn ahead.
    if (r < 7) {
      int amount = (pe.passerBonus[7 - r] * share + 32) >> 6;
      bool left = pawnFile(pe, WHITE, f - 1).rearRank < r;
      bool own = pawnFile(pe, WHITE, f).rearRank < r;
      bool right = pawnFile(pe, WHITE, f + 1).rearRank < r;
      if (left + own + right == 1) {
        if (left) addFileSpanBonus(b, WHITE, r, f - 1, amount);
        if (own) addFileSpanBonus(b, WHITE, r, f, -amount);
        if (right) addFileSpanBonus(b, WHITE, r, f + 1, amount);
      }
    }
  }
}
