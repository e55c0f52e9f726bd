// The exchange search: a static exchange on the square of the last move,
// inside an alpha-beta window, each side capturing with its least valuable
// attacker, batteries entering once the piece in front has gone. Nothing is
// moved on the Board.
#include <cassert>

#include "engine.h"
#include "search.h"
#include "searchtools.h"

namespace {

constexpr uint64_t DIRECT = ~uint64_t(0);
constexpr int LIST_SIZE = 17;  // every piece of a side and the end mark
constexpr int CUT_OUT = 8;

struct Attacker {
  int square;
  int value;
  int gain;        // square bonus on the target minus on its own square
  uint64_t bit;    // its own square
  uint64_t blocker;  // the piece in front of an x-ray attacker; DIRECT for a direct one
};

// The side's attackers of m, in list order, ended by square 12.
void listAttackers(const Board* b, const SideInfo* side, int m, Attacker* list) {
  int n = 0;
  for (const Piece* p = side->listHead.next; !isNone(p, b); p = p->next) {
    const int s = p->square;
    const int bit = p->kindCopy.kindBit;
    if (!(bit & attackKindByDelta[m - s])) continue;
    uint64_t blocker = DIRECT;
    if (bit & KIND_SLIDERS) {
      const int step = stepByDelta[m - s];
      int x = s + step;
      while (x != m && isNone(b->at(x), b)) x += step;
      if (x != m) {
        if (!(b->at(x)->kindCopy.kindBit & attackKindByDelta[m - x])) continue;
        blocker = squareBit[x];
      }
    }
    const int16_t* bonus = p->kindCopy.squareBonus;
    list[n++] = {s, p->value, bonus[m] - bonus[s], squareBit[s], blocker};
  }
  list[n].square = NO_SQUARE;
}

// The cheapest attacker still available whose way is open, or none.
const Attacker* cheapest(const Attacker* list, uint64_t available) {
  const Attacker* best = nullptr;
  for (const Attacker* a = list; a->square != NO_SQUARE; a++) {
    if (!(a->bit & available)) continue;
    if (a->blocker != DIRECT && (a->blocker & available)) continue;
    if (!best || a->value < best->value) best = a;
  }
  return best;
}

}  // namespace

int exchangeSearch(Position* pos, int beta, int alpha, Move* best) {
  // The window may be inverted below an evasion searched again (see
  // searchShallow): no assertion on it.
  const Board* b = pos->pg;
  const int m = moveToSquare(pos->lastMove);
  assert(onBoard(m));
  // Step 1: stand pat
  const int e = pos->evaluation;
  if (e > alpha) {
    if (e >= beta) return e;
    alpha = e;
  }
  if (!onBoard(m)) return alpha;
  // Steps 2 and 3: a capture that cannot reach alpha is not tried
  const int victim = b->at(m)->value;
  if (tempo + alpha - e - victim >= CUT_OUT) return alpha;

  // Step 4: the attackers of both sides
  Attacker lists[2][LIST_SIZE];
  listAttackers(b, pos->sideInfo, m, lists[0]);
  listAttackers(b, pos->sideInfo->opposing, m, lists[1]);

  // Step 5: the exchange, the side to move first
  int score = e + victim;
  int last = 0;
  bool captured = false;
  Move first = NO_MOVE;
  uint64_t available = ~uint64_t(0);
  for (int k = 0;; k++) {
    const Attacker* a = cheapest(lists[k & 1], available);
    if (!a) break;
    if (k == 0) first = makeMoveCode(a->square, m);
    captured = true;
    if ((k & 1) == 0) {
      last = score + a->gain;
      if (last < beta) {
        beta = last;
        if (last <= alpha) return alpha;
      }
      score -= a->value;
    } else {
      last = score - a->gain;
      if (last > alpha) {
        alpha = last;
        if (best) *best = first;
        if (last >= beta) return beta;
      }
      score += a->value;
    }
    available &= ~a->bit;
  }
  // Step 6: the last capture decides
  if (!captured || last <= alpha) return alpha;
  if (best) *best = first;
  return last < beta ? last : beta;
}
