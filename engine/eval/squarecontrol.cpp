/*
 * Fills PreparedEval's square-control entries with four weights per square: White and Black line
 * weights and White and Black knight weights. They are built from the pawn sets, cover, fixed
 * pawns, line blockers and king squares already in PreparedEval. The weights are then spread into
 * the piece tables. addKnightControl gives each square the sum of the knight weights of its knight
 * targets. addLineControl walks every rook and bishop line from each edge and gives each square
 * the running sum of the line weights behind it, in the matching table and the queen table. Both
 * passes only read the weights, so these must be stored before either runs.
 */
#include "squarecontrol.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "evalaccess.h"
#include "weights.h"

namespace {

// The four weights of one square while they are built.
struct SquareWeights {
  // The extra weights are added to the line weight only for the knight weight; the line pass uses
  // the line weight alone.
  int lineW, extraW, lineB, extraB;
};

bool inSet(uint64_t set, int sq) { return set & squareBit[sq]; }

bool holds(const Board& b, int sq, int colour, int type) {
  const Piece* p = b.at(sq);
  return !isNone(p, &b) && p->colour == colour && p->kindCopy.type == type;
}

bool holdsAnyOf(const Board& b, int sq, int colour) {
  if (!onBoard(sq)) return false;
  const Piece* p = b.at(sq);
  return !isNone(p, &b) && p->colour == colour;
}

// Rank counted from the colour's own back rank.
int ownRank(int sq, int colour) { return colour == WHITE ? rankOf(sq) : 7 - rankOf(sq); }

// Home squares: the first two ranks, the two files at each edge of the third
// rank and the rook file of the fourth.
bool isHomeSquare(int sq, int colour) {
  int r = ownRank(sq, colour), f = fileOf(sq);
  if (r <= 1) return true;
  if (r == 2) return f <= 1 || f >= 6;
  return r == 3 && (f == 0 || f == 7);
}

// Kind of the first piece in the side's list that attacks sq; 0 when none does.
int firstAttackerType(const Board& b, const SideInfo& side, int sq) {
  uint64_t occupied = b.prepared.occupied;
  for (const Piece* p = side.listHead.next; !isNone(p, &b); p = p->next) {
    int kindBit = p->kindCopy.kindBit;
    if (!(attackKindByDelta[sq - p->square] & kindBit)) continue;
    // Only the first attacker in list order is returned, not the cheapest. A slider needs every
    // square between to be empty in the prepared occupancy.
    if ((kindBit & KIND_SLIDERS) && (squaresBetween(p->square, sq) & occupied)) continue;
    return p->kindCopy.type;
  }
  return 0;
}

// Chebyshev distance, the larger of the rank and file gaps, so a diagonal neighbour is at distance
// 1.
int kingDistance(int a, int b) {
  return std::max(std::abs(rankOf(a) - rankOf(b)), std::abs(fileOf(a) - fileOf(b)));
}

// King-safety weight of square s for the enemy of the king of colour, (z1, z2)
// before the shelter scaling; zero when s lies outside the king's zone.
struct ZoneTerms {
  int line, extra;
};

ZoneTerms baseZoneTerms(const Board& b, int s, int colour, int kingSquare) {
  // up is one rank towards the enemy. e, g and bSq are the e-, g- and b-file squares of the
  // colour's back rank.
  int up = 16 * colour, home = colour == WHITE ? 0x00 : 0x70;
  int e = home + 4, g = home + 6, bSq = home + 1;
  int actual = b.king(colour)->square;
  // While the king still stands on e but kingSquare names another square, the e square joins the
  // zone even when out of reach.
  bool castlingE = s == e && actual == e && kingSquare != e;
  int d = kingDistance(s, kingSquare);
  bool ownPawnHere = holds(b, s, colour, TYPE_PAWN);
  // Near means at distance 1, or at distance 2 when an own pawn stands on s.
  bool near = d <= 1 || (d == 2 && ownPawnHere);
  if (!near && !castlingE) return {0, 0};

  bool kingSquareLike = s == actual || castlingE;
  // With the king on e and kingSquare on g, the f and g squares count as the king's own. With
  // kingSquare on b, the b, c and d squares do.
  if (actual == e && kingSquare == g && (s == g - 1 || s == g)) kingSquareLike = true;
  if (actual == e && kingSquare == bSq && s >= bSq && s <= bSq + 2) kingSquareLike = true;
  if (kingSquareLike) return {37, 29};

  // A square is covered by an own pawn on it, or by an own pawn directly ahead of it when it is a
  // back-rank square. Failing both, it is covered when the first own attacker in the list has a
  // type from TYPE_PAWN to TYPE_ROOK.
  bool covered = ownPawnHere || (ownRank(s, colour) == 0 && holds(b, s + up, colour, TYPE_PAWN));
  if (!covered) {
    int attacker = firstAttackerType(b, *b.side(colour), s);
    covered = attacker >= TYPE_PAWN && attacker <= TYPE_ROOK;
  }
  // Covered squares weigh 6 and 6. Uncovered ones weigh 13 on the line and 38 extra, so they count
  // most for knights.
  return covered ? ZoneTerms{6, 6} : ZoneTerms{13, 38};
}

bool holdsShieldPiece(const Board& b, int sq, int colour) {
  if (!onBoard(sq)) return false;
  const Piece* p = b.at(sq);
  return !isNone(p, &b) && p->colour == colour && p->kindCopy.type != TYPE_PAWN;
}

// Adds the zone term of the king of colour at s to the enemy's weights.
void addKingZone(const Board& b, int s, int colour, int kingSquare, int& enemyLine, int& enemyExtra) {
  const PreparedEval& pe = b.prepared;
  uint64_t ownPawnAttacks = colour == WHITE ? pe.whitePawnAttacks : pe.blackPawnAttacks;
  // Squares the king's own pawns attack, or that an enemy pawn holds, add nothing to the enemy's
  // weights.
  if (kingSquare == NO_SQUARE || inSet(ownPawnAttacks, s) || holds(b, s, -colour, TYPE_PAWN)) return;
  ZoneTerms z = baseZoneTerms(b, s, colour, kingSquare);
  if (z.line == 0 && z.extra == 0) return;
  int r = ownRank(s, colour), f = fileOf(s), up = 16 * colour;
  // The colour's eighth rank is skipped; the storm and shield probes look ahead from s.
  if (r == 7) return;

  // Any enemy piece one or two squares straight ahead, or one rank ahead within two files, counts
  // as a storm and adds 11.
  bool storm = holdsAnyOf(b, s + up, -colour) || (r < 6 && holdsAnyOf(b, s + 2 * up, -colour)) ||
               (f >= 2 && holdsAnyOf(b, s + up - 2, -colour)) || (f <= 5 && holdsAnyOf(b, s + up + 2, -colour)) ||
               (f >= 1 && holdsAnyOf(b, s + up - 1, -colour)) || (f <= 6 && holdsAnyOf(b, s + up + 1, -colour));
  if (storm) z.line += 11;
  bool shield = holdsShieldPiece(b, s + up, colour) ||
                (r < 6 && (holdsShieldPiece(b, s + 2 * up, colour) || (f >= 1 && holdsShieldPiece(b, s + 2 * up - 1, colour)) ||
                           (f <= 6 && holdsShieldPiece(b, s + 2 * up + 1, colour))));
  // A shield cuts the line weight to 56/64, rounded. Example: 24 becomes (56 × 24 + 32) >> 6 = 21.
  if (shield) z.line = (56 * z.line + 32) >> 6;
  // Outside the queens phase both terms are halved before the kingSafetyWeight scaling.
  if (!pe.queensPhase) {
    z.line /= 2;
    z.extra /= 2;
  }
  int kingSafety = currentOptions.kingSafetyWeight;
  enemyLine += scaledWeight(kingSafety, z.line, 100);
  enemyExtra += scaledWeight(kingSafety, z.extra, 100);
}

// The knight entries receive the line weight plus the extra weight; every value is narrowed to
// int16_t.
void storeWeights(PreparedEval& pe, int s, int lineW, int lineB, int knightW, int knightB) {
  squareControlEntry(pe, s, SC_WHITE_LINE) = static_cast<int16_t>(lineW);
  squareControlEntry(pe, s, SC_BLACK_LINE) = static_cast<int16_t>(lineB);
  squareControlEntry(pe, s, SC_WHITE_KNIGHT) = static_cast<int16_t>(knightW);
  squareControlEntry(pe, s, SC_BLACK_KNIGHT) = static_cast<int16_t>(knightB);
}

void storeMiddlegameWeights(const Board& b, PreparedEval& pe, int s, bool closed, bool allHome, int a, int bWeight) {
  SquareWeights w = {a, bWeight, a, bWeight};
  // In a closed position the home-square and pawn-guard changes are skipped, and each side keeps a
  // and bWeight here.
  if (!closed) {
    // With allHome set, every square is a home square for both sides.
    if (allHome || isHomeSquare(s, WHITE)) w.lineW = homeSquareWeight, w.extraW = 1;
    if (inSet(pe.blackPawnAttacks, s)) w.lineW -= pawnGuardReduction, w.extraW = 0;
    if (allHome || isHomeSquare(s, BLACK)) w.lineB = homeSquareWeight, w.extraB = 1;
    if (inSet(pe.whitePawnAttacks, s)) w.lineB -= pawnGuardReduction, w.extraB = 0;
  }
  const Piece* p = b.at(s);
  if (!isNone(p, &b)) {
    int type = p->kindCopy.type;
    if (type == TYPE_PAWN && p->colour == WHITE) {
      // A square holding a white pawn is worth nothing to White. If White's pawn cover misses it,
      // Black's line weight gains weakPawnSquareWeight.
      w.lineW = w.extraW = 0;
      if (!inSet(pe.whitePawnCover, s)) w.lineB += weakPawnSquareWeight;
    } else if (type == TYPE_PAWN) {
      w.lineB = w.extraB = 0;
      if (!inSet(pe.blackPawnCover, s)) w.lineW += weakPawnSquareWeight;
    } else if (type == TYPE_QUEEN) {
      (p->colour == WHITE ? w.lineB : w.lineW) += 5;
    }
  }
  // Clamped before the centre and king terms, so pawnGuardReduction cannot leave a weight below
  // zero. Every later step only raises it.
  w.lineW = std::max(w.lineW, 0);
  w.lineB = std::max(w.lineB, 0);
  // A centre square adds centreSquareWeight for a side unless an enemy fixed pawn stands on it.
  if (inSet(pe.centreSquares, s)) {
    if (!inSet(pe.blackFixedPawns, s)) w.lineW += centreSquareWeight;
    if (!inSet(pe.whiteFixedPawns, s)) w.lineB += centreSquareWeight;
  }
  // The white king's zone raises Black's weights, and the black king's zone raises White's.
  addKingZone(b, s, WHITE, pe.whiteKingSquare, w.lineB, w.extraB);
  addKingZone(b, s, BLACK, pe.blackKingSquare, w.lineW, w.extraW);
  storeWeights(pe, s, w.lineW, w.lineB, w.lineW + w.extraW, w.lineB + w.extraB);
}

void storeEndgameWeights(const Board& b, PreparedEval& pe, int s, int f) {
  // With five or more open files no square keeps a line weight, so only weak pawns give weights.
  bool openBoard = pe.openFileCount >= 5;
  int r = rankOf(s), file = fileOf(s);
  // Home squares here are each side's first two ranks, plus the a- and h-file squares of its third
  // rank.
  bool whiteHome = r <= 1 || (r == 2 && (file == 0 || file == 7));
  bool blackHome = r >= 6 || (r == 5 && (file == 0 || file == 7));
  int lineW = whiteHome || openBoard || inSet(pe.blackPawnAttacks, s) ? 0 : f;
  int lineB = blackHome || openBoard || inSet(pe.whitePawnAttacks, s) ? 0 : f;
  int knightW = 0, knightB = 0;
  const Piece* p = b.at(s);
  if (!isNone(p, &b) && p->kindCopy.type == TYPE_PAWN) {
    if (p->colour == WHITE) {
      lineW = 0;
      // Unlike the middlegame, an endgame weak pawn also sets the enemy's knight weight, which is
      // otherwise 0.
      if (!inSet(pe.whitePawnCover, s)) lineB += weakPawnSquareWeightEndgame, knightB = weakPawnSquareWeightEndgame;
    } else {
      lineB = 0;
      if (!inSet(pe.blackPawnCover, s)) lineW += weakPawnSquareWeightEndgame, knightW = weakPawnSquareWeightEndgame;
    }
  }
  storeWeights(pe, s, lineW, lineB, knightW, knightB);
}

int kindCount(const Board& b, int code) { return b.kinds[code].count; }

// For each listed type the code tests the kind codes type and TYPE_KING - type; a nonzero count at
// either returns true.
bool anyOnBoard(const Board& b, std::initializer_list<int> types) {
  for (int type : types)
    if (kindCount(b, TYPE_KING - type) + kindCount(b, type) > 0) return true;
  return false;
}

constexpr int ROOK_STEPS[] = {1, -1, 16, -16};
constexpr int BISHOP_STEPS[] = {17, -17, 15, -15};

// One walk along a line: every square gains what the squares before it
// along the walk are worth, a fixed pawn ending what passes.
void walkLine(Board& b, int first, int step, int kind, bool blockersDamp) {
  PreparedEval& pe = b.prepared;
  int16_t* whiteTable = pieceTable(b, WHITE, kind);
  int16_t* blackTable = pieceTable(b, BLACK, kind);
  int16_t* whiteQueen = pieceTable(b, WHITE, PST_QUEEN);
  int16_t* blackQueen = pieceTable(b, BLACK, PST_QUEEN);
  // The running sums start from the first square's own weight. The walk then adds to each later
  // square what has passed so far.
  int rw = squareControlValue(pe, first, SC_WHITE_LINE);
  int rb = squareControlValue(pe, first, SC_BLACK_LINE);
  uint64_t fixedPawns = pe.whiteFixedPawns | pe.blackFixedPawns;
  for (int s = first + step; onBoard(s); s += step) {
    addToTable(whiteTable, s, rw);
    addToTable(whiteQueen, s, rw);
    addToTable(blackTable, s, rb);
    addToTable(blackQueen, s, rb);
    int lineW = squareControlValue(pe, s, SC_WHITE_LINE), lineB = squareControlValue(pe, s, SC_BLACK_LINE);
    // A fixed pawn on s still gains what came before, but passes on only its own weight, so the
    // sums restart there.
    if (inSet(fixedPawns, s)) {
      rw = lineW;
      rb = lineB;
      continue;
    }
    // A blocker damps what passes it to 49/64, rounded. Example: a sum of 4 becomes (49 × 4 + 32)
    // >> 6 = 3, so the next square receives 3 plus the blocker's weight.
    if (blockersDamp && inSet(pe.whiteLineBlockers, s)) rw = (49 * rw + 32) >> 6;
    if (blockersDamp && inSet(pe.blackLineBlockers, s)) rb = (49 * rb + 32) >> 6;
    rw += lineW;
    rb += lineB;
  }
}

void walkLines(Board& b, const int (&steps)[4], int kind, bool blockersDamp) {
  // A walk starts only at an edge square, where the square one step back is off the board and the
  // next is on it. The four steps cover both senses of each line, so every square gains from both
  // directions along each line through it.
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    for (int step : steps)
      if (!onBoard(s - step) && onBoard(s + step)) walkLine(b, s, step, kind, blockersDamp);
  }
}

}  // namespace

void addKnightControl(Board& b) {
  // When the kind counts at codes 4 and 8 are both zero, the knight tables are left untouched.
  if (kindCount(b, 4) + kindCount(b, 8) == 0) return;
  PreparedEval& pe = b.prepared;
  int16_t* whiteKnight = pieceTable(b, WHITE, PST_KNIGHT);
  int16_t* blackKnight = pieceTable(b, BLACK, PST_KNIGHT);
  for (int n = 0; n < 64; n++) {
    int s = sq64To88[n];
    int sumW = 0, sumB = 0;
    // knightAtts uses the 0..63 numbering, so each set bit is turned back into the board index.
    // set &= set - 1 clears the lowest bit.
    for (uint64_t set = knightAtts[n]; set; set &= set - 1) {
      int t = sq64To88[std::countr_zero(set)];
      sumW += squareControlValue(pe, t, SC_WHITE_KNIGHT);
      sumB += squareControlValue(pe, t, SC_BLACK_KNIGHT);
    }
    addToTable(whiteKnight, s, sumW);
    addToTable(blackKnight, s, sumB);
  }
}

void addLineControl(Board& b, bool blockersDamp) {
  if (anyOnBoard(b, {TYPE_QUEEN, TYPE_ROOK})) walkLines(b, ROOK_STEPS, PST_ROOK, blockersDamp);
  if (anyOnBoard(b, {TYPE_QUEEN, TYPE_BISHOP})) walkLines(b, BISHOP_STEPS, PST_BISHOP, blockersDamp);
}

void fillSquareControlTables(Board& b) {
  PreparedEval& pe = b.prepared;
  int control = currentOptions.squareControlWeight;
  // With no pawns, pawnFileSpan is -9, which counts as closed whenever queensOn is set.
  bool closed = pe.pawnFileSpan <= 5 && pe.queensOn;
  // y splits 7 between the line and extra weights: 3 and 4 when crowded, 4 and 3 when closed,
  // otherwise 6 and 1. Each part is scaled by squareControlWeight.
  int y = pe.crowdedBoard ? 3 : closed ? 4 : 6;
  int a = scaledWeight(control, y, 100), bWeight = scaledWeight(control, 7 - y, 100);
  // Thin material with five or more open files makes every square a home square.
  bool allHome = b.thinMaterial && pe.openFileCount >= 5;
  for (int s = 0; s < 120; s++)
    if (onBoard(s)) storeMiddlegameWeights(b, pe, s, closed, allHome, a, bWeight);
  addKnightControl(b);
  // The middlegame damps the sums at line blockers; the endgame pass does not.
  addLineControl(b, true);
}

void fillEndgameSquareControlTables(Board& b) {
  PreparedEval& pe = b.prepared;
  // Integer division, so a squareControlWeight below 50 gives an endgame weight of 0.
  int f = currentOptions.squareControlWeight / 50;
  for (int s = 0; s < 120; s++)
    if (onBoard(s)) storeEndgameWeights(b, pe, s, f);
  addKnightControl(b);
  addLineControl(b, false);
}
