// Many threads claiming and releasing table entries, and updating the history
// table, at once. The holder array is plain memory on purpose: it is only
// race-free (for ThreadSanitizer) when claims and releases hand entries over
// with the right ordering, and its checks fail when two threads hold one entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "history.h"

namespace {

constexpr int THREADS = 16;
constexpr int KEY_POOL = 600;
// 4096 bytes are 256 entries of 16 bytes, and a bucket starts at each entry that has three more
// after it, hence 253 buckets; 600 keys therefore keep competing for the same entries.
constexpr uint64_t TABLE_BYTES = 256 * 16;  // 253 buckets: far fewer entries than keys

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Fewer rounds under the sanitizers keep the run short while still exercising every outcome.
constexpr int ROUNDS = 10000;
#else
constexpr int ROUNDS = 40000;
#endif

// One entry acquired on the current path. preWord is the word seen before the acquire, to be
// handed back on release, and claimedHere tells a fresh claim from an entry this thread already
// held.
struct Held {
  HashEntry* entry;
  uint64_t key;
  uint32_t preWord;
  bool claimedHere;
};

// Each thread keeps plain local counts and adds them here once at its end, so the atomics take
// only one addition per thread and counter.
struct Totals {
  std::atomic<long> claims{0}, nested{0}, readOnly{0}, none{0}, failures{0};
};

// Imitates a search: each round acquires one to eight random keys as if descending. Every result
// is sorted into none, read-only (another owner), nested (already this thread's) or a fresh claim,
// and the held entries are then released in reverse order, as a search unwinds.
void searchLikeAThread(HashTable* table, int threadId, const std::vector<uint64_t>& keys, std::vector<int>& holder,
                       Totals& totals) {
  std::mt19937_64 rng(uint64_t(threadId) * 7919);
  long claims = 0, nested = 0, readOnly = 0, none = 0, failures = 0;
  Held path[8];
  for (int round = 0; round < ROUNDS; ++round) {
    int length = 1 + int(rng() % 8), depth = 0;
    for (int ply = 0; ply < length; ++ply) {
      uint64_t key = keys[rng() % keys.size()];
      uint32_t pre;
      HashEntry* e = acquireHashEntry(table, key, uint8_t(2 + rng() % 40), threadId, &pre);
      if (!e) {
        ++none;
      } else if (entryOwner(e) != threadId) {
        ++readOnly;
      } else if (wordOwner(pre) == threadId) {
        ++nested;
        path[depth++] = {e, key, pre, false};
      } else {
        ++claims;
        int& h = holder[size_t(e - table->entries)];
        // A fresh claim must find its holder slot empty, where a mark's -1 also counts, and the
        // entry keyed as asked; anything else means two threads held it at once.
        failures += h != 0 || entryKey(e) != key;
        h = threadId;
        setEntryWord(e, entryWord(e) | onPath);
        path[depth++] = {e, key, pre, true};
      }
    }
    while (depth > 0) {
      Held& held = path[--depth];
      if (!held.claimedHere) {
        // A nested hold hands back the word it saw, whose owner is still this thread, so the outer
        // hold of the same entry goes on.
        releaseHashEntry(held.entry, held.preWord);
        continue;
      }
      int& h = holder[size_t(held.entry - table->entries)];
      failures += h != threadId || entryKey(held.entry) != held.key || entryOwner(held.entry) != threadId;
      // The slot is cleared before the release, because afterwards another thread may claim the
      // entry and write the slot.
      h = 0;
      int score = int(rng() % 2001) - 1000;
      setEntryDepthKey(held.entry, int(2 + rng() % 40));
      setEntryMove(held.entry, Move(rng()));
      // Stores a lower bound whose owner is taken from the pre word, so the entry goes back to
      // whoever held it before this claim.
      releaseHashEntry(held.entry, makeHashWord(boundLower | uint32_t(wordOwner(held.preWord)), score));
    }
  }
  totals.claims += claims;
  totals.nested += nested;
  totals.readOnly += readOnly;
  totals.none += none;
  totals.failures += failures;
}

TEST(HashThreads, NoEntryIsEverHeldByTwoThreads) {
  HashTable table;
  // allocateHash returns the bytes obtained; the bucket count above needs exactly 4096.
  ASSERT_EQ(allocateHash(&table, TABLE_BYTES), TABLE_BYTES);
  std::mt19937_64 rng(42);
  std::vector<uint64_t> keys(KEY_POOL);
  for (uint64_t& k : keys) k = rng() | 1;

  // Three game positions marked for the whole search, one of them twice.
  gameKeyCount = 0;
  // Key 0 is listed twice, so the four game keys give three marks.
  for (int i : {0, 1, 2, 0}) gameKeys[gameKeyCount++] = keys[size_t(i)];
  startHashSearch(&table, true);
  HashEntry* marks[3];
  for (int i = 0; i < 3; ++i) ASSERT_NE(marks[i] = probeHash(&table, keys[size_t(i)]), nullptr);

  std::vector<int> holder(table.entryCount, 0);
  for (int i = 0; i < 3; ++i) holder[size_t(marks[i] - table.entries)] = -1;  // nobody may claim a mark
  Totals totals;
  std::vector<std::thread> threads;
  // Ids start at 1, and the marks are owned by 1, so thread 1's acquires of a mark count as nested
  // and leave it marked.
  for (int id = 1; id <= THREADS; ++id)
    threads.emplace_back(searchLikeAThread, &table, id, std::cref(keys), std::ref(holder), std::ref(totals));
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(totals.failures.load(), 0);
  // Each outcome must have happened at least once, or the run did not exercise that path.
  EXPECT_GT(totals.claims.load(), 0);
  EXPECT_GT(totals.nested.load(), 0);
  EXPECT_GT(totals.readOnly.load(), 0);
  EXPECT_GT(totals.none.load(), 0);
  // Once every thread has released, only the three marks may still name an owner.
  for (uint64_t i = 0; i < table.entryCount; ++i) {
    const HashEntry* e = &table.entries[i];
    bool isMark = e == marks[0] || e == marks[1] || e == marks[2];
    EXPECT_EQ(entryOwner(e), isMark ? 1 : 0) << i;
  }
  EXPECT_EQ(entryState(marks[0]), 0x3001u);
  EXPECT_EQ(entryState(marks[1]), 0x2001u);
  // No thread overwrote the third mark's depth key during the run.
  EXPECT_EQ(entryDepthKey(marks[2]), GAME_MARK_DEPTH);
  unmarkGameHistory(&table);
  for (HashEntry* m : marks) EXPECT_EQ(entryOwner(m), 0);
  // Resets the global game so later tests mark nothing.
  gameKeyCount = 0;
  freeHash(&table);
}

TEST(HistoryThreads, SharedUpdatesStayNearTheLimit) {
  static HistoryTable table;
  clearHistory(&table);
  std::vector<std::thread> threads;
  for (int id = 0; id < 8; ++id)
    threads.emplace_back([id] {
      std::mt19937 rng{unsigned(id)};
      for (int i = 0; i < ROUNDS * 4; ++i) {
        // 0x77 masks both nibbles below 8, so every square drawn is on a 0x88 board.
        int code = int(rng() % 13), square = int(rng() % 0x78) & 0x77, depth = 1 + int(rng() % 60);
        // About two thirds rewards, one third penalties, so values keep growing toward the limit.
        if (rng() % 3) rewardHistory(&table, code, square, depth);
        else penalizeHistory(&table, code, square, depth);
      }
    });
  for (std::thread& t : threads) t.join();
  int largest = 0;
  for (int code = 0; code < 13; ++code)
    for (int square = 0; square < 0x78; ++square)
      if ((square & 0x88) == 0) largest = std::max(largest, std::abs(historyValue(&table, code, square)));
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, 2 * HISTORY_LIMIT);  // lost updates may overshoot a little, never run away
  // busy must be back at 0 once all threads have finished.
  EXPECT_EQ(table.busy, 0);
}

}  // namespace
