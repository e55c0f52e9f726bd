/*
 * Keeps the quiet-move history scores that all search threads share. A reward adds depth squared
 * to one cell and a penalty subtracts it. When a cell goes past plus or minus HISTORY_LIMIT, the
 * whole table is halved. Every access goes through std::atomic_ref with relaxed ordering, and the
 * busy flag lets only one thread halve at a time while the others skip.
 */
#include "history.h"

HistoryTable historyTable;

namespace {

std::atomic_ref<int32_t> cellRef(HistoryTable* table, int pieceCode, int square) {
  // Keeps the indices inside cells: the piece code must be 0..12 and the square must have no 0x88
  // bits set.
  assert(pieceCode >= 0 && pieceCode < HISTORY_ROWS && (square & 0x88) == 0);
  return std::atomic_ref<int32_t>(table->cells[pieceCode][square]);
}

// Read-modify-write without atomicity: a concurrent update may be lost.
int addToCell(HistoryTable* table, int pieceCode, int square, int amount) {
  std::atomic_ref<int32_t> cell = cellRef(table, pieceCode, square);
  int value = cell.load(std::memory_order_relaxed) + amount;
  cell.store(value, std::memory_order_relaxed);
  return value;
}

}  // namespace

// Also zeroes the off-board columns. Resetting busy matters: a flag left at 1 would make every
// later halving return at once.
void clearHistory(HistoryTable* table) {
  for (auto& row : table->cells)
    for (int32_t& cell : row) std::atomic_ref<int32_t>(cell).store(0, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(table->busy).store(0, std::memory_order_relaxed);
}

void rewardHistory(HistoryTable* table, int pieceCode, int square, int depth) {
  // Depth 5 adds 25. Crossing 30000 halves every on-board cell, including the one just raised.
  if (addToCell(table, pieceCode, square, depth * depth) > HISTORY_LIMIT) halveHistory(table);
}

void penalizeHistory(HistoryTable* table, int pieceCode, int square, int depth) {
  if (addToCell(table, pieceCode, square, -depth * depth) < -HISTORY_LIMIT) halveHistory(table);
}

void halveHistory(HistoryTable* table) {
  std::atomic_ref<int32_t> busy(table->busy);
  // exchange returns the old flag, so only the call that turned it from 0 to 1 halves; the others
  // return without waiting.
  if (busy.exchange(1, std::memory_order_acquire) != 0) return;  // another thread is halving
  for (int square = 0; square < HISTORY_COLUMNS; ++square) {
    // Skips the 0x88 gap columns, which cellRef's assert rejects; those cells keep whatever
    // clearHistory left there.
    if (square & 0x88) continue;
    for (int pieceCode = 0; pieceCode < HISTORY_ROWS; ++pieceCode) {
      std::atomic_ref<int32_t> cell = cellRef(table, pieceCode, square);
      cell.store(cell.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
    }
  }
  // The release store pairs with the acquire exchange, so the next halver sees these halved
  // values.
  busy.store(0, std::memory_order_release);
}
