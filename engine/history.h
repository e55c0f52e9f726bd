// History table: quiet-move scores by moving piece code and 0x88 destination,
// shared by all search threads without locks (a lost update is harmless).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

constexpr int HISTORY_LIMIT = 30000;
constexpr int HISTORY_ROWS = 13;      // piece codes 0..12
constexpr int HISTORY_COLUMNS = 120;  // 0x88 squares 0..0x77

struct HistoryTable {
  int32_t cells[HISTORY_ROWS][HISTORY_COLUMNS];
  int32_t busy;  // 1 while a halving runs
};

extern HistoryTable historyTable;

inline int historyValue(const HistoryTable* table, int pieceCode, int square) {
  assert(pieceCode >= 0 && pieceCode < HISTORY_ROWS && (square & 0x88) == 0);
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(table->cells[pieceCode][square]))
      .load(std::memory_order_relaxed);
}

void clearHistory(HistoryTable* table);
void rewardHistory(HistoryTable* table, int pieceCode, int square, int depth);
void penalizeHistory(HistoryTable* table, int pieceCode, int square, int depth);
void halveHistory(HistoryTable* table);
