/*
 * Prepares the evaluation of an endgame position and returns its static score, positive for White.
 * prepareEndgameEval builds an Endgame record over the board and its prepared-eval block, then
 * runs fixed steps: counts and values, pawn structure, balances and the ply term, per-file pawn
 * penalties, drawishness, then piece-square tables filled square by square. Drawishness must be
 * judged before the square loop, since several terms read it, and scaling comes only after every
 * table and value is final. sumSide then adds each piece's table entry and current value, storing
 * it in the piece.
 */
#include "endgame.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "evalaccess.h"
#include "pawnfacts.h"
#include "squarecontrol.h"
#include "weights.h"
#include "xray.h"

namespace {

// King centralisation steps by White's rank (row 0 = rank 1) and file; Black
// reads the rows mirrored.
constexpr int ENDGAME_KING_TABLE[8][8] = {
    {0, 1, 2, 3, 3, 2, 1, 0}, {2, 2, 3, 4, 4, 3, 2, 2}, {2, 3, 4, 5, 5, 4, 3, 2}, {3, 4, 5, 6, 6, 5, 4, 3},
    {4, 5, 6, 7, 7, 6, 5, 4}, {4, 5, 6, 7, 7, 6, 5, 4}, {3, 4, 5, 6, 6, 5, 4, 3}, {2, 3, 4, 5, 5, 4, 3, 2},
};

// Out of 64, like every share and scale factor here; rounded64 divides the product back down.
constexpr int PASSER_SPAN_SHARE = 53;       // 64ths of the passer bonus laid on the enemy's spans
// A bonus of 64 gives the kings' terms rounded64(64 * 36) = 36.
constexpr int PASSER_KING_SHARE = 36;       // 64ths of the passer bonus for the kings' duties
constexpr int PAWN_ENDING_PAWN_BONUS = 47;  // pawns are worth more with no piece left
// Taken off White's material balance (added to Black's) before two thirds of it are moved into a
// side's lone pawn.
constexpr int LONE_PAWN_ALLOWANCE = 84;
constexpr int BISHOP_PAIR_BONUS = 46;
constexpr int UNCATCHABLE_PASSER_PENALTY = 50;
constexpr int TRAPPED_PIECE_PENALTY = 360;
// Factors out of 64: a drawn position keeps 14/64 of every scaled term, a drawish one at most
// 32/64.
constexpr int SCALE_DRAWN = 14;
constexpr int SCALE_DRAWISH = 32;

// Sixteen squares per rank, with files 8 to 15 off the board as onBoard checks; e4 (file 4, rank
// 3) is 52.
constexpr int squareOf(int file, int rank) { return rank * 16 + file; }
// 0 when rank plus file is even: a1 and h8 are 0, a8 and h1 are 1.
constexpr int squareColour(int sq) { return (rankOf(sq) + fileOf(sq)) & 1; }
// Kind code of a colour and type: White's codes are the types, Black's mirrored.
constexpr int kindCode(int colour, int type) { return colour == WHITE ? type : 12 - type; }
constexpr int tableKind(int type) { return 12 - type; }
// Divides by 64 rounding to nearest, e.g. 100 gives (100 + 32) >> 6 = 2; the shift floors negative
// values.
inline int rounded64(int x) { return (x + 32) >> 6; }

struct SideCounts {
  int pawns, knights, bishops, rooks, queens, pieces;
};

// pieces counts knights, bishops, rooks and queens, leaving out pawns and the king.
SideCounts countSide(const Board& b, int colour) {
  auto n = [&](int type) { return b.kinds[kindCode(colour, type)].count; };
  SideCounts c{n(TYPE_PAWN), n(TYPE_KNIGHT), n(TYPE_BISHOP), n(TYPE_ROOK), n(TYPE_QUEEN), 0};
  c.pieces = c.knights + c.bishops + c.rooks + c.queens;
  return c;
}

// The colour of a side's only bishop, wherever it stands (a promoted one
// holds a pawn slot); -1 unless the side has exactly one.
int singleBishopColour(const Board& b, int colour, int bishops) {
  if (bishops != 1) return -1;
  for (Piece* p = b.side(colour)->listHead.next; !isNone(p, &b); p = p->next)
    if (p->kindCopy.type == TYPE_BISHOP) return squareColour(p->square);
  return -1;
}

bool pieceIs(const Board& b, int sq, int colour, std::initializer_list<int> types) {
  const Piece* p = b.at(sq);
  if (p->colour != colour) return false;
  return std::find(types.begin(), types.end(), p->kindCopy.type) != types.end();
}

// The file index is shifted by one, so callers pass f - 1 and f + 1 for the neighbours of a- and
// h-file pawns.
bool hasPawnOn(const SideInfo& side, int file) { return side.pawnsOnFile[file + 1] != 0; }

// Working state shared by every step: counts, bishop colours and piece values come from
// countAndValue, balances from setBalancesAndPlyTerm, and correction gathers adjustments in
// White's favour that join the final sum.
struct Endgame {
  Board& b;
  PreparedEval& pe;
  int side;
  int plies;
  bool pawnEnding;  // no piece but kings and pawns
  SideCounts white{}, black{};
  int whiteBishopColour = -1, blackBishopColour = -1;
  int knightValue = 0, bishopValue = 0, rookValue = 0, queenValue = 0;
  int pieceBalance = 0, minorRookDifference = 0;
  int materialBalance = 0, bishopKnightDifference = 0;
  int correction = 0;

  int16_t* table(int colour, int type) { return pieceTable(b, colour, tableKind(type)); }
  const PawnFile& file(int colour, int f) { return pawnFile(pe, colour, f); }
  bool anyPawn() const { return white.pawns + black.pawns > 0; }
};

// ---------------------------------------------------------------------------
// Counts, values and the pawn structure

void setCurrentValues(Board& b) {
  // Kings take valueA and every other kind valueB, and Black's kinds copy White's values, so
  // balances can be priced with White's.
  int king = b.kinds[kindCode(WHITE, TYPE_KING)].valueA;
  // With no non-pawn material left, each pawn is worth 47 more.
  int pawn = b.kinds[kindCode(WHITE, TYPE_PAWN)].valueB + (b.nonPawnMaterial == 0 ? PAWN_ENDING_PAWN_BONUS : 0);
  b.kinds[kindCode(WHITE, TYPE_KING)].currentValue = b.kinds[kindCode(BLACK, TYPE_KING)].currentValue = king;
  b.kinds[kindCode(WHITE, TYPE_PAWN)].currentValue = b.kinds[kindCode(BLACK, TYPE_PAWN)].currentValue = pawn;
  for (int type = TYPE_KNIGHT; type <= TYPE_QUEEN; type++) {
    int value = b.kinds[kindCode(WHITE, type)].valueB;
    b.kinds[kindCode(WHITE, type)].currentValue = b.kinds[kindCode(BLACK, type)].currentValue = value;
  }
  // Every kind's value is rebuilt, so nothing of an earlier preparation stays.
  b.kinds[EMPTY_CODE].currentValue = b.kinds[EMPTY_CODE].valueB;
}

void countAndValue(Endgame& e) {
  Board& b = e.b;
  e.pe.openFileCount = countOpenFiles(b);
  e.pe.drawishness = 0;
  e.pe.oppositeBishops = 0;
  e.white = countSide(b, WHITE);
  e.black = countSide(b, BLACK);
  e.pe.queensOn = e.white.queens + e.black.queens > 0 ? 1 : 0;
  e.pe.passerBonus = passerBonusEndgame;
  setCurrentValues(b);
  e.whiteBishopColour = singleBishopColour(b, WHITE, e.white.bishops);
  e.blackBishopColour = singleBishopColour(b, BLACK, e.black.bishops);
  e.knightValue = b.kinds[kindCode(WHITE, TYPE_KNIGHT)].currentValue;
  e.bishopValue = b.kinds[kindCode(WHITE, TYPE_BISHOP)].currentValue;
  e.rookValue = b.kinds[kindCode(WHITE, TYPE_ROOK)].currentValue;
  e.queenValue = b.kinds[kindCode(WHITE, TYPE_QUEEN)].currentValue;
  // White minus Black in non-pawn material, priced with the values just set; positive favours
  // White.
  e.pieceBalance = (e.white.knights - e.black.knights) * e.knightValue + (e.white.rooks - e.black.rooks) * e.rookValue +
                   (e.white.queens - e.black.queens) * e.queenValue +
                   (e.white.bishops - e.black.bishops) * e.bishopValue;
  // Two knights less a rook; scaleByDrawishness treats it as the smallest piece edge that earns a
  // bonus.
  e.minorRookDifference = 2 * e.knightValue - e.rookValue;
}

void collectStructure(Endgame& e) {
  resetPawnFiles(e.b);
  collectPawnStructure(e.b, true);
  projectPassedPawnSpans(e.b, PASSER_SPAN_SHARE);
  // A rook on a file with no pawn earns this in sumSide only when at most three files are open.
  e.pe.openFileRookBonus = e.pe.openFileCount <= 3 ? 9 : 0;
}

void setBalancesAndPlyTerm(Endgame& e, int32_t& positionFlags) {
  int pawnValue = e.b.kinds[kindCode(WHITE, TYPE_PAWN)].currentValue;
  e.materialBalance = (e.white.pawns - e.black.pawns) * pawnValue + e.pieceBalance;
  e.bishopKnightDifference = e.bishopValue - e.knightValue;
  positionFlags &= ~PF_PLY_TERM;
  e.b.plyTerm = 0;
  // The ply term stays 0 and its flag clear before the first reversible ply or with no pawn left.
  // Example: 12 plies in a pawn ending at weight 100 give 20 * 12 * 100 / 100 = 240.
  if (e.plies < 1 || !e.anyPawn()) return;
  int t = (e.pawnEnding ? 20 : 10) * e.plies;
  e.b.plyTerm = currentOptions.plyTermWeight * t / 100;
  positionFlags |= PF_PLY_TERM;
}

void fillFileTables(Endgame& e) {
  for (int f = 0; f < 8; f++)
    for (int colour : {WHITE, BLACK}) {
      const SideCounts& enemy = colour == WHITE ? e.black : e.white;
      // h is added when the enemy has no pawn on this file and still has a rook to use it; doubled
      // isolated pawns take it twice.
      int h = !hasPawnOn(*e.b.side(-colour), f) && enemy.rooks > 0 ? halfOpenFilePawnPenaltyEndgame : 0;
      fileTableEntry(e.pe.backwardPawnByFile, colour, f) = static_cast<int16_t>(backwardPawnPenaltyEndgame + h);
      fileTableEntry(e.pe.isolatedPawnByFile, colour, f) = static_cast<int16_t>(isolatedPawnPenaltyEndgame + h);
      fileTableEntry(e.pe.doubledIsolatedByFile, colour, f) = static_cast<int16_t>(doubledIsolatedPenaltyEndgame + 2 * h);
    }
}

// ---------------------------------------------------------------------------
// Drawishness

void judgeLonePawns(Endgame& e) {
  PreparedEval& pe = e.pe;
  int mb = e.materialBalance;
  // White with at most one pawn and no clear edge. With none, it is judged drawn and two thirds of
  // the balance are removed. With one, two thirds of the balance less 84 move from the correction
  // into that pawn's value, so the total holds but losing the pawn costs more; a balance of 400
  // gives d = 2 * 316 / 3 = 210.
  if (e.white.pawns < 2 && mb >= -e.bishopKnightDifference && e.pieceBalance <= e.bishopValue) {
    if (e.white.pawns == 0) pe.drawishness = 2;
    int d = 2 * (e.white.pawns == 0 ? mb : mb - LONE_PAWN_ALLOWANCE) / 3;
    e.correction -= d;
    if (e.white.pawns == 1) e.b.kinds[kindCode(WHITE, TYPE_PAWN)].currentValue += d;
  }
  // Black's mirror: d has the opposite sign, so a balance of -400 also gives d = 210, added to the
  // correction and to Black's pawn value.
  if (e.black.pawns < 2 && mb <= e.bishopKnightDifference && e.pieceBalance >= -e.bishopValue) {
    if (e.black.pawns == 0) pe.drawishness = 2;
    int d = -2 * (e.black.pawns == 0 ? mb : mb + LONE_PAWN_ALLOWANCE) / 3;
    e.correction += d;
    if (e.black.pawns == 1) e.b.kinds[kindCode(BLACK, TYPE_PAWN)].currentValue += d;
  }
  // With pieces on the board, a side with one pawn, at least level in material and at most
  // bishopKnightDifference ahead in pieces, marks the position drawn.
  if (!e.pawnEnding && ((e.black.pawns == 1 && mb <= 0 && e.pieceBalance >= -e.bishopKnightDifference) ||
                        (e.white.pawns == 1 && mb >= 0 && e.pieceBalance <= e.bishopKnightDifference)))
    pe.drawishness = 2;
}

void judgeOppositeBishops(Endgame& e) {
  // The colours sum to 1 only when each side has exactly one bishop and they differ, since a side
  // without one reads -1.
  if (e.whiteBishopColour + e.blackBishopColour != 1 || e.white.knights != 0 || e.pieceBalance != 0) return;
  PreparedEval& pe = e.pe;
  pe.oppositeBishops = 1;
  bool bishopOnly = e.white.pieces == 1;
  bool fewPawns = e.white.pawns <= 3 && e.black.pawns <= 3 && std::abs(e.white.pawns - e.black.pawns) <= 1;
  // An earlier 2 is never lowered: pawns spread over more files than the threshold (6 with bishops
  // alone, else 2) give drawish 1, otherwise drawn 2.
  if ((bishopOnly || fewPawns) && pe.drawishness != 2) pe.drawishness = pe.pawnFileSpan > (bishopOnly ? 6 : 2) ? 1 : 2;
}

// A lone bishop that does not control the rook pawns' promotion square.
bool wrongBishop(const Board& b, int colour, const SideCounts& own, const SideCounts& enemy, int bishopColour) {
  if (own.pieces != 1 || own.bishops != 1 || enemy.pieces != 0 || own.pawns < 1) return false;
  const SideInfo& side = *b.side(colour);
  int darkCorner = colour == WHITE ? 0 : 1;  // the colour that misses a8 for White, a1 for Black
  // With every pawn on the a-file, a White bishop of colour 0 misses a8, which is colour 1.
  if (side.pawnsOnFile[0 + 1] == own.pawns && bishopColour == darkCorner) return true;
  return side.pawnsOnFile[7 + 1] == own.pawns && bishopColour == 1 - darkCorner;
}

void judgeDrawishness(Endgame& e) {
  judgeLonePawns(e);
  judgeOppositeBishops(e);
  PreparedEval& pe = e.pe;
  if (wrongBishop(e.b, WHITE, e.white, e.black, e.whiteBishopColour) ||
      wrongBishop(e.b, BLACK, e.black, e.white, e.blackBishopColour))
    pe.drawishness = 2;
  // The rest applies only with pieces on the board: drawishness rises to at least 1 for a close
  // piece balance with pawns spanning at most three files and counts within one, or when neither
  // side has more than one pawn.
  if (e.pawnEnding) return;
  bool closeBalance = std::abs(e.pieceBalance) <= e.bishopKnightDifference;
  bool closePawns = pe.pawnFileSpan <= 3 && std::abs(e.white.pawns - e.black.pawns) <= 1;
  if ((closeBalance && closePawns) || (e.white.pawns <= 1 && e.black.pawns <= 1))
    pe.drawishness = std::max(pe.drawishness, 1);
}

// Each bishop of a pair gains 46 and the correction gives 46 back, so the pair nets 46 while
// losing a bishop costs more.
void addBishopPair(Endgame& e) {
  if (e.white.bishops == 2) {
    e.b.kinds[kindCode(WHITE, TYPE_BISHOP)].currentValue += BISHOP_PAIR_BONUS;
    e.correction -= BISHOP_PAIR_BONUS;
  }
  if (e.black.bishops == 2) {
    e.b.kinds[kindCode(BLACK, TYPE_BISHOP)].currentValue += BISHOP_PAIR_BONUS;
    e.correction += BISHOP_PAIR_BONUS;
  }
}

void addPawnHoles(Endgame& e) {
  PreparedEval& pe = e.pe;
  if (pe.openFileCount > 4 || e.pawnEnding || pe.oppositeBishops) return;
  for (int f = 0; f < 8; f++) {
    for (int r = 1; r <= 3; r++) {
      uint64_t bit = squareBit[squareOf(f, r)];
      // A square on White's ranks 2 to 4 counts as a hole, one point for Black, when Black pawns
      // attack it, it lies beyond White's front pawn on the file and no White pawn can reach it;
      // the next loop is Black's mirror.
      if ((pe.blackPawnAttacks & bit) && r > e.file(WHITE, f).frontRank && !(pe.whitePawnReach & bit)) e.correction -= 1;
    }
    for (int r = 6; r >= 4; r--) {
      uint64_t bit = squareBit[squareOf(f, r)];
      if ((pe.whitePawnAttacks & bit) && r < e.file(BLACK, f).frontRank && !(pe.blackPawnReach & bit)) e.correction += 1;
    }
  }
}

// ---------------------------------------------------------------------------
// The square loop

void addKingCentre(Endgame& e, int s) {
  int r = rankOf(s), f = fileOf(s);
  // Rows are not symmetric, so a White king on e5 scores 7 steps and a Black king there 6.
  addToTable(e.table(WHITE, TYPE_KING), s, ENDGAME_KING_TABLE[r][f] * kingCentreWeightEndgame);
  addToTable(e.table(BLACK, TYPE_KING), s, ENDGAME_KING_TABLE[7 - r][f] * kingCentreWeightEndgame);
}

// A pawn arriving on its last rank is worth a queen there.
void setPromotionSquare(Endgame& e, int s) {
  // Called only on ranks 0 and 7, which fix the colour. The entry is overwritten, not added to, so
  // it runs before this square's later additions in the loop.
  int colour = rankOf(s) == 7 ? WHITE : BLACK;
  int queen = e.b.kinds[kindCode(colour, TYPE_QUEEN)].currentValue;
  setTableEntry(e.table(colour, TYPE_PAWN), s, tableValue(e.table(colour, TYPE_QUEEN), s) + queen);
}

void addPawnAdvance(Endgame& e, int s) {
  int r = rankOf(s);
  // At default weight 100, w is 11, and a White pawn on rank index 5 gains (4 * 11) >> 2 = 11;
  // gains are slower in pawn endings and with opposite bishops.
  int step = e.pawnEnding || e.pe.oppositeBishops ? 5 : 11;
  int w = step * currentOptions.pawnAdvanceWeight / 100;
  if (r >= 2) addToTable(e.table(WHITE, TYPE_PAWN), s, ((r - 1) * w) >> 2);
  if (r <= 5) addToTable(e.table(BLACK, TYPE_PAWN), s, ((6 - r) * w) >> 2);
}

void addLevers(Endgame& e, int s) {
  if (e.pe.drawishness != 0) return;
  // Only in non-drawish positions: a pawn gains 1 where the square in front of it lies in the
  // enemy's pawn zone.
  if (e.pe.blackPawnZone & squareBit[s + 16]) addToTable(e.table(WHITE, TYPE_PAWN), s, 1);
  if (e.pe.whitePawnZone & squareBit[s - 16]) addToTable(e.table(BLACK, TYPE_PAWN), s, 1);
}

// The two sides' terms differ on purpose: White's pawns gain 3 off their
// bishop's colour and Black's bishop moves White's pawns too.
void addSingleBishopPawns(Endgame& e, int s) {
  int f = fileOf(s);
  if (f < 1 || f > 6) return;
  int c = squareColour(s);
  int16_t* wp = e.table(WHITE, TYPE_PAWN);
  int16_t* bp = e.table(BLACK, TYPE_PAWN);
  if (e.white.bishops == 1) {
    if (c == e.whiteBishopColour) {
      addToTable(wp, s, -4);
      addToTable(bp, s, 1);
    } else {
      addToTable(wp, s, 3);
    }
  }
  if (e.black.bishops == 1) {
    if (c == e.blackBishopColour) {
      addToTable(bp, s, -4);
      addToTable(wp, s, 1);
    } else {
      addToTable(bp, s, 4);
      addToTable(wp, s, -1);
    }
  }
}

void addRookOnSeventh(Endgame& e, int s) {
  int r = rankOf(s);
  // A rook on the enemy's second rank gains 8 only while the enemy king stands on its back rank.
  if (r == 1 && rankOf(e.b.king(WHITE)->square) == 0) addToTable(e.table(BLACK, TYPE_ROOK), s, 8);
  if (r == 6 && rankOf(e.b.king(BLACK)->square) == 7) addToTable(e.table(WHITE, TYPE_ROOK), s, 8);
}

// The duties of both kings towards a passed pawn standing on (f, r). With no
// piece left, a king that cannot reach the pawn's path in time is penalised
// hard; the side to move decides how far behind it may start.
void addPasserKingTerms(Endgame& e, int pawnSquare, int colour, int amount) {
  int r = rankOf(pawnSquare), f = fileOf(pawnSquare);
  int16_t* defender = e.table(-colour, TYPE_KING);
  int16_t* escort = e.table(colour, TYPE_KING);
  int escortBonus = kingEscortBonusEndgame * (e.pawnEnding ? 2 : 1);
  bool pawnSideToMove = e.side == colour;
  // Scans every board square for the king tables. Example: a White pawn on rank index 4 with White
  // to move has reach 3, so in a pawn ending a Black king behind it and more than three files away
  // loses 50. Kings ahead on an adjacent or the same file earn amount for the defender and the
  // escort bonus, doubled in pawn endings, for the pawn's own king.
  for (int t = 0; t < 120; t++) {
    if (!onBoard(t)) continue;
    int dr = rankOf(t) - r, df = std::abs(fileOf(t) - f);
    bool farAway, inFront, behind;
    int reach;
    if (colour == WHITE) {
      // From rank index 4: outside the pawn's square when more files away than ranks left to
      // promote, or more than one rank behind.
      farAway = r >= 4 && (df > 7 - r || dr < -1);
      inFront = dr > 0 && df <= 1;
      behind = pawnSideToMove ? dr < 0 : dr < -1;
      reach = pawnSideToMove ? 7 - r : 6 - r;
    } else {
      farAway = r <= 3 && (df > r || dr > 1);
      inFront = dr < 0 && df <= 1;
      behind = pawnSideToMove ? dr > 0 : dr > 1;
      reach = pawnSideToMove ? r : r + 1;
    }
    if (e.pawnEnding && behind) {
      if (df > reach)
        addToTable(defender, t, -UNCATCHABLE_PASSER_PENALTY);
      else if (farAway)
        addToTable(defender, t, -kingOutsideSquarePenaltyEndgame);
    } else if (farAway) {
      addToTable(defender, t, -kingOutsideSquarePenaltyEndgame);
    } else if (inFront) {
      addToTable(defender, t, amount);
      addToTable(escort, t, escortBonus);
    }
  }
}

void addPassedPawnSquare(Endgame& e, int s, int colour) {
  int r = rankOf(s), f = fileOf(s);
  int ownRank = colour == WHITE ? r : 7 - r;
  // The bonus lies on every square from the file's passRank onward, whether or not the pawn stands
  // there, so the path to promotion is valued.
  bool passed = colour == WHITE ? r >= e.file(WHITE, f).passRank : r <= e.file(BLACK, f).passRank;
  if (!passed) return;
  int16_t* pawns = e.table(colour, TYPE_PAWN);
  int bonus = e.pe.passerBonus[ownRank];
  addToTable(pawns, s, bonus);
  if (ownRank >= 3) sqFlagsEntry(*e.b.side(colour), s) |= 8;
  uint64_t cover = colour == WHITE ? e.pe.whitePawnCover : e.pe.blackPawnCover;
  if (cover & squareBit[s]) addToTable(pawns, s, supportedPasserBonusEndgame);
  // Passers on the two outer files of each wing earn the wing bonus, ten-fold, only in pawn
  // endings; central ones always take the penalty.
  if (f <= 1 || f >= 6) {
    if (e.pawnEnding) addToTable(pawns, s, 10 * wingPasserBonusEndgame);
  } else {
    addToTable(pawns, s, -centralPasserPenaltyEndgame);
  }
  int amount = rounded64(bonus * PASSER_KING_SHARE);
  int ahead = s + 16 * colour;
  // With the pawn on s, the kings' duties are added and enemy minors gain amount on the square
  // ahead; with no pawn there, a square whose next one holds an enemy minor or pawn loses amount
  // as blockaded.
  if (pieceIs(e.b, s, colour, {TYPE_PAWN})) {
    addPasserKingTerms(e, s, colour, amount);
    addToTable(e.table(-colour, TYPE_KNIGHT), ahead, amount);
    addToTable(e.table(-colour, TYPE_BISHOP), ahead, amount);
  } else if (pieceIs(e.b, ahead, -colour, {TYPE_BISHOP, TYPE_KNIGHT, TYPE_PAWN})) {
    addToTable(pawns, s, -amount);
  }
}

void addBackwardPawns(Endgame& e, int s) {
  int f = fileOf(s);
  uint64_t bit = squareBit[s];
  for (int colour : {WHITE, BLACK}) {
    uint64_t cover = colour == WHITE ? e.pe.whitePawnCover : e.pe.blackPawnCover;
    const SideInfo& side = *e.b.side(colour);
    // A square without own pawn cover, on a file beside one of the side's pawns, carries that
    // file's backward penalty for the side's pawns.
    if (!(cover & bit) && (hasPawnOn(side, f - 1) || hasPawnOn(side, f + 1)))
      addToTable(e.table(colour, TYPE_PAWN), s, -fileTableEntry(e.pe.backwardPawnByFile, colour, f));
  }
}

// Duos, blockade squares and outposts of one colour, on the squares up to its
// fifth rank counted from the enemy's side (ranks 0..5 for Black's pieces).
void addBlackSideSquare(Endgame& e, int s) {
  int r = rankOf(s), f = fileOf(s);
  const PreparedEval& pe = e.pe;
  bool inner = f >= 1 && f <= 6;
  if (inner && r <= 3 && pieceIs(e.b, s, BLACK, {TYPE_PAWN})) {
    // A Black pawn on ranks 0..3 lends its neighbours 32, or 16 on rank index 3, in Black's pawn
    // table, rewarding duos.
    int duo = r == 3 ? 16 : 32;
    addToTable(e.table(BLACK, TYPE_PAWN), s - 1, duo);
    addToTable(e.table(BLACK, TYPE_PAWN), s + 1, duo);
  }
  // A square just behind a Black pawn that Black pawns cannot reach gives White's minor pieces 2.
  if (inner && pieceIs(e.b, s + 16, BLACK, {TYPE_PAWN}) && !(pe.blackPawnReach & squareBit[s])) {
    addToTable(e.table(WHITE, TYPE_KNIGHT), s, 2);
    addToTable(e.table(WHITE, TYPE_BISHOP), s, 2);
  }
  // Outposts: a square Black pawns attack and White pawns cannot reach gives Black knights 31 up
  // to rank index 4, and bishops 5 unless a fixed Black pawn stands on the diagonal square one
  // rank up towards the centre.
  if (!(pe.whitePawnReach & squareBit[s]) && (pe.blackPawnAttacks & squareBit[s])) {
    if (r <= 4) addToTable(e.table(BLACK, TYPE_KNIGHT), s, 31);
    bool blockedLeft = f <= 2 && (pe.blackFixedPawns & squareBit[s + 17]);
    bool blockedRight = f >= 5 && (pe.blackFixedPawns & squareBit[s + 15]);
    if (!blockedLeft && !blockedRight) addToTable(e.table(BLACK, TYPE_BISHOP), s, 5);
  }
}

// White's mirror of addBlackSideSquare, with ranks counted from the other edge.
void addWhiteSideSquare(Endgame& e, int s) {
  int r = rankOf(s), f = fileOf(s);
  const PreparedEval& pe = e.pe;
  bool inner = f >= 1 && f <= 6;
  if (inner && r >= 4 && pieceIs(e.b, s, WHITE, {TYPE_PAWN})) {
    int duo = r == 4 ? 16 : 32;
    addToTable(e.table(WHITE, TYPE_PAWN), s - 1, duo);
    addToTable(e.table(WHITE, TYPE_PAWN), s + 1, duo);
  }
  if (inner && pieceIs(e.b, s - 16, WHITE, {TYPE_PAWN}) && !(pe.whitePawnReach & squareBit[s])) {
    addToTable(e.table(BLACK, TYPE_KNIGHT), s, 2);
    addToTable(e.table(BLACK, TYPE_BISHOP), s, 2);
  }
  if (!(pe.blackPawnReach & squareBit[s]) && (pe.whitePawnAttacks & squareBit[s])) {
    if (r >= 3) addToTable(e.table(WHITE, TYPE_KNIGHT), s, 31);
    bool blockedLeft = f <= 2 && (pe.whiteFixedPawns & squareBit[s - 15]);
    bool blockedRight = f >= 5 && (pe.whiteFixedPawns & squareBit[s - 17]);
    if (!blockedLeft && !blockedRight) addToTable(e.table(WHITE, TYPE_BISHOP), s, 5);
  }
}

void addRookBehindPasser(Endgame& e, int s) {
  if (e.pe.openFileCount <= 3) return;
  int r = rankOf(s), f = fileOf(s);
  const PawnFile& w = e.file(WHITE, f);
  // Only with more than three open files: a rook on a rank below its rearmost pawn on the file
  // gains 46 when that pawn is passed; rearRank 7 for White and 0 for Black are skipped.
  if (w.rearRank < 7 && w.rearRank >= w.passRank && r < w.rearRank) addToTable(e.table(WHITE, TYPE_ROOK), s, 46);
  const PawnFile& k = e.file(BLACK, f);
  if (k.rearRank > 0 && k.rearRank <= k.passRank && r > k.rearRank) addToTable(e.table(BLACK, TYPE_ROOK), s, 46);
}

void addKnightRim(Endgame& e, int s) {
  int r = rankOf(s), f = fileOf(s);
  // Corners lose 86 and other edge squares 43, for both colours' knights.
  int rim = (r == 0 || r == 7 ? 43 : 0) + (f == 0 || f == 7 ? 43 : 0);
  if (rim == 0) return;
  addToTable(e.table(WHITE, TYPE_KNIGHT), s, -rim);
  addToTable(e.table(BLACK, TYPE_KNIGHT), s, -rim);
}

// d3, e3, c4..f4, c5..f5, d6, e6.
bool isKnightCentre(int s) {
  int r = rankOf(s), f = fileOf(s);
  if (r == 2 || r == 5) return f == 3 || f == 4;
  return (r == 3 || r == 4) && f >= 2 && f <= 5;
}

void addCentralKnights(Endgame& e, int s) {
  // The centre bonus applies only when at most two files are open.
  if (e.pe.openFileCount > 2 || !isKnightCentre(s)) return;
  addToTable(e.table(WHITE, TYPE_KNIGHT), s, 13);
  addToTable(e.table(BLACK, TYPE_KNIGHT), s, 13);
}

void addDoubledPawns(Endgame& e, int s) {
  int f = fileOf(s);
  // Every square of a file holding two or more of a side's pawns costs that side's pawns 12.
  if (e.b.white.pawnsOnFile[f + 1] > 1) addToTable(e.table(WHITE, TYPE_PAWN), s, -12);
  if (e.b.black.pawnsOnFile[f + 1] > 1) addToTable(e.table(BLACK, TYPE_PAWN), s, -12);
}

// Last ranks take the promotion value instead of the advance, lever, bishop, seventh-rank and
// passer terms; the other helpers run on every square, bar the rank limits of the two side-square
// helpers.
void runSquareLoop(Endgame& e) {
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) {
      int s = squareOf(f, r);
      addKingCentre(e, s);
      if (r == 0 || r == 7) {
        setPromotionSquare(e, s);
      } else {
        addPawnAdvance(e, s);
        addLevers(e, s);
        addSingleBishopPawns(e, s);
        addRookOnSeventh(e, s);
        addPassedPawnSquare(e, s, WHITE);
        addPassedPawnSquare(e, s, BLACK);
      }
      addBackwardPawns(e, s);
      if (r <= 5) addBlackSideSquare(e, s);
      if (r >= 2) addWhiteSideSquare(e, s);
      addRookBehindPasser(e, s);
      addKnightRim(e, s);
      addDoubledPawns(e, s);
      addCentralKnights(e, s);
    }
}

// ---------------------------------------------------------------------------
// Kings and pawns, trapped pieces, scaling and the sum

void addKingsAroundPawns(Endgame& e) {
  // The pawn's table entry after the square loop, plus its value, sets what the enemy king gains
  // beside it; with a weight of 16, a pawn worth 120 gives rounded64(1920) = 30.
  if (!e.anyPawn() || e.pawnEnding) return;
  for (int colour : {WHITE, BLACK}) {
    int pawnValue = e.b.kinds[kindCode(colour, TYPE_PAWN)].currentValue;
    int16_t* pawns = e.table(colour, TYPE_PAWN);
    for (Piece* p = e.b.side(colour)->listHead.next; !isNone(p, &e.b); p = p->next) {
      if (p->kindCopy.type != TYPE_PAWN) continue;
      int s = p->square, r = rankOf(s), f = fileOf(s);
      int attack = rounded64((tableValue(pawns, s) + pawnValue) * kingAttacksPawnWeightEndgame);
      int guard = 0;
      // Passed pawns also draw their own king, more the further they have advanced.
      if (colour == WHITE && r >= e.file(WHITE, f).passRank) guard = r * kingGuardsPawnWeightEndgame;
      if (colour == BLACK && r <= e.file(BLACK, f).passRank) guard = (7 - r) * kingGuardsPawnWeightEndgame;
      if (attack < 1 && guard < 1) continue;
      for (int step : {1, -1, 16, -16, 17, -17, 15, -15}) {
        int t = s + step;
        if (!onBoard(t)) continue;
        addToTable(e.table(-colour, TYPE_KING), t, attack);
        addToTable(e.table(colour, TYPE_KING), t, guard);
      }
    }
  }
}

// A piece of tableColour on square loses 360 when every listed pawn of pawnColour is fixed;
// squares are written 0xRF, rank then file.
struct TrappedPattern {
  int pawnColour;
  int pawn1, pawn2;  // pawn2 < 0: one pawn
  int tableColour, type, square;
};

constexpr int A1 = 0x00, B2 = 0x11, A2 = 0x10, B3 = 0x21, A3 = 0x20, B4 = 0x31, B5 = 0x41, A6 = 0x50, B6 = 0x51,
              A7 = 0x60, B7 = 0x61, A8 = 0x70;
constexpr int H1 = 0x07, G2 = 0x16, H2 = 0x17, G3 = 0x26, H3 = 0x27, G4 = 0x36, G5 = 0x46, H6 = 0x57, G6 = 0x56,
              H7 = 0x67, G7 = 0x66, H8 = 0x77;

constexpr TrappedPattern TRAPPED_PATTERNS[] = {
    {WHITE, B3, -1, BLACK, TYPE_BISHOP, A2}, {WHITE, G3, -1, BLACK, TYPE_BISHOP, H2},
    {WHITE, B4, -1, BLACK, TYPE_BISHOP, A3}, {WHITE, G4, -1, BLACK, TYPE_BISHOP, H3},
    {BLACK, B6, -1, WHITE, TYPE_BISHOP, A7}, {BLACK, G6, -1, WHITE, TYPE_BISHOP, H7},
    {BLACK, B5, -1, WHITE, TYPE_BISHOP, A6}, {BLACK, G5, -1, WHITE, TYPE_BISHOP, H6},
    {WHITE, A2, -1, BLACK, TYPE_KNIGHT, A1}, {WHITE, H2, -1, BLACK, TYPE_KNIGHT, H1},
    {BLACK, A7, -1, WHITE, TYPE_KNIGHT, A8}, {BLACK, H7, -1, WHITE, TYPE_KNIGHT, H8},
    {WHITE, A3, B2, WHITE, TYPE_ROOK, A2},   {WHITE, H3, G2, WHITE, TYPE_ROOK, H2},
    {BLACK, A6, B7, BLACK, TYPE_ROOK, A7},   {BLACK, H6, G7, BLACK, TYPE_ROOK, H7},
};

void penalizeTrappedPieces(Endgame& e) {
  for (const TrappedPattern& t : TRAPPED_PATTERNS) {
    uint64_t fixed = t.pawnColour == WHITE ? e.pe.whiteFixedPawns : e.pe.blackFixedPawns;
    uint64_t needed = squareBit[t.pawn1] | (t.pawn2 >= 0 ? squareBit[t.pawn2] : 0);
    if ((fixed & needed) == needed) addToTable(e.table(t.tableColour, t.type), t.square, -TRAPPED_PIECE_PENALTY);
  }
}

// Scales by factor/64 the correction, the isolated and doubled-isolated penalties sumSide reads
// later, every kind's value but the king's and the empty kind's, and each board square of every
// piece-square table. Backward penalties are already inside the tables. Example: factor 32 turns
// 100 into (3200 + 32) >> 6 = 50.
void scaleAll(Endgame& e, int factor) {
  auto scale = [factor](int x) { return rounded64(x * factor); };
  e.correction = scale(e.correction);
  for (int colour : {WHITE, BLACK})
    for (int f = 0; f < 8; f++) {
      int16_t& isolated = fileTableEntry(e.pe.isolatedPawnByFile, colour, f);
      int16_t& doubled = fileTableEntry(e.pe.doubledIsolatedByFile, colour, f);
      isolated = static_cast<int16_t>(scale(isolated));
      doubled = static_cast<int16_t>(scale(doubled));
    }
  for (int code = 0; code < 13; code++) {
    PieceKind& kind = e.b.kinds[code];
    if (kind.type == TYPE_KING || kind.type == TYPE_EMPTY) continue;
    kind.currentValue = scale(kind.currentValue);
  }
  // The empty kind's table is one library-wide table of zeros shared by every
  // thread: scaling it would change nothing and race.
  for (auto& colourTables : e.pe.pieceSquareTables)
    for (PieceSquareTable& t : colourTables)
      for (int s = 0; s < 120; s++)
        if (onBoard(s)) setTableEntry(t, s, scale(t[s]));
}

void scaleByDrawishness(Endgame& e, int32_t positionFlags) {
  const PreparedEval& pe = e.pe;
  bool plyTermOn = positionFlags & PF_PLY_TERM;
  // No scaling for a non-drawish position whose ply term is off or where either side has more than
  // three pawns; then, with at most three open files, a piece edge of two knights less a rook or
  // more gains 7.
  if (pe.drawishness == 0 && (!plyTermOn || e.white.pawns > 3 || e.black.pawns > 3)) {
    if (pe.openFileCount <= 3) {
      if (e.pieceBalance >= e.minorRookDifference)
        e.correction += 7;
      else if (e.pieceBalance <= -e.minorRookDifference)
        e.correction -= 7;
    }
    return;
  }
  // Example: drawishness 1, 20 plies, no opposite bishops: the fade gives 31, below 32, so 31 is
  // used; drawishness 2 caps it at 14.
  int factor = plyTermOn ? endgameFadeFactor(e.plies, pe.oppositeBishops) : 64;
  if (pe.drawishness != 0 && factor > SCALE_DRAWN) factor = pe.drawishness == 2 ? SCALE_DRAWN : std::min(factor, SCALE_DRAWISH);
  scaleAll(e, factor);
}

// Stores each piece's value, before the isolated penalty, in p->value. A pawn with no own pawn on
// either neighbouring file loses the isolated penalty when alone on its file, else half the
// doubled-isolated penalty, so two such pawns share one full penalty.
int sumSide(Endgame& e, int colour) {
  Board& b = e.b;
  const SideInfo& own = *b.side(colour);
  int total = 0;
  for (Piece* p = own.listHead.next; !isNone(p, &b); p = p->next) {
    int s = p->square, f = fileOf(s), type = p->kindCopy.type;
    int v = tableValue(p->kind->squareBonus, s) + p->kind->currentValue;
    if (type == TYPE_ROOK && !hasPawnOn(b.white, f) && !hasPawnOn(b.black, f)) v += e.pe.openFileRookBonus;
    p->value = v;
    if (type == TYPE_PAWN && !hasPawnOn(own, f - 1) && !hasPawnOn(own, f + 1)) {
      if (own.pawnsOnFile[f + 1] == 1)
        v -= fileTableEntry(e.pe.isolatedPawnByFile, colour, f);
      else
        v -= fileTableEntry(e.pe.doubledIsolatedByFile, colour, f) / 2;
    }
    total += v;
  }
  return total;
}

}  // namespace

// A factor out of 64 that shrinks as reversible plies grow: 1 ply gives (99 * 38 + 150) / 100 =
// 39, or 15 with opposite bishops; 100 plies give 1, and it never drops below 0.
int endgameFadeFactor(int reversiblePlies, bool oppositeBishops) {
  int k = oppositeBishops ? 14 : 38;
  return std::max(0, ((100 - reversiblePlies) * k + 150) / 100);
}

int prepareEndgameEval(Board& b, int32_t& positionFlags, int reversiblePlies, int side) {
  // pawnEnding holds when no non-pawn material is left.
  Endgame e{b, b.prepared, side, reversiblePlies, b.nonPawnMaterial == 0};
  countAndValue(e);
  collectStructure(e);
  setBalancesAndPlyTerm(e, positionFlags);
  fillFileTables(e);
  judgeDrawishness(e);
  addBishopPair(e);
  b.kingRegionMap = nullptr;
  if (!e.pawnEnding) {
    fillEndgameSquareControlTables(b);
    addXrayTables(b);
  }
  addPawnHoles(e);
  runSquareLoop(e);
  addKingsAroundPawns(e);
  penalizeTrappedPieces(e);
  // Sets the engine-wide tempo from randomOffset each time a position is prepared.
  tempo = randomOffset + 1;
  scaleByDrawishness(e, positionFlags);
  // Positive favours White.
  return e.correction + sumSide(e, WHITE) - sumSide(e, BLACK);
}
