/*
 * Builds the evaluation for positions with enough non-pawn material. prepareMiddlegameEval counts
 * the pieces, picks each kind's value and the phase flags, and then writes pawn-structure,
 * drawishness, king, space and trapped-piece terms into the Board's prepared record and
 * piece-square tables. It may then scale everything down and sums each piece's stored value into a
 * score from White's view. The steps share one Prep record and must run in the listed order,
 * because later steps read flags that earlier ones set, such as queensPhase, thinMaterial, the
 * king squares and the ply-term bit.
 */
#include "middlegame.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "bitboard.h"
#include "engine.h"
#include "evalaccess.h"
#include "pawnfacts.h"
#include "squarecontrol.h"
#include "squareterms.h"
#include "weights.h"
#include "xray.h"

namespace {

// These are 0x88 squares: the high nibble is the rank and the low nibble the file, so 0x76 is g8.
constexpr int B1 = 0x01, E1 = 0x04, G1 = 0x06;
constexpr int B8 = 0x71, E8 = 0x74, G8 = 0x76;
constexpr int NO_KING_SQUARE = NO_SQUARE;

// Maps each square of a side's two home ranks to its corner: files a to c go to b1 or b8, and
// files f to h go to g1 or g8. Squares on the d and e files, on the middle ranks and off the board
// map to themselves. For example, 0x15 (f2) gives 0x06 (g1) and 0x62 (c7) gives 0x71 (b8).
constexpr int regionOf(int sq) {
  if (!onBoard(sq)) return sq;
  int r = rankOf(sq), f = fileOf(sq);
  int home = r <= 1 ? 0x00 : r >= 6 ? 0x70 : -1;
  if (home < 0) return sq;
  if (f <= 2) return home + 1;
  if (f >= 5) return home + 6;
  return sq;
}

struct RegionMaps {
  uint8_t folded[128];
  uint8_t identity[128];
};

// Built at compile time over all 128 indices, off-board ones included, so any index below 128 has
// an entry in both maps.
constexpr RegionMaps makeRegionMaps() {
  RegionMaps m{};
  for (int sq = 0; sq < 128; sq++) {
    m.folded[sq] = uint8_t(regionOf(sq));
    m.identity[sq] = uint8_t(sq);
  }
  return m;
}

constexpr RegionMaps REGION_MAPS = makeRegionMaps();

struct Counts {
  int wP, wN, wB, wR, wQ;
  int bP, bN, bB, bR, bQ;
  // Counts the non-pawn, non-king pieces of each side.
  int wPieces, bPieces;
};

// Everything the steps share while one preparation runs.
struct Prep {
  Board* board;
  PreparedEval* pe;
  int32_t* flags;
  int plies;
  Counts n;
  // Non-pawn material of the Board, compared against fullMaterial and kingSafetyMaterial.
  int material;
  bool queenOnBoard;
  // True when a queen is on the board and material is at least fullMaterial; several steps run in
  // only one of the two cases.
  bool full;
  int bishopValue;  // White's bishop value after the phase step
  int balance;
  int totalBalance;
  int twoKnightsLessRook;
  int bishopLessKnight;
  int uncastledDeduction;
  // Score corrections that belong to no piece, from White's view. scaleAndSum scales this with
  // everything else and adds it to the piece sums.
  int offset;
  MiddlegameFacts facts;
};

inline bool inSet(uint64_t set, int sq) {
  assert(onBoard(sq));
  return (set & squareBit[sq]) != 0;
}
inline PawnFile& whiteFile(PreparedEval* pe, int f) { return pawnFile(*pe, WHITE, f); }
inline PawnFile& blackFile(PreparedEval* pe, int f) { return pawnFile(*pe, BLACK, f); }
// pawnsOnFile is indexed by file + 1, so the neighbour lookups of sumPieces on the a- and h-files
// read entries 0 and 9.
inline int pawnsOn(const Board* b, int colour, int f) { return b->side(colour)->pawnsOnFile[f + 1]; }
inline int kindCount(const Board* b, int colour, int type) { return b->kinds[kindCode(colour, type)].count; }
inline PieceKind& kindOf(Board* b, int colour, int type) { return b->kinds[kindCode(colour, type)]; }
// Divides by 64, rounding to nearest with ties up; the shift floors, so round64(100) is 2 and
// round64(-32) is 0.
inline int round64(int x) { return (x + 32) >> 6; }
inline void addTo(Board* b, int table, int sq, int amount) { addToTable(pst(b, table), sq, amount); }

template <typename F>
void forEachPiece(Board* b, int colour, F&& f) {
  for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next) f(p);
}

Counts countPieces(const Board* b) {
  Counts c;
  c.wP = kindCount(b, WHITE, TYPE_PAWN);
  c.wN = kindCount(b, WHITE, TYPE_KNIGHT);
  c.wB = kindCount(b, WHITE, TYPE_BISHOP);
  c.wR = kindCount(b, WHITE, TYPE_ROOK);
  c.wQ = kindCount(b, WHITE, TYPE_QUEEN);
  c.bP = kindCount(b, BLACK, TYPE_PAWN);
  c.bN = kindCount(b, BLACK, TYPE_KNIGHT);
  c.bB = kindCount(b, BLACK, TYPE_BISHOP);
  c.bR = kindCount(b, BLACK, TYPE_ROOK);
  c.bQ = kindCount(b, BLACK, TYPE_QUEEN);
  c.wPieces = c.wN + c.wB + c.wR + c.wQ;
  c.bPieces = c.bN + c.bB + c.bR + c.bQ;
  return c;
}

// The colour of the side's one bishop, wherever it stands; -1 unless exactly one.
int singleBishopColour(Board* b, int colour, int count) {
  if (count != 1) return -1;
  for (Piece* p = b->side(colour)->listHead.next; !isNone(p, b); p = p->next)
    if (p->kindCopy.type == TYPE_BISHOP) return (rankOf(p->square) + fileOf(p->square)) & 1;
  return -1;
}

// Phase flags and the material values in force.
void setPhaseAndValues(Prep& p) {
  Board* b = p.board;
  PreparedEval* pe = p.pe;
  const Counts& n = p.n;
  // These are reset on every call; setKingFactor and judgeDrawishness may set them again.
  b->thinMaterial = 0;
  pe->drawishness = 0;
  pe->oppositeBishops = 0;
  pe->queensOn = p.queenOnBoard ? 1 : 0;
  // The queens phase needs a queen, at least two rooks in all and at least two pieces per side. It
  // selects valueA for every non-king kind, and valueB otherwise.
  pe->queensPhase = (p.queenOnBoard && n.wR + n.bR >= 2 && n.wPieces >= 2 && n.bPieces >= 2) ? 1 : 0;
  pe->crowdedBoard = (n.wP + n.wPieces >= 11 && n.bP + n.bPieces >= 11) ? 1 : 0;

  int kingValue = kindOf(b, WHITE, TYPE_KING).valueA;
  for (PieceKind& k : b->kinds) {
    if (k.type == TYPE_KING)
      k.currentValue = kingValue;
    else
      k.currentValue = pe->queensPhase ? k.valueA : k.valueB;
  }
  if (pe->queensPhase) {
    pe->passerBonus = passerBonusQueens;
  } else {
    // Outside the queens phase, a side's knights gain 4 while it keeps a queen, and its bishops
    // gain 4 while it keeps a rook.
    if (n.wQ > 0) kindOf(b, WHITE, TYPE_KNIGHT).currentValue += 4;
    if (n.bQ > 0) kindOf(b, BLACK, TYPE_KNIGHT).currentValue += 4;
    if (n.wR > 0) kindOf(b, WHITE, TYPE_BISHOP).currentValue += 4;
    if (n.bR > 0) kindOf(b, BLACK, TYPE_BISHOP).currentValue += 4;
    pe->passerBonus = p.queenOnBoard ? passerBonusQueens : passerBonusNoQueens;
  }
  p.facts.whiteBishopColour = singleBishopColour(b, WHITE, n.wB);
  p.facts.blackBishopColour = singleBishopColour(b, BLACK, n.bB);

  // White's values stand for both sides here.
  int knight = kindOf(b, WHITE, TYPE_KNIGHT).currentValue;
  int bishop = kindOf(b, WHITE, TYPE_BISHOP).currentValue;
  int rook = kindOf(b, WHITE, TYPE_ROOK).currentValue;
  int queen = kindOf(b, WHITE, TYPE_QUEEN).currentValue;
  p.bishopValue = bishop;
  // Only piece counts enter balance, priced at White's values, so Black's +4 adjustments never
  // enter it. If White is one bishop up and all else is equal, balance is White's bishop value.
  p.balance = (n.wN - n.bN) * knight + (n.wB - n.bB) * bishop + (n.wR - n.bR) * rook + (n.wQ - n.bQ) * queen;
  p.twoKnightsLessRook = 2 * knight - rook;
}

// Pawn records and sets, passed-pawn spans, reach, cover, line blockers.
void buildPawnStructure(Prep& p) {
  Board& b = *p.board;
  resetPawnFiles(b);
  collectPawnStructure(b, false);
  projectPassedPawnSpans(b, 49);
  // The rook bonus of 4 applies only while fewer than four files are open; sumPieces gives it to
  // rooks on files with no pawns of either colour.
  p.pe->openFileRookBonus = p.pe->openFileCount < 4 ? 4 : 0;
  buildLineBlockers(*p.pe);
}

// King centralisation factor and thin material.
void setKingFactor(Prep& p) {
  const Counts& n = p.n;
  if (p.pe->queensPhase) {
    p.facts.kingCentre = -kingCentreWeightQueens;
  } else if (p.material < fullMaterial && (n.bQ == 0 || n.bPieces == 1) && (n.wQ == 0 || n.wPieces == 1)) {
    p.facts.kingCentre = p.queenOnBoard ? kingCentreWeightLate / 2 : kingCentreWeightLate;
    p.board->thinMaterial = 1;
  } else {
    p.facts.kingCentre = kingCentreWeight;
  }
  // Prices the pawns at each side's own pawn value, read before judgeDrawishness may change those
  // values.
  p.totalBalance = n.wP * kindOf(p.board, WHITE, TYPE_PAWN).currentValue + p.balance -
                   n.bP * kindOf(p.board, BLACK, TYPE_PAWN).currentValue;
  // Takes White's bishop value, including its +4, minus White's knight value. judgeDrawishness
  // uses it as a narrow band around an even balance.
  p.bishopLessKnight = p.bishopValue - kindOf(p.board, WHITE, TYPE_KNIGHT).currentValue;
}

// The reversible-ply term.
void setPlyTerm(Prep& p) {
  *p.flags &= ~PF_PLY_TERM;
  p.board->plyTerm = 0;
  bool pawns = p.n.wP + p.n.bP > 0;
  bool fullQueens = p.pe->queensPhase && p.queenOnBoard && p.material >= fullMaterial;
  // No ply term is set when no pawns remain, or in the queens phase at full material.
  if (p.plies > 0 && pawns && !fullQueens) {
    // The product is taken before the division, so weight 50 and 20 plies give 50 * 20 * 8 / 100 =
    // 80. The flag set below makes scaleAndSum scale the position unless more than ten pawns
    // remain.
    p.board->plyTerm = currentOptions.plyTermWeight * p.plies * 8 / 100;
    *p.flags |= PF_PLY_TERM;
  }
}

// Per-file pawn penalties.
void setFileTables(Prep& p) {
  PreparedEval* pe = p.pe;
  int h = halfOpenFilePawnPenalty * (p.board->thinMaterial ? 2 : 1);
  for (int f = 0; f < 8; f++) {
    for (int colour : {WHITE, BLACK}) {
      // Row colour + 1 is 2 for White and 0 for Black, matching fileTableEntry.
      int row = colour + 1;
      int enemyRooks = kindCount(p.board, -colour, TYPE_ROOK);
      // A file with no enemy pawns but at least one enemy rook adds h to the backward and isolated
      // penalties, and 2h to the doubled-isolated one.
      int extra = (pawnsOn(p.board, -colour, f) == 0 && enemyRooks > 0) ? h : 0;
      pe->backwardPawnByFile[row][f] = int16_t(backwardPawnPenalty + extra);
      pe->isolatedPawnByFile[row][f] = int16_t(isolatedPawnPenalty + extra);
      pe->doubledIsolatedByFile[row][f] = int16_t(doubledIsolatedPenalty + 2 * extra);
    }
  }
}

// True only when the side has pawns and every one of them stands on file f.
bool allPawnsOnFile(const Board* b, int colour, int count, int f) {
  return count > 0 && pawnsOn(b, colour, f) == count;
}

// A rook pawn whose promotion square the lone bishop cannot cover.
bool wrongRookPawn(const Prep& p, int colour) {
  const Counts& n = p.n;
  int pieces = colour == WHITE ? n.wPieces : n.bPieces;
  int enemyPieces = colour == WHITE ? n.bPieces : n.wPieces;
  int bishops = colour == WHITE ? n.wB : n.bB;
  int pawns = colour == WHITE ? n.wP : n.bP;
  int bishopColour = colour == WHITE ? p.facts.whiteBishopColour : p.facts.blackBishopColour;
  if (pieces != 1 || bishops != 1 || enemyPieces != 0 || pawns == 0) return false;
  // The a8 corner has parity 7 + 0, which is odd, so a White bishop of parity 0 never covers it;
  // Black's a1 corner is even. The h-file corners take the opposite parity.
  int aFileColour = colour == WHITE ? 0 : 1;
  return (allPawnsOnFile(p.board, colour, pawns, 0) && bishopColour == aFileColour) ||
         (allPawnsOnFile(p.board, colour, pawns, 7) && bishopColour == 1 - aFileColour);
}

// How drawish the material is, with its score corrections.
void judgeDrawishness(Prep& p) {
  PreparedEval* pe = p.pe;
  const Counts& n = p.n;
  int& level = pe->drawishness;
  int tb = p.totalBalance, bal = p.balance, blk = p.bishopLessKnight, tklr = p.twoKnightsLessRook;
  // Applies when White has at most one pawn, totalBalance is at least -bishopLessKnight and
  // balance is at most a bishop. With no pawn, level 2 is set and two-thirds of totalBalance
  // leaves the offset (300 takes 200 off). With one pawn, t becomes totalBalance - 84 (300 gives
  // 144), which is added to the pawn's value and taken from the offset, so the sum is unchanged
  // but the pawn's stored value carries it.
  if (n.wP < 2 && tb >= -blk && bal <= p.bishopValue) {
    int t = tb;
    if (n.wP == 0)
      level = 2;
    else
      t = tb - 84 * n.wP;
    t = 2 * t / 3;
    p.offset -= t;
    if (n.wP > 0) kindOf(p.board, WHITE, TYPE_PAWN).currentValue += t;
  }
  // Mirrors the White case with the signs flipped. With totalBalance -300 and no Black pawn, -2 *
  // (-300) / 3 adds 200 to the offset.
  if (n.bP < 2 && tb <= blk && bal >= -p.bishopValue) {
    int t = tb;
    if (n.bP == 0)
      level = 2;
    else
      t = tb + 84 * n.bP;
    t = -2 * t / 3;
    p.offset += t;
    if (n.bP > 0) kindOf(p.board, BLACK, TYPE_PAWN).currentValue += t;
  }
  // Also sets level 2 when the side with one pawn is level or ahead in total and leads in pieces
  // by at most bishopLessKnight.
  if ((n.bP == 1 && tb <= 0 && bal >= -blk) || (n.wP == 1 && tb >= 0 && bal <= blk)) level = 2;
  // The colours sum to 1 only for one bishop of each parity, since -1 marks the absence of a
  // single bishop. With White knightless and balance zero, a lone-bishop ending or few, nearly
  // even pawns gives level 1 when pawnFileSpan exceeds 5 (lone bishops) or 2, and level 2
  // otherwise.
  if (p.facts.whiteBishopColour + p.facts.blackBishopColour == 1 && n.wN == 0 && bal == 0) {
    pe->oppositeBishops = 1;
    bool fewPawns = n.wP < 5 && n.bP < 5 && std::abs(n.wP - n.bP) < 2;
    if ((n.wPieces == 1 || fewPawns) && level < 2)
      level = pe->pawnFileSpan > (n.wPieces == 1 ? 5 : 2) ? 1 : 2;
  }
  if (wrongRookPawn(p, WHITE) || wrongRookPawn(p, BLACK)) level = 2;
  // Queen alone against rook alone, where the queen's side has no pawns and the rook's side has
  // some.
  if (n.wPieces == 1 && n.bPieces == 1 &&
      ((n.wQ == 1 && n.bR == 1 && n.wP == 0 && n.bP > 0) || (n.bQ == 1 && n.wR == 1 && n.bP == 0 && n.wP > 0)))
    level = 2;
  // These last two tests only raise the level to at least 1 and never lower it.
  if (-blk <= bal && bal <= blk && pe->pawnFileSpan < 5 && std::abs(n.wP - n.bP) < 2) level = std::max(level, 1);
  // White may keep two pawns only while balance is at most twoKnightsLessRook, and Black is held
  // to one once balance falls below -twoKnightsLessRook.
  if (n.wP <= (bal <= tklr ? 2 : 1) && n.bP <= (bal < -tklr ? 1 : 2)) level = std::max(level, 1);
}

// The uncastled-king deduction and the bishop pair.
void addBishopPair(Prep& p) {
  const Counts& n = p.n;
  if (p.board->thinMaterial)
    p.uncastledDeduction = 0;
  else
    p.uncastledDeduction = p.pe->queensPhase ? uncastledKingPenaltyQueens : uncastledKingPenalty;
  // Only a side with exactly two bishops gets the pair. Each bishop's value gains the bonus and
  // the offset gives one back, so the net is a single bonus of 23 in a full queens-phase position
  // and 41 otherwise.
  int pair = (p.full && p.pe->queensPhase) ? 23 : 41;
  if (n.wB == 2) {
    kindOf(p.board, WHITE, TYPE_BISHOP).currentValue += pair;
    p.offset -= pair;
  }
  if (n.bB == 2) {
    kindOf(p.board, BLACK, TYPE_BISHOP).currentValue += pair;
    p.offset += pair;
  }
}

// A side with a short castling right counts as already on g1 or g8. Otherwise the king's own
// square is used, folded into its corner on its own two home ranks. An off-board king, or a king
// record of the other colour, yields NO_KING_SQUARE.
int safetyKingSquare(const Board* b, int colour, int flags) {
  int shortRight = colour == WHITE ? PF_WHITE_SHORT : PF_BLACK_SHORT;
  if (flags & shortRight) return colour == WHITE ? G1 : G8;
  int sq = b->king(colour)->square;
  if (!onBoard(sq) || b->king(colour)->colour != colour) return NO_KING_SQUARE;
  bool home = colour == WHITE ? rankOf(sq) <= 1 : rankOf(sq) >= 6;
  return home ? REGION_MAPS.folded[sq] : sq;
}

// King squares for king safety and the king-region map.
void setKingSquares(Prep& p) {
  PreparedEval* pe = p.pe;
  // At or below kingSafetyMaterial both squares are NO_KING_SQUARE, which turns off the shield,
  // storm and castling terms of addShelterStormCastling.
  if (p.material > kingSafetyMaterial) {
    pe->whiteKingSquare = safetyKingSquare(p.board, WHITE, *p.flags);
    pe->blackKingSquare = safetyKingSquare(p.board, BLACK, *p.flags);
  } else {
    pe->whiteKingSquare = NO_KING_SQUARE;
    pe->blackKingSquare = NO_KING_SQUARE;
  }
  // With a queen the folded map is used, so king moves inside a castled corner keep one region.
  if (p.board->thinMaterial)
    p.board->kingRegionMap = nullptr;
  else
    p.board->kingRegionMap = p.queenOnBoard ? KING_REGION_FOLDED : KING_REGION_IDENTITY;
}

// Space: squares in the enemy half that the enemy's pawns can no longer contest.
void addSpace(Prep& p) {
  PreparedEval* pe = p.pe;
  // For Black, a square on ranks 1 to 3 counts when a Black pawn attacks it, White's frontRank on
  // that file is below its rank and no White pawn can reach it; White's squares on ranks 4 to 6
  // mirror this. Each square moves the offset 3 toward its side. With f = 4 and k = 2 the squares
  // are 0x24 (e3) and 0x54 (e6).
  if (pe->openFileCount >= 3 || pe->oppositeBishops) return;
  for (int f = 0; f < 8; f++) {
    for (int k = 1; k <= 3; k++) {
      int low = k * 16 + f, high = (7 - k) * 16 + f;
      if (inSet(pe->blackPawnAttacks, low) && whiteFile(pe, f).frontRank < k && !inSet(pe->whitePawnReach, low))
        p.offset -= 3;
      if (inSet(pe->whitePawnAttacks, high) && blackFile(pe, f).frontRank > 7 - k &&
          !inSet(pe->blackPawnReach, high))
        p.offset += 3;
    }
  }
}

// The back-rank squares from low (included) towards high (excluded).
uint64_t rangeBits(int low, int high) {
  // Returns an empty set when low equals high; the direction follows the sign of high - low.
  uint64_t bits = 0;
  int step = high > low ? 1 : -1;
  for (int sq = low; sq != high; sq += step) bits |= squareBit[sq];
  return bits;
}

uint64_t blockedRookRanges(Board* b, int colour) {
  int home = colour == WHITE ? 0x00 : 0x70;
  int low, high;
  uint64_t bits = 0;
  // Scans the kingside from the h-square toward e, then the queenside from the a-square. Each
  // range includes the e-square, since low is left there.
  findBlockedRook(b, home + 7, home + 4, colour, &low, &high);
  bits |= rangeBits(low, high);
  findBlockedRook(b, home, home + 4, colour, &low, &high);
  bits |= rangeBits(low, high);
  return bits;
}

// Kings against pawns: a closed-centre storm pattern, or the squares around each pawn.
void addKingsAndPawns(Prep& p) {
  Board* b = p.board;
  PreparedEval* pe = p.pe;
  // A full position with no open file checks only two storm patterns per king, then returns before
  // the per-pawn terms. For example, a White king counted at g1 facing Black pawns on e5 (0x44)
  // and f4 (0x35) costs White 30.
  if (p.full && pe->openFileCount == 0) {
    auto pawnsOnBoth = [&](int colour, int s1, int s2) {
      return standsOn(b, s1, colour, TYPE_PAWN) && standsOn(b, s2, colour, TYPE_PAWN);
    };
    if ((pe->whiteKingSquare == G1 && pawnsOnBoth(BLACK, 0x44, 0x35)) ||
        (pe->whiteKingSquare == B1 && pawnsOnBoth(BLACK, 0x32, 0x43)))
      p.offset -= 30;
    if ((pe->blackKingSquare == G8 && pawnsOnBoth(WHITE, 0x34, 0x45)) ||
        (pe->blackKingSquare == B8 && pawnsOnBoth(WHITE, 0x42, 0x33)))
      p.offset += 30;
    return;
  }
  // Per-pawn king terms run only in non-full positions that have pawns.
  if (p.full || p.n.wP + p.n.bP == 0) return;
  for (int colour : {WHITE, BLACK}) {
    int pawnTable = colour == WHITE ? WP : BP;
    int ownKing = colour == WHITE ? WK : BK;
    int enemyKing = colour == WHITE ? BK : WK;
    int pawnValue = kindOf(b, colour, TYPE_PAWN).currentValue;
    forEachPiece(b, colour, [&](Piece* q) {
      if (q->kindCopy.type != TYPE_PAWN) return;
      int sq = q->square, r = rankOf(sq), f = fileOf(sq);
      // attack is the pawn's table entry plus its kind value, times kingAttacksPawnWeight, in
      // 64ths. It is added to the enemy king's table on each of the pawn's on-board neighbours,
      // with off-board steps dropped by the 0x88 test.
      int attack = round64((tableValue(pst(b, pawnTable), sq) + pawnValue) * kingAttacksPawnWeight);
      bool passed = colour == WHITE ? r >= whiteFile(pe, f).passRank : r <= blackFile(pe, f).passRank;
      // A passed pawn also draws its own king, with a pull that grows with advancement; a White
      // pawn on rank index 5 adds 5 * kingGuardsPawnWeight.
      int guard = passed ? (colour == WHITE ? r : 7 - r) * kingGuardsPawnWeight : 0;
      for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
        int t = sq + step;
        if (!onBoard(t)) continue;
        addTo(b, enemyKing, t, attack);
        if (passed) addTo(b, ownKing, t, guard);
      }
    });
  }
}

// Shield and storm pawns, and what castling is still worth.
void addShelterStormCastling(Prep& p) {
  PreparedEval* pe = p.pe;
  int wk = pe->whiteKingSquare, bk = pe->blackKingSquare;
  // Shield and storm need the queens phase and both king squares. For the three files around the
  // king, frontOfFiles adds the amount to that colour's pawn table on each square of ranks 1 to 6
  // at or beyond its front pawn, so White frontRank 2 covers ranks 2 to 6.
  if (pe->queensPhase && wk != NO_KING_SQUARE && bk != NO_KING_SQUARE) {
    auto frontOfFiles = [&](int kingSq, int colour, int table, int amount) {
      for (int F = fileOf(kingSq) - 1; F <= fileOf(kingSq) + 1; F++) {
        if (F < 0 || F > 7) continue;
        for (int r = 1; r <= 6; r++) {
          bool atOrAhead = colour == WHITE ? whiteFile(pe, F).frontRank <= r : blackFile(pe, F).frontRank >= r;
          if (atOrAhead) addTo(p.board, table, r * 16 + F, amount);
        }
      }
    };
    frontOfFiles(wk, WHITE, WP, shieldPawnBonus);
    frontOfFiles(bk, BLACK, BP, shieldPawnBonus);
    if (pe->openFileCount == 0) {  // the storm, like the shield, only in the queens phase
      frontOfFiles(bk, WHITE, WP, -stormPawnPenalty);
      frontOfFiles(wk, BLACK, BP, -stormPawnPenalty);
    }
  }
  if (p.board->thinMaterial) return;
  // A side that keeps any castling right gets, at e1 or e8, K times the king-table gap between its
  // safety square and the e-square, minus D.
  int K = p.facts.kingCentre, D = p.uncastledDeduction;
  if ((*p.flags & (PF_WHITE_SHORT | PF_WHITE_LONG)) && wk != NO_KING_SQUARE)
    addTo(p.board, WK, E1, K * (kingTable(wk) - kingTable(E1)) - D);
  if ((*p.flags & (PF_BLACK_SHORT | PF_BLACK_LONG)) && bk != NO_KING_SQUARE)
    addTo(p.board, BK, E8, K * (kingTable(bk) - kingTable(E8)) - D);
}

// The factor in 64ths by which a drawish or long reversible stretch shrinks everything.
int scaleFactor(const Prep& p) {
  // F starts at 64, meaning no change. With the ply term on and fewer than four pieces in all, 50
  // plies give (50 * 34 + 150) / 100 = 18, opposite bishops halve the slope, and 110 plies give
  // -1, which is held at 0.
  int F = 64;
  if ((*p.flags & PF_PLY_TERM) && p.n.wPieces + p.n.bPieces < 4) {
    // Past 100 reversible plies the formula keeps falling and turns negative.
    F = std::max(0, ((100 - p.plies) * (p.pe->oppositeBishops ? 17 : 34) + 150) / 100);
  }
  // Drawishness caps F at 17 for level 2 and at 39 for level 1, and keeps a factor already at 17
  // or below.
  if (p.pe->drawishness != 0 && F > 17) F = p.pe->drawishness == 2 ? 17 : std::min(F, 39);
  return F;
}

// Multiplies the offset, both rows of the isolated and doubled-isolated file penalties, every
// non-king kind value and each on-board entry of the 12 tables by F/64 through round64. For
// example, entry 50 at F = 17 becomes round64(850) = 13. Kings' kind values are left as they are.
void scaleEverything(Prep& p, int F) {
  PreparedEval* pe = p.pe;
  p.offset = round64(p.offset * F);
  for (int row : {0, 2}) {
    for (int f = 0; f < 8; f++) {
      pe->isolatedPawnByFile[row][f] = int16_t(round64(pe->isolatedPawnByFile[row][f] * F));
      pe->doubledIsolatedByFile[row][f] = int16_t(round64(pe->doubledIsolatedByFile[row][f] * F));
    }
  }
  for (PieceKind& k : p.board->kinds)
    if (k.type != TYPE_KING) k.currentValue = round64(F * k.currentValue);
  for (int table = 0; table < 12; table++) {
    for (int sq = 0; sq < 120; sq++) {
      if (!onBoard(sq)) continue;
      int16_t& e = tableEntry(pst(p.board, table), sq);
      e = int16_t(round64(e * F));
    }
  }
}

// Stores every piece's value and sums the score.
int sumPieces(Prep& p, int colour) {
  Board* b = p.board;
  PreparedEval* pe = p.pe;
  int row = colour + 1;
  int total = 0;
  forEachPiece(b, colour, [&](Piece* q) {
    int sq = q->square, f = fileOf(sq);
    // Stores the table entry plus the kind's current value, plus the open-file bonus for a rook,
    // before the isolation penalty, which only enters the returned total.
    int v = tableValue(pst(b, tableOfCode(q->kindCopy.code)), sq) + q->kind->currentValue;
    bool noPawnsOnFile = pawnsOn(b, WHITE, f) == 0 && pawnsOn(b, BLACK, f) == 0;
    if (q->kindCopy.type == TYPE_ROOK && noPawnsOnFile) v += pe->openFileRookBonus;
    q->value = v;
    // A pawn is isolated when no own pawns stand on either neighbouring file. A lone pawn on its
    // file takes the file's isolated penalty; each of several takes half the doubled-isolated
    // penalty, so two pawns pay it once.
    if (q->kindCopy.type == TYPE_PAWN && pawnsOn(b, colour, f - 1) == 0 && pawnsOn(b, colour, f + 1) == 0) {
      if (pawnsOn(b, colour, f) == 1)
        v -= pe->isolatedPawnByFile[row][f];
      else
        v -= pe->doubledIsolatedByFile[row][f] / 2;
    }
    total += v;
  });
  return total;
}

int scaleAndSum(Prep& p) {
  // tempo is set here from randomOffset on every preparation.
  tempo = randomOffset + 1;
  PreparedEval* pe = p.pe;
  bool plyTermOff = (*p.flags & PF_PLY_TERM) == 0;
  // Scaling is skipped only when drawishness is 0 and either the ply term is off or more than ten
  // pawns remain. In that case a balance at or beyond ±twoKnightsLessRook with one to three open
  // files moves 12 toward the side ahead.
  if (pe->drawishness == 0 && (plyTermOff || p.n.wP + p.n.bP > 10)) {
    bool fewOpen = pe->openFileCount > 0 && pe->openFileCount <= 3;
    if (p.balance >= p.twoKnightsLessRook && fewOpen) p.offset += 12;
    if (p.balance <= -p.twoKnightsLessRook && fewOpen) p.offset -= 12;
  } else {
    scaleEverything(p, scaleFactor(p));
  }
  // Black's sum is subtracted, so the score is from White's view.
  return p.offset + sumPieces(p, WHITE) - sumPieces(p, BLACK);
}

}  // namespace

const uint8_t* const KING_REGION_FOLDED = REGION_MAPS.folded;
const uint8_t* const KING_REGION_IDENTITY = REGION_MAPS.identity;

// low always stays at to, and high ends at the blocked rook nearest to, a rook with own pawns on
// its file. A free rook met anywhere on the walk empties the range. From h1 to e1 with only h1
// blocked, high is 0x07 and rangeBits(0x04, 0x07) gives e1, f1 and g1.
void findBlockedRook(Board* board, int from, int to, int colour, int* low, int* high) {
  *low = to;
  *high = to;
  int step = to > from ? 1 : -1;
  for (int sq = from; sq != to; sq += step) {
    if (!standsOn(board, sq, colour, TYPE_ROOK)) continue;
    if (pawnsOn(board, colour, fileOf(sq)) == 0) {  // a rook that can leave by its file frees the corner
      *high = to;
      return;
    }
    *high = sq;
  }
}

// When a pattern's pawn, or both of its pawns, are in that colour's fixed-pawn set, entry sq of
// the table loses 130. For example, a fixed White pawn on 0x21 (b3) lowers entry 0x10 (a2) of
// table BB.
void penalizeTrappedPieces(Board* board) {
  struct Pattern {
    int colour;  // colour of the pawns
    int pawn1, pawn2;
    int table, sq;
  };
  // -1 marks a pattern of one pawn.
  static constexpr Pattern PATTERNS[] = {
      {WHITE, 0x21, -1, BB, 0x10},   {WHITE, 0x26, -1, BB, 0x17},   {WHITE, 0x31, -1, BB, 0x20},
      {WHITE, 0x36, -1, BB, 0x27},   {BLACK, 0x51, -1, WB, 0x60},   {BLACK, 0x56, -1, WB, 0x67},
      {BLACK, 0x41, -1, WB, 0x50},   {BLACK, 0x46, -1, WB, 0x57},   {WHITE, 0x10, -1, BN, 0x00},
      {WHITE, 0x17, -1, BN, 0x07},   {BLACK, 0x60, -1, WN, 0x70},   {BLACK, 0x67, -1, WN, 0x77},
      {WHITE, 0x20, 0x11, WR, 0x10}, {WHITE, 0x27, 0x16, WR, 0x17}, {BLACK, 0x50, 0x61, BR, 0x60},
      {BLACK, 0x57, 0x66, BR, 0x67},
  };
  PreparedEval* pe = &board->prepared;
  for (const Pattern& t : PATTERNS) {
    uint64_t fixed = t.colour == WHITE ? pe->whiteFixedPawns : pe->blackFixedPawns;
    if (!inSet(fixed, t.pawn1)) continue;
    if (t.pawn2 >= 0 && !inSet(fixed, t.pawn2)) continue;
    addTo(board, t.table, t.sq, -130);
  }
}

int prepareMiddlegameEval(Board* board, int32_t* positionFlags, int plies, int side) {
  Prep p{};
  p.board = board;
  p.pe = &board->prepared;
  p.flags = positionFlags;
  p.plies = plies;
  p.n = countPieces(board);
  p.material = board->nonPawnMaterial;
  p.queenOnBoard = p.n.wQ + p.n.bQ > 0;
  p.full = p.queenOnBoard && p.material >= fullMaterial;
  p.facts.castling = *positionFlags & PF_CASTLING;
  p.facts.full = p.full;
  PreparedEval* pe = p.pe;

  // openFileCount is needed by buildPawnStructure, the drawishness-free bonus, addSpace and
  // addKingsAndPawns, so it is set first.
  pe->openFileCount = countOpenFiles(*board);
  setPhaseAndValues(p);
  // Marks the centre squares d4, e4, d5 and e5, set only for full positions.
  if (p.full) pe->centreSquares = squareBit[0x33] | squareBit[0x34] | squareBit[0x43] | squareBit[0x44];
  buildPawnStructure(p);
  setKingFactor(p);
  setPlyTerm(p);
  setFileTables(p);
  // Full positions keep drawishness and oppositeBishops at 0.
  if (!p.full) judgeDrawishness(p);
  addBishopPair(p);
  setKingSquares(p);
  fillSquareControlTables(*board);
  addMiddlegameXrayTables(*board);
  addSpace(p);
  p.facts.whiteRookRanges = blockedRookRanges(board, WHITE);
  p.facts.blackRookRanges = blockedRookRanges(board, BLACK);
  // Turning drawishScaling off clears only the level. oppositeBishops and judgeDrawishness's
  // offset and pawn-value changes remain.
  if (currentOptions.drawishScaling == 0) pe->drawishness = 0;
  addMiddlegameSquareTerms(board, p.facts);
  // Reads the pawn tables as the earlier steps left them.
  addKingsAndPawns(p);
  penalizeTrappedPieces(board);
  addShelterStormCastling(p);
  return scaleAndSum(p);
}
