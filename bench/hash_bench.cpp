// Claim-and-release rate of the transposition table, by thread count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "hash.h"

namespace {

constexpr int CLAIMS_PER_THREAD = 2000000;

void claimAndRelease(HashTable* table, int threadId, long* done) {
  // Seeding with the thread id makes each thread's key sequence repeatable and different from the
  // others'.
  std::mt19937_64 rng{uint64_t(threadId)};
  long n = 0;
  for (int i = 0; i < CLAIMS_PER_THREAD; ++i) {
    uint32_t pre;
    // The depth argument cycles 2 to 31 as i%30 runs 0 to 29.
    HashEntry* e = acquireHashEntry(table, rng(), uint8_t(2 + i % 30), threadId, &pre);
    // A null entry, or one another thread owns, is skipped without a store, so n counts only
    // claims this thread actually won.
    if (!e || entryOwner(e) != threadId) continue;
    setEntryDepthKey(e, 2 + i % 30);
    // The released word keeps the owner field of the word read at acquire time (pre) and adds an
    // exact bound and the low byte of i.
    releaseHashEntry(e, makeHashWord(boundExact | uint32_t(wordOwner(pre)), i & 0xFF));
    ++n;
  }
  *done = n;
}

}  // namespace

int main() {
  HashTable table;
  uint64_t bytes = allocateHash(&table, 64ull << 20);
  std::printf("table: %llu bytes, %llu entries\n", (unsigned long long)bytes, (unsigned long long)table.entryCount);
  unsigned most = std::max(1u, std::thread::hardware_concurrency());
  // Thread counts double up to the hardware count, e.g. 1, 2 and 4 on a six-core machine.
  for (unsigned threads = 1; threads <= most; threads *= 2) {
    startHashSearch(&table, true);
    std::vector<long> done(threads);
    std::vector<std::thread> pool;
    auto start = std::chrono::steady_clock::now();
    // Ids start at 1, so every thread owns a nonzero id.
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(claimAndRelease, &table, int(t + 1), &done[t]);
    for (std::thread& t : pool) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long total = 0;
    for (long d : done) total += d;
    std::printf("%2u threads: %.1f M claim+store+release/s (%ld of %ld acquires claimed)\n", threads,
                total / seconds / 1e6, total, long(threads) * CLAIMS_PER_THREAD);
  }
  freeHash(&table);
  return 0;
}
