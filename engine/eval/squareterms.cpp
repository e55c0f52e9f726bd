/*
 * Adds the middlegame's square terms into the piece tables. addMiddlegameSquareTerms gathers the
 * bishop and rook counts, castling rights and king ranks once into a Pass, then calls addSquare
 * for each board square. addSquare runs a fixed sequence of helpers: king centralisation, pawn
 * guards, back ranks, pawn advance, passed pawns, backward pawns, duos, blockades, outposts, rooks
 * behind passers, knight and pawn shape, and the two king zones. The helpers read the pawn-file
 * records, pawn sets, reach, cover and king squares in PreparedEval, which must already be built.
 * They mostly add to table entries. The exceptions are the pawn tables' promotion squares, which
 * are set outright, and sqFlags, which addPasserSquare marks.
 */
#include "squareterms.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "bitboard.h"
#include "engine.h"
#include "weights.h"

namespace {

// Folds -1 onto 0, -2 onto 1 and so on, so the table is flat across the two middle steps around
// the reference point. Example: closeness(0, 0) and closeness(-1, -1) are both 7, and closeness(2,
// 1) is 7 - 2 - 1 = 4.
constexpr int closenessStep(int x) { return x >= 0 ? x : -1 - x; }

struct ClosenessTable {
  int8_t z[15][15];
};

constexpr ClosenessTable makeCloseness() {
  ClosenessTable t{};
  for (int dr = -7; dr <= 7; dr++) {
    for (int df = -7; df <= 7; df++) {
      int z = std::max(0, 7 - closenessStep(dr) - closenessStep(df));
      // Where both folded steps are 3 the sum would give 1; those four points get 2 instead.
      if ((dr == 3 || dr == -4) && (df == 3 || df == -4)) z = 2;
      t.z[dr + 7][df + 7] = int8_t(z);
    }
  }
  return t;
}

constexpr ClosenessTable CLOSENESS = makeCloseness();

// d3, e3, c4..f4, c5..f5, d6, e6 in the 0..63 numbering.
constexpr uint64_t CENTRAL_KNIGHT_SQUARES = 0x0000183C3C180000ULL;

// Read-only view of everything the pass needs, gathered once.
struct Pass {
  Board* b;
  PreparedEval* pe;
  const MiddlegameFacts& facts;
  bool thin;
  bool whiteRights;
  bool blackRights;
  int whiteBishops, blackBishops;
  int whiteRooks, blackRooks;
  int whiteKingRank, blackKingRank;  // -1 without a king
};

inline bool inSet(uint64_t set, int sq) {
  assert(onBoard(sq));
  return (set & squareBit[sq]) != 0;
}
inline const PawnFile& whiteFile(PreparedEval* pe, int f) { return pawnFile(*pe, WHITE, f); }
inline const PawnFile& blackFile(PreparedEval* pe, int f) { return pawnFile(*pe, BLACK, f); }
inline int pawnsOn(const Board* b, int colour, int f) { return b->side(colour)->pawnsOnFile[f + 1]; }
inline int round64(int x) { return (x + 32) >> 6; }

inline void add(const Pass& p, int table, int sq, int amount) { addToTable(pst(p.b, table), sq, amount); }

// Adds only when the square is on the board: a term never reaches past the edge.
inline void addOnBoard(const Pass& p, int table, int sq, int amount) {
  if (onBoard(sq)) add(p, table, sq, amount);
}

inline int closeness(int dr, int df) { return CLOSENESS.z[dr + 7][df + 7]; }

int kingRank(const Board* b, int colour) {
  const Piece* k = b->king(colour);
  return (k->colour == colour && onBoard(k->square)) ? rankOf(k->square) : -1;
}

// King centralisation.
void addKingCentre(const Pass& p, int s, int r, int f) {
  int K = p.facts.kingCentre;
  // Thin material moves White's reference up to rank 5 and Black's down to rank 3. Otherwise both
  // use rank 4 and file 4, so a king on rank 3 or 4 of file 3 or 4 gets 7 times kingCentre.
  int whiteT = p.thin ? closeness(r - 5, f - 4) : closeness(r - 4, f - 4);
  int blackT = p.thin ? closeness(r - 3, f - 4) : closeness(r - 4, f - 4);
  add(p, WK, s, K * whiteT);
  add(p, BK, s, K * blackT);
}

// Squares behind a pawn-guarded square.
void addPawnGuards(const Pass& p, int s, int r) {
  // A pawn-guarded square in a side's own half lowers the square behind it by 3 in that side's
  // pawn table. addOnBoard drops the case where that square falls off the board.
  if (r <= 3 && inSet(p.pe->whitePawnAttacks, s)) addOnBoard(p, WP, s - 16, -3);
  if (r >= 4 && inSet(p.pe->blackPawnAttacks, s)) addOnBoard(p, BP, s + 16, -3);
}

// Back ranks: boxed-in rooks, and pawns on their promotion square worth a queen.
void addBackRank(const Pass& p, int s, int r) {
  if (r == 0) {
    // Back-rank squares inside the rook ranges cost the minor pieces 12, and cost the king 70 once
    // castling rights are gone.
    if (p.whiteRooks > 0 && inSet(p.facts.whiteRookRanges, s)) {
      add(p, WN, s, -12);
      add(p, WB, s, -12);
      if (!p.whiteRights) add(p, WK, s, -70);
    }
    // The entry is set, not added, so whatever the pawn table held on this square is replaced by
    // the queen table's value plus the queen's current value.
    setTableEntry(pst(p.b, BP), s, tableValue(pst(p.b, BQ), s) + p.b->kinds[kindCode(BLACK, TYPE_QUEEN)].currentValue);
  } else {
    if (p.blackRooks > 0 && inSet(p.facts.blackRookRanges, s)) {
      add(p, BN, s, -12);
      add(p, BB, s, -12);
      if (!p.blackRights) add(p, BK, s, -70);
    }
    setTableEntry(pst(p.b, WP), s, tableValue(pst(p.b, WQ), s) + p.b->kinds[kindCode(WHITE, TYPE_QUEEN)].currentValue);
  }
}

// Pawns advanced in front of a castled king.
void addAdvancedShield(const Pass& p, int s) {
  const PreparedEval* pe = p.pe;
  // A square counts only when the side's pawns attack it and the enemy's do not. Castling rights
  // must also be gone, with the king on the b or g square of its back rank.
  bool whiteOwn = inSet(pe->whitePawnAttacks, s) && !inSet(pe->blackPawnAttacks, s);
  bool blackOwn = inSet(pe->blackPawnAttacks, s) && !inSet(pe->whitePawnAttacks, s);
  if (whiteOwn && !p.whiteRights &&
      (((s == 0x20 || s == 0x21 || s == 0x30) && pe->whiteKingSquare == 0x01) ||
       ((s == 0x26 || s == 0x27 || s == 0x37) && pe->whiteKingSquare == 0x06)))
    add(p, WP, s, 5);
  if (blackOwn && !p.blackRights &&
      (((s == 0x50 || s == 0x51 || s == 0x40) && pe->blackKingSquare == 0x71) ||
       ((s == 0x56 || s == 0x57 || s == 0x47) && pe->blackKingSquare == 0x76)))
    add(p, BP, s, 5);
}

// Pawns on the squares of a single bishop's colour. The sides differ on purpose.
void addBishopColourPawns(const Pass& p, int s, int r, int f) {
  if (f < 1 || f > 6) return;
  // c is the square-colour parity, compared with each single bishop's colour from facts. Rook-file
  // squares are skipped.
  int c = (r + f) & 1;
  if (p.whiteBishops == 1) {
    if (c == p.facts.whiteBishopColour) {
      add(p, WP, s, -4);
      add(p, BP, s, 1);
    } else {
      add(p, WP, s, 3);
    }
  }
  if (p.blackBishops == 1) {
    if (c == p.facts.blackBishopColour) {
      add(p, BP, s, -4);
      add(p, WP, s, 1);
    } else {
      add(p, BP, s, 4);
      add(p, WP, s, -1);
    }
  }
}

// Ranks 1..6: advance, levers, shield, single bishops, rooks on the seventh.
void addMiddleRanks(const Pass& p, int s, int r, int f) {
  const PreparedEval* pe = p.pe;
  // i is the per-rank step: 8 normally, 18 with thin material, 9 with thin material and opposite
  // bishops, then scaled by pawnAdvanceWeight percent. Example: weight 100 and not thin gives i =
  // 8, so a white pawn on rank 4 gets 3 × 8 / 4 = 6.
  int k = p.thin ? (pe->oppositeBishops ? 9 : 18) : 8;
  int i = k * currentOptions.pawnAdvanceWeight / 100;
  if (r >= 2) add(p, WP, s, (r - 1) * i / 4);
  if (r <= 5) add(p, BP, s, (6 - r) * i / 4);
  if (pe->drawishness == 0) {
    // When drawishness is 0, a pawn whose square ahead lies in the enemy pawn zone gets 3.
    if (inSet(pe->blackPawnZone, s + 16)) add(p, WP, s, 3);
    if (inSet(pe->whitePawnZone, s - 16)) add(p, BP, s, 3);
  }
  if (p.facts.full) addAdvancedShield(p, s);
  addBishopColourPawns(p, s, r, f);
  // A black rook on White's second rank gains 24 while the white king stands on its back rank;
  // White's rooks mirror this.
  if (r == 1 && p.whiteKingRank == 0) add(p, BR, s, 24);
  if (r == 6 && p.blackKingRank == 7) add(p, WR, s, 24);
}

bool enemyPawnNear(const Board* b, int enemy, int f) {
  // On a rook file, the neighbouring b or g file counts as well.
  return pawnsOn(b, enemy, f) > 0 || (f == 0 && pawnsOn(b, enemy, 1) > 0) || (f == 7 && pawnsOn(b, enemy, 6) > 0);
}

// The kings' duties towards a passed pawn standing on (r, f).
void addPasserKingTerms(const Pass& p, int colour, int r, int f, int e) {
  // In full positions the defending king's penalty for standing outside the pawn's square is
  // halved.
  int outside = p.facts.full ? kingOutsideSquarePenalty / 2 : kingOutsideSquarePenalty;
  int defender = colour == WHITE ? BK : WK;
  int escort = colour == WHITE ? WK : BK;
  for (int t = 0; t < 120; t++) {
    if (!onBoard(t)) continue;
    int dr = rankOf(t) - r, df = std::abs(fileOf(t) - f);
    // For White from rank 4 up, a square is far when its file distance exceeds 7 - r or it lies
    // more than one rank behind the pawn. Example: a pawn on rank 5 makes every square three or
    // more files away far.
    bool far = colour == WHITE ? (r >= 4 && (df > 7 - r || dr < -1)) : (r <= 3 && (df > r || dr > 1));
    bool ahead = colour == WHITE ? dr > 0 : dr < 0;
    if (far) {
      add(p, defender, t, -outside);
    } else if (ahead && df <= 1) {
      add(p, defender, t, e);
      if (!p.facts.full) add(p, escort, t, kingEscortBonus);
    }
  }
}

// A square on which a pawn of the colour would be passed.
void addPasserSquare(const Pass& p, int colour, int s, int r, int f) {
  const PreparedEval* pe = p.pe;
  int own = colour == WHITE ? WP : BP;
  int ownRank = colour == WHITE ? r : 7 - r;
  int bonus = pe->passerBonus[ownRank];
  add(p, own, s, bonus);
  // From the colour's fourth rank on, the value 8 is or-ed into the square's sqFlags.
  if (ownRank >= 3) sqFlagsEntry(*p.b->side(colour), s) |= 8;
  // e is 25/64 of the bonus, rounded. Example: a bonus of 64 gives (64 × 25 + 32) >> 6 = 25.
  int e = round64(bonus * 25);
  uint64_t cover = colour == WHITE ? pe->whitePawnCover : pe->blackPawnCover;
  if (inSet(cover, s)) add(p, own, s, supportedPasserBonus);
  if (f >= 2 && f <= 5) add(p, own, s, -2 * centralPasserPenalty);
  // In full positions an enemy pawn near the file takes back 15/64 of the bonus. Near means on the
  // same file, or on the b or g file for a rook-file square.
  if (p.facts.full && enemyPawnNear(p.b, -colour, f)) add(p, own, s, -round64(bonus * 15));
  int front = s + 16 * colour;
  // If the pawn already stands here, the kings' duties apply and enemy minors on the square in
  // front gain e as blockaders. Otherwise an enemy minor or pawn in front costs this square e.
  if (standsOn(p.b, s, colour, TYPE_PAWN)) {
    addPasserKingTerms(p, colour, r, f, e);
    add(p, colour == WHITE ? BN : WN, front, e);
    add(p, colour == WHITE ? BB : WB, front, e);
    return;
  }
  const Piece* blocker = p.b->at(front);
  int type = blocker->kindCopy.type;
  if (blocker->colour == -colour && (type == TYPE_BISHOP || type == TYPE_KNIGHT || type == TYPE_PAWN))
    add(p, own, s, -e);
}

// Backward pawns.
void addBackwardPawns(const Pass& p, int s, int f) {
  const PreparedEval* pe = p.pe;
  // A square the side's pawn cover misses, with own pawns on a neighbouring file, costs that
  // file's backward-pawn penalty. The array is indexed by colour + 1.
  if (!inSet(pe->whitePawnCover, s) && (pawnsOn(p.b, WHITE, f - 1) > 0 || pawnsOn(p.b, WHITE, f + 1) > 0))
    add(p, WP, s, -pe->backwardPawnByFile[WHITE + 1][f]);
  if (!inSet(pe->blackPawnCover, s) && (pawnsOn(p.b, BLACK, f - 1) > 0 || pawnsOn(p.b, BLACK, f + 1) > 0))
    add(p, BP, s, -pe->backwardPawnByFile[BLACK + 1][f]);
}

// Duos, blockades and outposts, for the side whose half holds s.
void addDuoBlockadeOutpost(const Pass& p, int colour, int s, int r, int f) {
  const PreparedEval* pe = p.pe;
  bool inner = f >= 1 && f <= 6;
  int ownRank = colour == WHITE ? r : 7 - r;
  // back is the square behind s for the colour. addSquare calls this for White only from rank 2
  // and for Black only up to rank 5, so back stays on the board.
  int back = s - 16 * colour;
  if (inner && ownRank >= 4 && standsOn(p.b, s, colour, TYPE_PAWN)) {
    // The squares beside an advanced pawn gain 32 from the colour's sixth rank on, or on its fifth
    // rank on the d and e files in full positions. Otherwise they gain 16.
    bool big = ownRank >= 5 || (ownRank == 4 && p.facts.full && (f == 3 || f == 4));
    int table = colour == WHITE ? WP : BP;
    add(p, table, s - 1, big ? 32 : 16);
    add(p, table, s + 1, big ? 32 : 16);
  }
  uint64_t ownReach = colour == WHITE ? pe->whitePawnReach : pe->blackPawnReach;
  // An own pawn directly behind s, where the own pawns cannot reach s, makes s a blockade square.
  // Enemy knights and bishops there gain 19.
  if (inner && standsOn(p.b, back, colour, TYPE_PAWN) && !inSet(ownReach, s)) {
    add(p, colour == WHITE ? BN : WN, s, 19);
    add(p, colour == WHITE ? BB : WB, s, 19);
  }
  uint64_t enemyReach = colour == WHITE ? pe->blackPawnReach : pe->whitePawnReach;
  uint64_t ownAttacks = colour == WHITE ? pe->whitePawnAttacks : pe->blackPawnAttacks;
  // An outpost needs an own pawn attack on s and no enemy pawn able to reach it.
  if (inSet(enemyReach, s) || !inSet(ownAttacks, s)) return;
  if (ownRank >= 3) add(p, colour == WHITE ? WN : BN, s, 13);
  uint64_t fixed = colour == WHITE ? pe->whiteFixedPawns : pe->blackFixedPawns;
  // A bishop in front of its own fixed pawn on the wing is hemmed in.
  bool hemmed = (f <= 2 && inSet(fixed, back + 1)) || (f >= 5 && inSet(fixed, back - 1));
  // A crowded board gives the bishop 13 instead of 27.
  if (!hemmed) add(p, colour == WHITE ? WB : BB, s, pe->crowdedBoard ? 13 : 27);
}

// Rooks behind a lone passed pawn.
void addRooksBehindPasser(const Pass& p, int s, int r, int f) {
  if (p.b->nonPawnMaterial >= reducedMaterial) return;
  const PawnFile& w = whiteFile(p.pe, f);
  const PawnFile& bl = blackFile(p.pe, f);
  // Own pawns raise passRank to their rank, so rearRank ≥ passRank holds only when the file has a
  // single pawn standing where it is passed. Squares behind that pawn then give the rook 2.
  // rearRank < 7 rules out an empty white file.
  if (w.rearRank < 7 && w.rearRank >= w.passRank && r < w.rearRank) add(p, WR, s, 2);
  if (bl.rearRank > 0 && bl.rearRank <= bl.passRank && r > bl.rearRank) add(p, BR, s, 2);
}

// Knights on the rim and in the centre, doubled and centre pawns.
void addKnightAndPawnShape(const Pass& p, int s, int r, int f) {
  const PreparedEval* pe = p.pe;
  // The rim costs 17 per edge when facts.castling is 0, else 8. A corner counts as two edges, so
  // it costs 34 or 16.
  int rim = p.facts.castling == 0 ? 17 : 8;
  int edges = (r == 0 || r == 7) + (f == 0 || f == 7);
  add(p, WN, s, -rim * edges);
  add(p, BN, s, -rim * edges);
  if (!pe->queensPhase) {
    // Outside the queens phase, every square of a file holding two or more own pawns costs 7.
    if (pawnsOn(p.b, WHITE, f) > 1) add(p, WP, s, -7);
    if (pawnsOn(p.b, BLACK, f) > 1) add(p, BP, s, -7);
  }
  if (pe->openFileCount <= 2 && inSet(CENTRAL_KNIGHT_SQUARES, s)) {
    add(p, WN, s, 17);
    add(p, BN, s, 17);
  }
  // A centre square rewards the pawn squares diagonally behind it for each colour with 5 each.
  if (!inSet(pe->centreSquares, s)) return;
  add(p, WP, s - 17, 5);
  add(p, WP, s - 15, 5);
  add(p, BP, s + 15, 5);
  add(p, BP, s + 17, 5);
  // With no open file, an own fixed pawn directly behind a centre square adds more to the pawn
  // squares diagonally behind s: 26 with castling rights, 13 without.
  if (pe->openFileCount != 0) return;
  if (inSet(pe->centreSquares, s - 16) && inSet(pe->whiteFixedPawns, s - 16)) {
    add(p, WP, s - 17, p.whiteRights ? 26 : 13);
    add(p, WP, s - 15, p.whiteRights ? 26 : 13);
  }
  if (inSet(pe->centreSquares, s + 16) && inSet(pe->blackFixedPawns, s + 16)) {
    add(p, BP, s + 15, p.blackRights ? 26 : 13);
    add(p, BP, s + 17, p.blackRights ? 26 : 13);
  }
}

// What an enemy pawn gains on a square in front of the king,
// by the piece beside it.
int besideAmount(const Pass& p, int beside, int colour, int d) {
  if (!standsOn(p.b, beside, colour, TYPE_PAWN)) return 10;
  if (d == 2) return 0;
  return (p.facts.full && !p.pe->crowdedBoard) ? 55 : 27;
}

// The zone around the king square of colour.
void addKingZone(const Pass& p, int colour, int s, int r, int f) {
  const PreparedEval* pe = p.pe;
  int k = colour == WHITE ? pe->whiteKingSquare : pe->blackKingSquare;
  if (k == NO_SQUARE || !pe->queensOn) return;
  int kr = rankOf(k), kf = fileOf(k);
  int df = kf - f;
  // Oriented so that a square one rank ahead of the king scores the same as one on the king's own
  // rank. Squares scoring under 2 are outside the zone.
  int z = colour == WHITE ? closeness(kr - r, kf - f) : closeness(r - kr, f - kf);
  if (z < 2) return;
  int d = std::max(std::abs(kr - r), std::abs(df));
  int fwd = 16 * colour;
  int enemyPawnTable = colour == WHITE ? BP : WP;
  int ownPawnTable = colour == WHITE ? WP : BP;
  uint64_t enemyAttacks = colour == WHITE ? pe->blackPawnAttacks : pe->whitePawnAttacks;
  bool towardsEnemy = colour == WHITE ? r >= kr : r <= kr;
  // Within distance 2, on the king's rank or ahead, the enemy pawn table gains on the squares
  // diagonally ahead of s. The amount is besideAmount for the square beside s: 10 with no own pawn
  // there, 0 at distance 2, otherwise 55 in full uncrowded positions and 27 in the rest.
  if (!p.thin && d <= 2 && towardsEnemy) {
    bool skipRight = false;
    if (f >= 1 && onBoard(s + fwd - 1)) {
      add(p, enemyPawnTable, s + fwd - 1, besideAmount(p, s - 1, colour, d));
      // An enemy pawn already on the left diagonal square skips the right one. With the king one
      // file to the right of s, the right one is also skipped unless s is on the g file.
      skipRight = standsOn(p.b, s + fwd - 1, -colour, TYPE_PAWN);
    }
    if (f <= 6 && !(df == 1 && f != 6) && !skipRight)
      addOnBoard(p, enemyPawnTable, s + fwd + 1, besideAmount(p, s + 1, colour, d));
  }
  bool shelterRank = colour == WHITE ? r >= 1 : r <= 6;
  if (!p.thin && d <= 2 && shelterRank) {
    // The shelter bonus goes to s only at distance 2, and to the two squares diagonally behind s
    // at distance 1 or 2. Each square gets it only when no enemy pawn attacks it.
    if (d == 2 && !inSet(enemyAttacks, s)) add(p, ownPawnTable, s, shelterPawnBonus);
    for (int t : {s - fwd - 1, s - fwd + 1})
      if (onBoard(t) && !inSet(enemyAttacks, t)) add(p, ownPawnTable, t, shelterPawnBonus);
  }
  // Files within two of the king's file, and files six or more away, give each enemy queen, rook,
  // knight and bishop table kingZonePieceBonus at s.
  if (std::abs(df) <= 2 || std::abs(df) >= 6) {
    for (int type : {TYPE_QUEEN, TYPE_ROOK, TYPE_KNIGHT, TYPE_BISHOP})
      add(p, tableOfCode(kindCode(-colour, type)), s, kingZonePieceBonus);
  }
}

void addSquare(const Pass& p, int s) {
  int r = rankOf(s), f = fileOf(s);
  addKingCentre(p, s, r, f);
  addPawnGuards(p, s, r);
  if (r == 0 || r == 7) {
    addBackRank(p, s, r);
  } else {
    addMiddleRanks(p, s, r, f);
    // passRank limits passer squares to ranks from which a pawn of the side would be passed. With
    // no enemy pawn on or beside the file, the empty value lets every middle rank count.
    if (r >= whiteFile(p.pe, f).passRank) addPasserSquare(p, WHITE, s, r, f);
    if (r <= blackFile(p.pe, f).passRank) addPasserSquare(p, BLACK, s, r, f);
  }
  addBackwardPawns(p, s, f);
  if (r <= 5) addDuoBlockadeOutpost(p, BLACK, s, r, f);
  if (r >= 2) addDuoBlockadeOutpost(p, WHITE, s, r, f);
  addRooksBehindPasser(p, s, r, f);
  addKnightAndPawnShape(p, s, r, f);
  addKingZone(p, WHITE, s, r, f);
  addKingZone(p, BLACK, s, r, f);
}

}  // namespace

// Exposes the closeness table: 7 at the reference point and its folded neighbours, falling by one
// per step and never below 0, with the four diagonal points at step 3 set to 2.
int kingCloseness(int dr, int df) { return closeness(dr, df); }

void addMiddlegameSquareTerms(Board* board, const MiddlegameFacts& facts) {
  Pass p{board,
         &board->prepared,
         facts,
         board->thinMaterial != 0,
         (facts.castling & (PF_WHITE_SHORT | PF_WHITE_LONG)) != 0,
         (facts.castling & (PF_BLACK_SHORT | PF_BLACK_LONG)) != 0,
         board->kinds[kindCode(WHITE, TYPE_BISHOP)].count,
         board->kinds[kindCode(BLACK, TYPE_BISHOP)].count,
         board->kinds[kindCode(WHITE, TYPE_ROOK)].count,
         board->kinds[kindCode(BLACK, TYPE_ROOK)].count,
         kingRank(board, WHITE),
         kingRank(board, BLACK)};
  for (int s = 0; s < 120; s++)
    if (onBoard(s)) addSquare(p, s);
}
