/*
 * Answers the engine's tablebase probe from a board of piece codes. It counts the men by colour
 * and kind, finds the table for that material, fills one square list per colour, then has
 * calcIndex and tbProbe look the position up. Each answered probe adds one to tbHits.
 */
#include "tbprobe.h"

#include <cassert>
#include <type_traits>

#include "engine_api.h"

Relaxed<int32_t> tbHits{0};

namespace {

constexpr int WHITE_KING_CODE = 12;
constexpr int BLACK_KING_CODE = 0;
constexpr int PIECE_CODE_COUNT = 13;

static_assert(std::is_same_v<decltype(&onTablebaseProbe), TablebaseProbeFn>);

// Counts the pieces; false when the board holds a code out of range, not one
// king per side, or more of a kind than a list can hold.
bool countPieces(const signed char board[64], int32_t counters[TB_COUNTER_COUNT]) {
  int kings[2] = {0, 0};
  for (int sq = 0; sq < 64; ++sq) {
    int code = board[sq];
    // Checked before the code indexes tbPieceIndex, which holds 13 entries.
    if (code < 0 || code >= PIECE_CODE_COUNT) return false;
    if (code == WHITE_KING_CODE) ++kings[0];
    if (code == BLACK_KING_CODE) ++kings[1];
    if (tbPieceIndex[code] >= 0) ++counters[tbPieceIndex[code]];
  }
  // The three-per-kind cap keeps fillLists inside its three slots for each kind.
  for (int i = 0; i < TB_COUNTER_COUNT; ++i)
    if (counters[i] > TB_SLOTS_PER_KIND) return false;
  return kings[0] == 1 && kings[1] == 1;
}

// Expects a board that countPieces accepted. Each kind's slots fill in rising square order, and
// unused slots keep the caller's zeros.
void fillLists(const signed char board[64], TbSquares* white, TbSquares* black) {
  int used[TB_COUNTER_COUNT] = {};
  for (int sq = 0; sq < 64; ++sq) {
    int code = board[sq];
    if (code == WHITE_KING_CODE) white->square[TB_KING_SLOT] = sq;
    if (code == BLACK_KING_CODE) black->square[TB_KING_SLOT] = sq;
    int k = tbPieceIndex[code];
    if (k < 0) continue;
    TbSquares* list = k < TB_KIND_COUNT ? white : black;
    int kind = k % TB_KIND_COUNT;
    assert(used[k] < TB_SLOTS_PER_KIND);
    list->square[kind * TB_SLOTS_PER_KIND + used[k]++] = sq;
  }
}

// Kit value -> the engine's count.
int countFromValue(int v) {
  // Example: 32764 gives 3 (mates on its third move); -32765 gives -3, and -32767 gives -1.
  if (v > 0) return TB_NO_VALUE - v;
  if (v < 0) return -v - 32768;
  return 0;
}

}  // namespace

int onTablebaseProbe(const signed char board[64], int side, int epSquare, int* answer) {
  int32_t counters[TB_COUNTER_COUNT] = {};
  if (!countPieces(board, counters)) return 0;
  int t = tbFindTable(counters);
  if (t == 0) return 0;

  TbSquares white{}, black{};
  fillLists(board, &white, &black);
  const TbSquares* first = &white;
  const TbSquares* second = &black;
  int sideIndex = side == 1 ? 0 : 1;
  int invert = 0;
  // This table holds the material with colours swapped, so Black's squares become the table's
  // White, the side to move flips, and calcIndex mirrors every square.
  if (t < 0) {
    t = -t;
    first = &black;
    second = &white;
    sideIndex = 1 - sideIndex;
    invert = 1;
  }
  // A table may answer for only one side to move.
  if (!tbIsRegistered(t, sideIndex)) return 0;

  int ep = epSquare == 0 ? TB_NO_EN_PASSANT : epSquare;
  uint64_t index = calcIndex(t, sideIndex, first->square, second->square, ep, invert);
  int v = tbProbe(t, sideIndex, index);
  if (v == TB_NO_VALUE) return 0;
  *answer = countFromValue(v);
  tbHits.fetchAdd(1);
  return 1;
}
