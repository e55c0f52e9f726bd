#include "xray.h"

#include <bit>
#include <cstdint>

#include "bitboard.h"
#include "board.h"
#include "evalaccess.h"

namespace {

int pstKindOfType(int type) { return TYPE_KING - type; }

int kindsAttacking(int delta) { return attackKindByDelta[delta]; }
int lineStep(int delta) { return stepByDelta[delta]; }

int amountFor(const Piece* piece, bool exposed, bool guarded, const XrayAmounts& amounts) {
  if (piece->kindCopy.type == TYPE_PAWN) return amounts.pawn;
  if (!exposed) return amounts.plain;
  return guarded ? amounts.guarded : amounts.loose;
}

uint64_t pawnAttacksOf(const PreparedEval& pe, int colour) {
  return colour == WHITE ? pe.whitePawnAttacks : pe.blackPawnAttacks;
}

// Scheme A: V attacks target T on t; the squares behind T are worse for the
// opponent's kinds above V, through any of them, up to the next other piece.
void lowerBehindTarget(Board& b, const Piece* v, int s, int t, const XrayAmounts& amounts) {
  const Piece* target = b.at(t);
  if (kindsAttacking(s - t) & target->kindCopy.kindBit) return;  // T would simply take back
  int colour = v->colour, vType = v->kindCopy.type;
  bool exposed = target->colour != colour;
  bool guarded = pawnAttacksOf(b.prepared, -colour) & squareBit[t];
  int amount = amountFor(target, exposed, guarded, amounts);
  if (amount == 0) return;
  int step = lineStep(t - s);
  for (int sq = t + step; onBoard(sq); sq += step) {
    for (int type = vType + 1; type <= TYPE_KING; type++)
      addToTable(pieceTable(b, -colour, pstKindOfType(type)), sq, -amount);
    const Piece* p = b.at(sq);
    if (isNone(p, &b)) continue;
    if (p->colour == colour || p->kindCopy.type <= vType) break;
  }
}

// The opponent's sliders cheaper than V that move along a rank or file
// (rookLine) or a diagonal.
bool raisedType(int type, int vType, bool rookLine) {
  if (type >= vType) return false;
  if (type == TYPE_QUEEN) return true;
  return rookLine ? type == TYPE_ROOK : type == TYPE_BISHOP;
}

// Scheme B: X is the only piece between V and the squares behind it; those
// squares are better for the opponent's cheaper sliders of the line's kind.
void raiseBehindBlocker(Board& b, const Piece* v, int s, int x, const XrayAmounts& amounts) {
  const Piece* blocker = b.at(x);
  int colour = v->colour, vType = v->kindCopy.type;
  bool exposed = blocker->colour == colour;
  bool guarded = pawnAttacksOf(b.prepared, colour) & squareBit[x];
  int amount = amountFor(blocker, exposed, guarded, amounts);
  if (amount == 0) return;
  int step = lineStep(x - s);
  bool rookLine = kindsAttacking(s - x) & KIND_ROOK;
  for (int sq = x + step; onBoard(sq); sq += step) {
    const Piece* occupant = b.at(sq);
    bool empty = isNone(occupant, &b);
    if (!(kindsAttacking(sq - x) & blocker->kindCopy.kindBit)) {
      int keptType = !empty && occupant->colour == -colour ? occupant->kindCopy.type : 0;
      for (int type = TYPE_BISHOP; type <= TYPE_QUEEN; type++) {
        if (!raisedType(type, vType, rookLine) || type == keptType) continue;
        addToTable(pieceTable(b, -colour, pstKindOfType(type)), sq, amount);
      }
    }
    if (!empty) break;
  }
}

uint64_t sliderAttacks(int type, int s64, uint64_t occupied) {
  switch (type) {
    case TYPE_BISHOP: return bishopAttacks(s64, occupied);
    case TYPE_ROOK: return rookAttacks(s64, occupied);
    default: return rookAttacks(s64, occupied) | bishopAttacks(s64, occupied);
  }
}

template <typename Visit>
void forEachSquare(uint64_t set, Visit visit) {
  for (; set; set &= set - 1) visit(sq64To88[std::countr_zero(set)]);
}

}  // namespace

void runXrayPass(Board& b, const XrayAmounts& amounts) {
  const PreparedEval& pe = b.prepared;
  forEachSquare(pe.xraySources, [&](int s) {
    const Piece* v = b.at(s);
    int type = v->kindCopy.type;
    int s64 = sq88To64[s];
    if (type != TYPE_KING) {
      uint64_t targets = sliderAttacks(type, s64, pe.occupied) & pe.xrayTargets;
      forEachSquare(targets, [&](int t) { lowerBehindTarget(b, v, s, t, amounts); });
    }
    if (type != TYPE_BISHOP) {
      uint64_t lines = type == TYPE_ROOK ? bishopAttacks(s64, pe.occupied) : sliderAttacks(TYPE_QUEEN, s64, pe.occupied);
      forEachSquare(lines & pe.xrayTargets, [&](int x) { raiseBehindBlocker(b, v, s, x, amounts); });
    }
  });
}

void addXrayTables(Board& b) { runXrayPass(b, ENDGAME_XRAY_AMOUNTS); }

void addMiddlegameXrayTables(Board& b) {
  runXrayPass(b, b.prepared.crowdedBoard ? CROWDED_XRAY_AMOUNTS : OPEN_XRAY_AMOUNTS);
}
