#include <algorithm>
#include <iterator>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "hash.h"
#include "keys.h"

uint32_t initEngine(uint32_t hashBytes) {
  // The keys are drawn afresh from the same seed each time, so they never change in a run.
  drawZobristKeys();
  std::fill(std::begin(EMPTY_SQUARE_BONUS), std::end(EMPTY_SQUARE_BONUS), int16_t(0));
  uint32_t obtained = allocateHash(hashBytes);
  initAttackTables();
  initBoard(&mainBoard);
  gamePosition.pg = &mainBoard;
  return obtained;
}
