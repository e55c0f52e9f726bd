#include "hash.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "game.h"

HashTable hashTable;

// ---------------------------------------------------------------------------
// Memory from the system

namespace {

void* systemAllocate(uint64_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void systemRelease(void* p, uint64_t bytes) { munmap(p, bytes); }

bool systemLock(void* p, uint64_t bytes) { return mlock(p, bytes) == 0; }

void systemUnlock(void* p, uint64_t bytes) { munlock(p, bytes); }

// The lock limit stands in for a working set: raised, never lowered, since
// other tables of the process may be locked too.
void systemReserveWorkingSet(uint64_t minBytes, uint64_t maxBytes) {
  rlimit limit;
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= maxBytes) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? maxBytes : std::min<rlim_t>(limit.rlim_max, maxBytes);
  setrlimit(RLIMIT_MEMLOCK, &limit);
}

}  // namespace

// An anonymous mapping reads as zero until written.
const HashMemory SYSTEM_HASH_MEMORY = {systemAllocate, systemRelease, systemLock, systemUnlock,
                                       systemReserveWorkingSet, true};

// ---------------------------------------------------------------------------
// Allocation

namespace {

constexpr uint64_t MB = 1024 * 1024;

bool tryAllocate(HashTable* table, uint64_t bytes) {
  table->memory->reserveWorkingSet(bytes + 16 * MB, bytes + 32 * MB);
  table->entryCount = bytes / HASH_ENTRY_BYTES;
  void* p = table->memory->allocate(table->entryCount * HASH_ENTRY_BYTES);
  table->entries = static_cast<HashEntry*>(p);
  table->builtIn = false;
  table->locked = false;
  return p != nullptr;
}

uint64_t tableBytes(const HashTable* table) { return table->entryCount * HASH_ENTRY_BYTES; }

// Holds the memory of the first size obtained, three quarters smaller at each
// failure above the retry floor; false when none was.
bool allocateWithRetries(HashTable* table, uint64_t bytes) {
  freeHash(table);  // a table still held would otherwise leak, locked
  bytes = std::max(bytes, MIN_HASH_BYTES);
  while (!tryAllocate(table, bytes)) {
    if (bytes <= HASH_RETRY_FLOOR) return false;
    bytes = bytes / 4 * 3;
  }
  return true;
}

// Fresh zeroed memory is not cleared again: the lock alone walks it once,
// faulting every page in.
uint64_t finishAllocation(HashTable* table) {
  table->age = 0;
  resetClaimedCount(table);
  if (table->builtIn || !table->memory->allocatesZeroed) clearHash(table);
  if (!table->builtIn) table->locked = table->memory->lock(table->entries, tableBytes(table));  // a failed lock is ignored
  return tableBytes(table);
}

}  // namespace

void initHashTable(HashTable* table) {
  table->entries = nullptr;
  table->entryCount = 0;
  table->age = 0;
  table->builtIn = false;
  table->locked = false;
  resetClaimedCount(table);
}

int64_t claimedCount(const HashTable* table) {
  int64_t total = 0;
  for (const ClaimStripe& stripe : table->claims) total += stripe.count.load();
  return total;
}

void resetClaimedCount(HashTable* table) {
  for (ClaimStripe& stripe : table->claims) stripe.count = 0;
}

uint64_t allocateHash(HashTable* table, uint64_t bytes) {
  if (allocateWithRetries(table, bytes)) return finishAllocation(table);
  table->age = 0;
  return 0;
}

uint64_t allocateUsableHash(HashTable* table, uint64_t bytes) {
  if (uint64_t got = allocateHash(table, bytes)) return got;
  for (uint64_t size = tableBytes(table); size > MIN_HASH_BYTES;) {
    size = std::max(size / 4 * 3, MIN_HASH_BYTES);
    if (tryAllocate(table, size)) return finishAllocation(table);
  }
  table->entries = table->spareBucket;
  table->entryCount = HASH_BUCKET_SIZE;
  table->builtIn = true;
  return finishAllocation(table);
}

// Clearing or locking memory that is handed back at once would change nothing:
// the trial costs no pass over it.
uint64_t tryHashAllocation(HashTable* table, uint64_t bytes) {
  uint64_t got = allocateWithRetries(table, bytes) ? tableBytes(table) : 0;
  freeHash(table);
  return got;
}

void freeHash(HashTable* table) {
  if (table->entries && !table->builtIn) {
    if (table->locked) table->memory->unlock(table->entries, tableBytes(table));
    table->memory->release(table->entries, tableBytes(table));
  }
  table->entries = nullptr;
  table->builtIn = false;
  table->locked = false;
  table->wipes++;
}

void clearHash(HashTable* table) {
  if (table->entries) std::memset(static_cast<void*>(table->entries), 0, tableBytes(table));
  table->wipes++;
}

// ---------------------------------------------------------------------------
// Probe and claim

namespace {

HashEntry* bucketOf(const HashTable* table, uint64_t key) {
  assert(table->entryCount >= HASH_BUCKET_SIZE);
  return table->entries + key % (table->entryCount - (HASH_BUCKET_SIZE - 1));
}

bool isFree(const HashEntry* e) { return entryDepthKey(e) == 0 && entryOwner(e) == 0; }

// The entry to claim for key: the first free one or the first holding the key;
// else the oldest, then shallowest, unheld entry that the new result may replace.
HashEntry* chooseEntry(const HashTable* table, HashEntry* bucket, uint64_t key, int newDepthKey) {
  HashEntry* best = nullptr;
  int threshold = -newDepthKey;
  for (HashEntry* e = bucket; e != bucket + HASH_BUCKET_SIZE; ++e) {
    if (isFree(e) || entryKey(e) == key) return e;
    int ageDistance = table->age - entryAge(e);
    if (ageDistance < 0) ageDistance += 16;
    int value = ageDistance * 256 - entryDepthKey(e);
    if (value > threshold && entryOwner(e) == 0) {
      best = e;
      threshold = value;
    }
  }
  return best;
}

void takeOver(HashTable* table, HashEntry* e, uint64_t key, int threadId) {
  if (entryDepthKey(e) == 0 || entryAge(e) != table->age) table->claims[threadId % CLAIM_STRIPES].count += 1;
  sharedField(e->age).store(table->age, std::memory_order_relaxed);
  if (entryKey(e) != key) {
    setEntryDepthKey(e, 0);
    setEntryMove(e, NO_MOVE);
    sharedField(e->key).store(key, std::memory_order_release);
  }
}

}  // namespace

HashEntry* probeHash(const HashTable* table, uint64_t key) {
  if (!table->entries) return nullptr;
  HashEntry* bucket = bucketOf(table, key);
  for (HashEntry* e = bucket; e != bucket + HASH_BUCKET_SIZE; ++e)
    if (entryKey(e) == key) return e;
  return nullptr;
}

HashEntry* acquireHashEntry(HashTable* table, uint64_t key, uint8_t newDepthKey, int threadId, uint32_t* preWord) {
  assert(threadId > 0 && threadId <= 0xFF);
  if (!table->entries) return nullptr;
  HashEntry* bucket = bucketOf(table, key);
  for (;;) {
    HashEntry* e = chooseEntry(table, bucket, key, newDepthKey);
    if (!e) return nullptr;
    uint32_t word = sharedField(e->word).load(std::memory_order_acquire);
    *preWord = word;
    int owner = wordOwner(word);
    if (owner == 0) {
      if (!sharedField(e->word).compare_exchange_strong(word, word | uint32_t(threadId), std::memory_order_acquire,
                                                          std::memory_order_relaxed))
        continue;
    } else if (owner != threadId) {
      if (entryKey(e) == key) return e;  // another thread's: read only
      continue;
    }
    takeOver(table, e, key, threadId);
    return e;
  }
}

// ---------------------------------------------------------------------------
// Search bracket and game-history marks

namespace {

// gameKeyCount runs on past the array in long reversible sequences.
int recordedGameKeys() { return std::clamp(gameKeyCount, 0, int(std::size(gameKeys))); }

void markGamePosition(HashTable* table, uint64_t key) {
  uint32_t preWord;
  HashEntry* e = acquireHashEntry(table, key, GAME_MARK_DEPTH, GAME_MARK_OWNER, &preWord);
  if (!e || entryOwner(e) != GAME_MARK_OWNER) return;
  uint32_t state = entryState(e);
  bool firstSeen = wordOwner(preWord) != GAME_MARK_OWNER || !(state & onPath);
  uint32_t mark = firstSeen ? onPath : (state & seenTwice) ? onPath | seenTwice | seenThrice : onPath | seenTwice;
  setEntryDepthKey(e, GAME_MARK_DEPTH);
  setEntryWord(e, makeHashWord(mark | GAME_MARK_OWNER, 0));
}

}  // namespace

void startHashSearch(HashTable* table, bool newSearch) {
  if (newSearch) {
    table->age = (table->age + 1) % 16;
    if (currentOptions.clearHashEachSearch) clearHash(table);
    resetClaimedCount(table);
  }
  for (int i = recordedGameKeys() - 1; i >= 0; --i) markGamePosition(table, gameKeys[i]);
}

void unmarkGameHistory(HashTable* table) {
  if (!table->entries) return;
  for (int i = recordedGameKeys() - 1; i >= 0; --i) {
    uint64_t key = gameKeys[i];
    HashEntry* e = probeHash(table, key);
    if (!e || entryDepthKey(e) != GAME_MARK_DEPTH) continue;
    sharedField(e->key).store(0, std::memory_order_relaxed);
    setEntryWord(e, 0);
    setEntryMove(e, NO_MOVE);
    setEntryDepthKey(e, 0);
  }
}

// ---------------------------------------------------------------------------
// The engine's table

uint32_t allocateHash(uint32_t bytes) { return uint32_t(allocateUsableHash(&hashTable, bytes)); }

void freeHash() { freeHash(&hashTable); }

void clearHash() { clearHash(&hashTable); }

int hashFull() {
  if (!hashTable.entries) return 0;
  int64_t perMille = claimedCount(&hashTable) * 1000 / int64_t(hashTable.entryCount);
  return int(std::clamp<int64_t>(perMille, 0, 1000));  // re-claims of one entry can count it twice
}
