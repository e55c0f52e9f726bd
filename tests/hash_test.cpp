/*
 * Tests the transposition table and the history table through fakes, the engine's global table and
 * the loaded library. A fake memory interface records every allocate, release, lock, unlock and
 * working-set call and fails above a set size, so the tests can check the three-quarters retry
 * sequence, rounding to whole 16-byte entries, clearing and locking. Other fixtures write raw
 * entries into a 64-entry table to check which bucket entry acquireHashEntry claims, returns
 * read-only or refuses, how releases hand entries back, and how startHashSearch marks and
 * unmarkGameHistory clears game positions. Library tests compare sizes against the process's
 * memory counters and address-space limit, and the last group checks history rewards, penalties
 * and halving.
 */
#include "hash.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <iterator>
#include <utility>
#include <vector>

#include "engine.h"
#include "board.h"
#include "engine_host.h"
#include "game.h"
#include "history.h"
#include "slots.h"

namespace {

// ---------------------------------------------------------------------------
// Memory that fails above a limit and records every call.

struct MemoryLog {
  uint64_t succeedUpTo = 0;  // 0: every allocation fails
  bool lockSucceeds = true;
  std::vector<uint64_t> allocated, released, locked, unlocked;
  // Each pair is the minimum and maximum working set asked for, one pair per size tried.
  std::vector<std::pair<uint64_t, uint64_t>> workingSets;
  std::vector<void*> releasedPointers;
  // Sizes of released blocks that still held FRESH_PATTERN in every byte, that is, memory never
  // written.
  std::vector<uint64_t> releasedUntouched;
};
// A global, because the fakes are plain function pointers with no context argument; each fixture's
// SetUp resets it.
MemoryLog memoryLog;

// The fake's memory comes filled with a pattern, so that a clearing shows.
constexpr unsigned char FRESH_PATTERN = 0xA5;

// True when every byte still holds the pattern; for zero bytes it is true as well.
bool untouched(const void* p, uint64_t bytes) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return std::all_of(b, b + bytes, [](unsigned char c) { return c == FRESH_PATTERN; });
}

// Logs every request, failing ones too, so a test can read the whole retry sequence. The block is
// rounded up to a multiple of 64, which aligned_alloc requires of its size, but only the requested
// bytes are filled.
void* fakeAllocate(uint64_t bytes) {
  memoryLog.allocated.push_back(bytes);
  if (bytes > memoryLog.succeedUpTo) return nullptr;
  void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  if (p) std::memset(p, FRESH_PATTERN, bytes);
  return p;
}
// Checks the pattern before freeing, so each release shows whether the table wrote to its memory.
void fakeRelease(void* p, uint64_t bytes) {
  memoryLog.released.push_back(bytes);
  memoryLog.releasedPointers.push_back(p);
  if (untouched(p, bytes)) memoryLog.releasedUntouched.push_back(bytes);
  std::free(p);
}
// Only logs the size and reports the configured result; nothing is locked.
bool fakeLock(void*, uint64_t bytes) {
  memoryLog.locked.push_back(bytes);
  return memoryLog.lockSucceeds;
}
void fakeUnlock(void*, uint64_t bytes) { memoryLog.unlocked.push_back(bytes); }
void fakeWorkingSet(uint64_t minBytes, uint64_t maxBytes) { memoryLog.workingSets.push_back({minBytes, maxBytes}); }

// The last field, allocatesZeroed, is false, so memory from these fakes must be cleared by the
// table.
const HashMemory FAKE_MEMORY = {fakeAllocate, fakeRelease, fakeLock, fakeUnlock, fakeWorkingSet, false};

constexpr uint64_t MB = 1024 * 1024;

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
    memoryLog = MemoryLog{};
    // Every table in this fixture takes its memory from the fakes, and TearDown frees through the
    // same pointer.
    table.memory = &FAKE_MEMORY;
  }
  void TearDown() override { freeHash(&table); }
  HashTable table;
};

// With every try failing: 10485760, then three quarters each time, 7864320, 5898240, 4423680 and
// 3317760, the first size under four megabytes, after which the retries stop. Each try also sets a
// working set of its size plus 16 to plus 32 megabytes.
TEST_F(Allocation, FailingAllocationTriesThreeQuartersDownToFourMegabytes) {
  EXPECT_EQ(allocateHash(&table, 10485760), 0u);
  EXPECT_EQ(memoryLog.allocated, (std::vector<uint64_t>{10485760, 7864320, 5898240, 4423680, 3317760}));
  ASSERT_EQ(memoryLog.workingSets.size(), 5u);
  EXPECT_EQ(memoryLog.workingSets[4], std::make_pair(3317760 + 16 * MB, 3317760 + 32 * MB));
  EXPECT_EQ(table.entries, nullptr);
  EXPECT_EQ(table.entryCount, 3317760u / 16);  // the last size tried
  EXPECT_TRUE(memoryLog.locked.empty());
}

// 6 MB is 6291456 bytes, so 5898240 is the first try that succeeds; the age is reset and only that
// block is locked.
TEST_F(Allocation, RetryTakesTheFirstSizeThatFits) {
  memoryLog.succeedUpTo = 6 * MB;
  table.age = 9;
  EXPECT_EQ(allocateHash(&table, 10485760), 5898240u);
  EXPECT_EQ(memoryLog.allocated, (std::vector<uint64_t>{10485760, 7864320, 5898240}));
  EXPECT_EQ(table.entryCount, 5898240u / 16);
  EXPECT_EQ(table.age, 0);
  EXPECT_EQ(memoryLog.locked, (std::vector<uint64_t>{5898240}));
  // Samples every 4099th entry to see that the fake's pattern was cleared.
  for (uint64_t i = 0; i < table.entryCount; i += 4099) EXPECT_EQ(entryKey(&table.entries[i]), 0u);
}

// Byte counts round down to a multiple of 16 with a floor of 64, one four-entry bucket: 100 gives
// 96 bytes and 6 entries, 10000001 gives 10000000 and 625000.
TEST_F(Allocation, SizesRoundDownToWholeEntriesAndNeverBelowOneBucket) {
  memoryLog.succeedUpTo = UINT64_MAX;
  struct Case {
    uint64_t asked, bytes, entries;
  } cases[] = {{0, 64, 4}, {1, 64, 4}, {63, 64, 4}, {64, 64, 4}, {100, 96, 6}, {10000001, 10000000, 625000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(allocateHash(&table, c.asked), c.bytes);
    EXPECT_EQ(table.entryCount, c.entries);
    freeHash(&table);
  }
}

// A refused lock still yields a table; freeing then skips the unlock but releases the block once.
TEST_F(Allocation, FailedLockIsIgnored) {
  memoryLog.succeedUpTo = UINT64_MAX;
  memoryLog.lockSucceeds = false;
  EXPECT_EQ(allocateHash(&table, 1 * MB), 1 * MB);
  EXPECT_NE(table.entries, nullptr);
  freeHash(&table);
  EXPECT_TRUE(memoryLog.unlocked.empty()) << "nothing was locked";
  EXPECT_EQ(memoryLog.released, (std::vector<uint64_t>{1 * MB}));
}

// A new table costs one walk over its memory, the lock's: memory that comes
// zeroed is not cleared again. Other memory is.
TEST_F(Allocation, OnlyMemoryThatMayHoldDataIsCleared) {
  // The same request with memory that may hold data and with memory said to come zeroed: the first
  // is cleared, the second left as the fake wrote it, and both are locked.
  memoryLog.succeedUpTo = UINT64_MAX;
  for (bool zeroed : {false, true}) {
    SCOPED_TRACE(zeroed ? "comes zeroed" : "may hold data");
    HashMemory memory = FAKE_MEMORY;
    memory.allocatesZeroed = zeroed;
    // The table points at a local copy that ends with each pass of the loop.
    table.memory = &memory;
    ASSERT_EQ(allocateHash(&table, 64 * 1024), 64 * 1024u);
    EXPECT_EQ(untouched(table.entries, 64 * 1024), zeroed);
    EXPECT_EQ(memoryLog.locked.back(), 64 * 1024u);
    freeHash(&table);
  }
  // Points the table back at the static fake so it no longer refers to the local copy once the
  // loop has ended.
  table.memory = &FAKE_MEMORY;
}

// The trial finds the size as the allocation would, from the same tries, and
// hands the memory back as it came: neither cleared nor locked.
TEST_F(Allocation, TrialTakesTheSameSizesAndTouchesNothing) {
  // With a 6 MB limit, tryHashAllocation walks the same tries as allocateHash and releases the
  // 5898240-byte block with the pattern intact.
  memoryLog.succeedUpTo = 6 * MB;
  EXPECT_EQ(tryHashAllocation(&table, 10485760), 5898240u);
  EXPECT_EQ(memoryLog.allocated, (std::vector<uint64_t>{10485760, 7864320, 5898240}));
  EXPECT_EQ(memoryLog.releasedUntouched, (std::vector<uint64_t>{5898240}));
  EXPECT_EQ(memoryLog.released.size(), 1u);
  EXPECT_TRUE(memoryLog.locked.empty());
  EXPECT_TRUE(memoryLog.unlocked.empty());
  EXPECT_EQ(table.entries, nullptr);

  memoryLog = MemoryLog{};  // nothing fits: the same sizes down to the floor, then 0
  EXPECT_EQ(tryHashAllocation(&table, 10485760), 0u);
  EXPECT_EQ(memoryLog.allocated, (std::vector<uint64_t>{10485760, 7864320, 5898240, 4423680, 3317760}));
  EXPECT_EQ(table.entries, nullptr);
}

// The second freeHash finds no table and makes no further unlock or release.
TEST_F(Allocation, FreeUnlocksAndReleasesOnce) {
  memoryLog.succeedUpTo = UINT64_MAX;
  allocateHash(&table, 4096);
  void* entries = table.entries;
  freeHash(&table);
  freeHash(&table);
  EXPECT_EQ(table.entries, nullptr);
  EXPECT_EQ(memoryLog.unlocked, (std::vector<uint64_t>{4096}));
  EXPECT_EQ(memoryLog.releasedPointers, (std::vector<void*>{entries}));
}

// Allocating 8192 bytes while a 4096-byte table is held releases the first block; 8192 / 16 gives
// 512 entries.
TEST_F(Allocation, AllocatingAgainFreesTheTableHeld) {
  memoryLog.succeedUpTo = UINT64_MAX;
  allocateHash(&table, 4096);
  void* first = table.entries;
  allocateHash(&table, 8192);
  EXPECT_EQ(memoryLog.releasedPointers, (std::vector<void*>{first}));
  EXPECT_EQ(table.entryCount, 512u);
}

// Below the retry floor the sizes keep shrinking by three quarters, rounded down to 16: 1049760 /
// 4 * 3 is 787320, which rounds to 787312, the first size under 1 MB.
TEST_F(Allocation, UsableTableShrinksOnBelowTheRetryFloor) {
  memoryLog.succeedUpTo = 1 * MB;
  EXPECT_EQ(allocateUsableHash(&table, 10485760), 787312u);
  EXPECT_EQ(memoryLog.allocated, (std::vector<uint64_t>{10485760, 7864320, 5898240, 4423680, 3317760, 2488320,
                                                        1866240, 1399680, 1049760, 787312}));
  EXPECT_FALSE(table.builtIn);
}

// With every allocation failing, the table uses its own four-entry spare bucket, which takes
// claims but is never passed to the release or lock functions.
TEST_F(Allocation, UsableTableFallsBackToTheSpareBucket) {
  EXPECT_EQ(allocateUsableHash(&table, 10485760), 64u);
  EXPECT_EQ(memoryLog.allocated.back(), 64u);  // the smallest table was tried too
  EXPECT_EQ(table.entries, table.spareBucket);
  EXPECT_EQ(table.entryCount, 4u);
  uint32_t pre;
  HashEntry* e = acquireHashEntry(&table, 12345, 10, 2, &pre);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(entryKey(e), 12345u);
  freeHash(&table);
  EXPECT_EQ(table.entries, nullptr);
  EXPECT_TRUE(memoryLog.released.empty());
  EXPECT_TRUE(memoryLog.locked.empty());
}

// Real memory from the default functions: 3 MB + 8 rounds down to 3 MB, and sampled entries read
// as cleared.
TEST(SystemMemory, AllocatesClearedTableAndFreesIt) {
  HashTable table;
  EXPECT_EQ(allocateHash(&table, 3 * MB + 8), 3 * MB);
  ASSERT_NE(table.entries, nullptr);
  for (uint64_t i = 0; i < table.entryCount; i += 997) EXPECT_EQ(entryDepthKey(&table.entries[i]), 0);
  freeHash(&table);
  EXPECT_EQ(table.entries, nullptr);
}

// The engine's own table as a test starts with it: none held, no game
// positions to mark (a game set up by an earlier test claims entries) and
// no clearing at each search.
class EngineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without an argument freeHash acts on the engine's global hashTable.
    freeHash();
    gameKeyCount = 0;
    currentOptions = DEFAULT_OPTIONS;
  }
  void TearDown() override { freeHash(); }
};

TEST_F(EngineTable, SlotFunctionsAlwaysLeaveATable) {
  // 16 MB of 16-byte entries is 1048576 entries, the same number as MB.
  EXPECT_EQ(allocateHash(uint32_t(16 * MB)), 16 * MB);
  EXPECT_EQ(hashTable.entryCount, MB);
  freeHash();
  EXPECT_EQ(hashTable.entries, nullptr);
  // With no table, hashFull reports 0.
  EXPECT_EQ(hashFull(), 0);
  // A zero request still leaves a table of one 64-byte bucket.
  EXPECT_EQ(allocateHash(uint32_t(0)), 64u);
  freeHash();
}

TEST_F(EngineTable, HashFullIsClaimsPerMilleCappedAtAThousand) {
  allocateHash(uint32_t(1024));  // 64 entries, 61 buckets
  startHashSearch(&hashTable, true);
  uint32_t pre;
  for (uint64_t key = 1; key <= 16; ++key) ASSERT_NE(acquireHashEntry(&hashTable, key, 4, 2, &pre), nullptr);
  // 16 claims in 64 entries: 16 * 1000 / 64 = 250 per mille.
  EXPECT_EQ(hashFull(), 250);
  clearHash();
  EXPECT_EQ(entryKey(&hashTable.entries[1]), 0u);
  // 100 claims in 64 entries would be 1562 per mille, so the cap of 1000 applies.
  hashTable.claims[0].count = 100;
  EXPECT_EQ(hashFull(), 1000);
  freeHash();
}

TEST_F(EngineTable, ClearSlotZeroesEveryEntryAndFreeSlotDropsThem) {
  allocateHash(uint32_t(4096));
  // Every field of every entry is made nonzero, so a field the clearing skipped would show.
  for (uint64_t i = 0; i < hashTable.entryCount; ++i) hashTable.entries[i] = HashEntry{i + 1, 0x8000, 0x1234, 9, 3};
  engineClearHash();
  for (uint64_t i = 0; i < hashTable.entryCount; ++i) {
    const HashEntry& e = hashTable.entries[i];
    ASSERT_TRUE(e.key == 0 && e.word == 0 && e.move == 0 && e.depthKey == 0 && e.age == 0) << i;
  }
  engineFreeHash();
  EXPECT_EQ(hashTable.entries, nullptr);
  engineClearHash();  // no table: nothing to clear
}

// ---------------------------------------------------------------------------
// Slots 2, 3 and 4 through the loaded library

// A field of /proc/self/status in kB.
long statusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

TEST(Library, InitializeWithASizeAndWithZeroAndFree) {
  EngineOps& ops = EngineHost::get().ops();
  ops.freeHash();  // no table of an earlier test locked
  ops.clearHash();  // before any table
  EXPECT_EQ(ops.initialize(0, 5), 0u);
  long lockedBefore = statusKb("VmLck");
  EXPECT_EQ(ops.initialize(16 * MB, 0), 16 * MB);
  long lockedWith = statusKb("VmLck");
  // VmLck counts kB, so a locked 16 MB table adds 16 * 1024.
  if (lockedWith > lockedBefore) {  // unless the lock was refused
    EXPECT_EQ(lockedWith - lockedBefore, 16 * 1024);
  }
  ops.clearHash();
  EXPECT_EQ(ops.initialize(0, 3), 0u);  // only the tablebase limit: the table stays
  ops.freeHash();
  // Freeing unlocks, so the locked total returns to its earlier value.
  EXPECT_EQ(statusKb("VmLck"), lockedBefore);
  ops.clearHash();
  // 1 MB + 100 bytes rounds down to 1 MB + 96, the last whole 16-byte entry.
  EXPECT_EQ(ops.initialize(1 * MB + 100, 0), 1 * MB + 96);
  ops.freeHash();
}

// The sizes the engine tries for a request: three quarters at a time.
std::vector<uint64_t> sizesTried(uint64_t bytes) {
  std::vector<uint64_t> sizes{bytes};
  while (bytes > HASH_RETRY_FLOOR) sizes.push_back(bytes = bytes / 4 * 3);
  while (bytes > MIN_HASH_BYTES) sizes.push_back(bytes = std::max(bytes / 4 * 3, MIN_HASH_BYTES) / 16 * 16);
  return sizes;
}

// Limits the address space to what is mapped now plus headroom while the
// library allocates.
uint32_t initializeWithHeadroom(EngineOps& ops, uint32_t bytes, uint64_t headroom) {
  rlimit saved;
  getrlimit(RLIMIT_AS, &saved);
  rlimit limited = saved;
  limited.rlim_cur = uint64_t(statusKb("VmSize")) * 1024 + headroom;
  setrlimit(RLIMIT_AS, &limited);
  uint32_t obtained = ops.initialize(bytes, 0);
  setrlimit(RLIMIT_AS, &saved);
  return obtained;
}

TEST(Library, InitializeReportsWhatALimitedMemoryGave) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings need the address space this test takes away";
#endif
  EngineOps& ops = EngineHost::get().ops();
  ops.initialize(1 * MB, 0);  // helper threads and tables in place before the limit
  // Freed again so that only the new request counts against the limit.
  ops.freeHash();

  std::vector<uint64_t> sizes = sizesTried(16 * MB);
  uint32_t obtained = initializeWithHeadroom(ops, 16 * MB, 3 * MB);
  EXPECT_LT(obtained, HASH_RETRY_FLOOR);  // below where the plain retry gives up
  EXPECT_GT(obtained, 1 * MB);
  RecordProperty("obtained", int(obtained));
  // A size outside sizesTried would mean the library shrank by a different sequence.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), obtained), sizes.end()) << obtained;
  ops.clearHash();
  ops.freeHash();

  EXPECT_EQ(initializeWithHeadroom(ops, 16 * MB, 0), MIN_HASH_BYTES);  // nothing at all: the spare bucket
  ops.clearHash();
  ops.freeHash();
  // With the limit restored, the full request succeeds again.
  EXPECT_EQ(ops.initialize(16 * MB, 0), 16 * MB);
  ops.freeHash();
}

// ---------------------------------------------------------------------------
// Buckets and claims, on a table of 64 entries (bucket index = key mod 61).

constexpr uint64_t BUCKETS = 61;

// Raw contents for one entry, written directly by put rather than through an acquire.
struct Slot {
  uint64_t key;
  uint32_t word;
  int depthKey;
  int age;
  Move move = 0;
};

class Claims : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(allocateHash(&table, 64 * 16), 1024u);
    // Entries written with age 5 count as current, other ages as older.
    table.age = 5;
  }
  void TearDown() override { freeHash(&table); }

  // A key of bucket b: the bucket is entries b..b+3.
  static uint64_t keyIn(uint64_t b, uint64_t n) { return n * BUCKETS + b; }
  // Writes the fields straight into the entry; depthKey and age are cut to 8 bits.
  void put(int index, const Slot& s) {
    HashEntry* e = &table.entries[index];
    e->key = s.key;
    e->word = s.word;
    e->depthKey = uint8_t(s.depthKey);
    e->age = uint8_t(s.age);
    e->move = s.move;
  }
  // -1 stands for a null result, matching the cases' "none".
  int indexOf(const HashEntry* e) const { return e ? int(e - table.entries) : -1; }

  HashTable table;
};

TEST_F(Claims, FreeEntryWinsOverALaterOneHoldingTheKey) {
  uint64_t key = keyIn(10, 7);
  put(10, {keyIn(10, 1), 0x4000 | uint32_t(uint16_t(-5)) << 16, 0, 5, 0x1234});  // free: no result, no owner
  put(11, {keyIn(10, 2), 0x8000, 20, 5, 0x2233});
  put(12, {key, 0xC000, 30, 5, 0x3344});
  uint32_t pre = 0;
  // Entry 10 is free, so thread 3 claims it even though entry 12 already holds the key.
  HashEntry* e = acquireHashEntry(&table, key, 12, 3, &pre);
  EXPECT_EQ(indexOf(e), 10);
  EXPECT_EQ(entryKey(e), key);
  EXPECT_EQ(entryDepthKey(e), 0);
  EXPECT_EQ(entryMove(e), NO_MOVE);
  EXPECT_EQ(entryOwner(e), 3);
  EXPECT_EQ(pre, 0x4000u | uint32_t(uint16_t(-5)) << 16);
  EXPECT_EQ(entryWord(e), pre | 3);  // flags and score kept for the holder to overwrite
  EXPECT_EQ(claimedCount(&table), 1);
}

// The owner sits in the low bits of the word: 0x07 is thread 7, 0x02 thread 2. In "age distance
// wraps" slot 0 has age 6 against the table's 5, a distance of (5 - 6) mod 16 = 15, the largest,
// so it is chosen.
TEST_F(Claims, ReplacementTable) {
  // Bucket 20; the new depth key is 10 unless a case says otherwise.
  struct Case {
    const char* what;
    Slot slots[4];
    int newDepthKey;
    int expected;  // bucket position chosen, -1 none
  } cases[] = {
      {"all current and at least as deep", {{1, 0, 10, 5}, {2, 0, 12, 5}, {3, 0, 30, 5}, {4, 0, 200, 5}}, 10, -1},
      {"current and shallower is replaced", {{1, 0, 10, 5}, {2, 0, 9, 5}, {3, 0, 30, 5}, {4, 0, 8, 5}}, 10, 3},
      {"one age older beats any current depth", {{1, 0, 2, 5}, {2, 0, 200, 4}, {3, 0, 2, 5}, {4, 0, 2, 5}}, 120, 1},
      {"the oldest wins", {{1, 0, 2, 4}, {2, 0, 200, 2}, {3, 0, 2, 3}, {4, 0, 2, 5}}, 10, 1},
      {"then the shallowest", {{1, 0, 12, 4}, {2, 0, 8, 4}, {3, 0, 6, 4}, {4, 0, 7, 4}}, 10, 2},
      {"ties keep the earlier", {{1, 0, 12, 5}, {2, 0, 6, 3}, {3, 0, 6, 3}, {4, 0, 7, 5}}, 10, 1},
      {"age distance wraps", {{1, 0, 2, 6}, {2, 0, 2, 4}, {3, 0, 2, 5}, {4, 0, 2, 5}}, 10, 0},
      {"held entries are never replaced", {{1, 0x07, 2, 1}, {2, 0x02, 2, 1}, {3, 0, 30, 5}, {4, 0, 10, 5}}, 10, -1},
      {"a held older entry does not raise the bar", {{1, 0x07, 2, 1}, {2, 0, 9, 5}, {3, 0, 30, 5}, {4, 0, 10, 5}}, 10,
       1},
      {"claimed but unstored by another thread", {{1, 0x0004, 0, 5}, {2, 0, 30, 5}, {3, 0, 30, 5}, {4, 0, 10, 5}},
       10, -1},
  };
  // Each case refills bucket 20 on a cleared table with keys keyIn(20, n) and a nonzero move, so
  // stored results are visible.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearHash(&table);
    for (int i = 0; i < 4; ++i) {
      Slot s = c.slots[i];
      s.key = keyIn(20, s.key);
      s.move = 0x0101;
      put(20 + i, s);
    }
    uint64_t key = keyIn(20, 9);
    uint32_t pre;
    // Zeroes the claim count, so the check below sees only this acquire.
    resetClaimedCount(&table);
    HashEntry* e = acquireHashEntry(&table, key, uint8_t(c.newDepthKey), 2, &pre);
    EXPECT_EQ(indexOf(e), c.expected < 0 ? -1 : 20 + c.expected);
    if (!e) continue;
    EXPECT_EQ(entryKey(e), key);
    EXPECT_EQ(entryAge(e), 5);
    EXPECT_EQ(entryOwner(e), 2);
    const Slot& was = c.slots[c.expected];
    EXPECT_EQ(claimedCount(&table), was.depthKey == 0 || was.age != 5);  // a result of another age is a new claim
  }
}

TEST_F(Claims, SameThreadHoldsWithoutASwapAndCountsOnlyNewClaims) {
  uint64_t key = keyIn(30, 1);
  put(30, {key, 0x8000 | 0x03, 14, 5, 0x0202});  // held by thread 3, current age
  put(31, {keyIn(30, 2), 0x03, 14, 2, 0x0303});   // held by thread 3, older
  uint32_t pre;
  HashEntry* e = acquireHashEntry(&table, key, 16, 3, &pre);
  EXPECT_EQ(indexOf(e), 30);
  EXPECT_EQ(wordOwner(pre), 3);
  // Re-acquiring its own entry keeps depth and move and counts no new claim.
  EXPECT_EQ(entryDepthKey(e), 14);
  EXPECT_EQ(entryMove(e), 0x0202);
  EXPECT_EQ(claimedCount(&table), 0);

  e = acquireHashEntry(&table, keyIn(30, 2), 16, 3, &pre);
  EXPECT_EQ(indexOf(e), 31);
  // An older entry already held by thread 3 is raised to the current age, which counts as a claim.
  EXPECT_EQ(entryAge(e), 5);
  EXPECT_EQ(claimedCount(&table), 1);
}

TEST_F(Claims, AnotherThreadsEntryIsReturnedUnclaimed) {
  uint64_t key = keyIn(40, 1);
  // The word carries a score of 25 in its upper 16 bits and owner 7 in its low bits.
  put(40, {key, 0x2000 | 0x07 | 25u << 16, 14, 2, 0x0404});
  uint32_t pre;
  HashEntry* e = acquireHashEntry(&table, key, 16, 3, &pre);
  EXPECT_EQ(indexOf(e), 40);
  EXPECT_EQ(entryOwner(e), 7);
  EXPECT_EQ(entryScore(e), 25);
  EXPECT_EQ(entryAge(e), 2);  // untouched
  EXPECT_EQ(claimedCount(&table), 0);
}

TEST_F(Claims, ReleaseFreesTheEntryForOthers) {
  uint64_t key = keyIn(50, 1);
  uint32_t pre;
  HashEntry* e = acquireHashEntry(&table, key, 8, 2, &pre);
  ASSERT_NE(e, nullptr);
  setEntryDepthKey(e, 8);
  setEntryMove(e, 0x2214);
  setEntryWord(e, makeHashWord(boundLower | 2, -40));
  // Release writes a word with the pre word's owner, 0 here, so the entry is free again.
  releaseHashEntry(e, makeHashWord(boundLower | uint32_t(wordOwner(pre)), -40));
  EXPECT_EQ(entryOwner(e), 0);
  EXPECT_EQ(probeHash(&table, key), e);
  HashEntry* again = acquireHashEntry(&table, key, 10, 4, &pre);
  EXPECT_EQ(again, e);
  // The new holder finds the stored score of -40 in its pre word.
  EXPECT_EQ(wordOwner(pre), 0);
  EXPECT_EQ(wordScore(pre), -40);
  EXPECT_EQ(entryMove(e), 0x2214);  // same key: the result stays for the new holder
  EXPECT_EQ(entryOwner(e), 4);
}

TEST_F(Claims, ProbeFindsTheFirstEntryHoldingTheKey) {
  uint64_t key = keyIn(3, 4);
  // keyIn(3, 4) = 247 belongs to bucket 3, entries 3 to 6, and entries 4 and 6 both hold it.
  put(4, {key, 0, 6, 5});
  put(6, {key, 0, 9, 5});
  EXPECT_EQ(indexOf(probeHash(&table, key)), 4);
  EXPECT_EQ(probeHash(&table, keyIn(3, 5)), nullptr);
  EXPECT_EQ(entryOwner(&table.entries[4]), 0);  // claims nothing
}

TEST_F(Claims, LastEntriesAreReachedOnlyThroughEarlierBuckets) {
  uint64_t key = keyIn(60, 3);  // the last bucket: entries 60..63
  // Entries 60 to 62 are current and deeper than 8, so entry 63, which only bucket 60 reaches, is
  // taken.
  for (int i = 60; i < 63; ++i) put(i, {keyIn(60, 10 + i), 0, 40, 5});
  uint32_t pre;
  EXPECT_EQ(indexOf(acquireHashEntry(&table, key, 8, 2, &pre)), 63);
}

// ---------------------------------------------------------------------------
// Search bracket and game-history marks

class GameMarks : public Claims {
 protected:
  void SetUp() override {
    Claims::SetUp();
    // Tests here change the global options, which TearDown restores.
    savedOptions = currentOptions;
  }
  void TearDown() override {
    currentOptions = savedOptions;
    // Clears the global game keys so that later tests mark nothing.
    gameKeyCount = 0;
    Claims::TearDown();
  }
  void setGame(std::initializer_list<uint64_t> keys) {
    gameKeyCount = 0;
    for (uint64_t k : keys) gameKeys[gameKeyCount++] = k;
  }
  uint32_t stateOf(uint64_t key) {
    HashEntry* e = probeHash(&table, key);
    return e ? entryState(e) : 0;
  }
  EngineOptions savedOptions;
};

TEST_F(GameMarks, MarksCountOccurrencesAndUnmarkingClearsThem) {
  // Four knight moves out and back twice: the start position three times, the
  // three others twice; D once.
  uint64_t s = keyIn(1, 1), a = keyIn(9, 1), b = keyIn(17, 1), c = keyIn(25, 1), d = keyIn(33, 1);
  // Ten game keys: s three times, a, b and c twice, d once.
  setGame({d, s, a, b, c, s, a, b, c, s});
  put(1, {s, 0x8000 | 77u << 16, 20, 5, 0x1506});  // S has a stored result
  startHashSearch(&table, true);
  // Starting a search with true raises the age from 5 to 6.
  EXPECT_EQ(table.age, 6);
  struct {
    uint64_t key;
    uint32_t state;
  } expected[] = {{s, 0x3801}, {a, 0x3001}, {b, 0x3001}, {c, 0x3001}, {d, 0x2001}};
  for (auto& x : expected) {
    SCOPED_TRACE(x.key);
    HashEntry* e = probeHash(&table, x.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(entryState(e), x.state);
    EXPECT_EQ(entryScore(e), 0);
    EXPECT_EQ(entryDepthKey(e), GAME_MARK_DEPTH);
  }
  EXPECT_EQ(entryMove(probeHash(&table, s)), 0x1506);  // a game position keeps its best move
  // One claim per distinct position: five.
  EXPECT_EQ(claimedCount(&table), 5);

  unmarkGameHistory(&table);
  for (auto& x : expected) EXPECT_EQ(probeHash(&table, x.key), nullptr);
  const HashEntry& e = table.entries[1];
  EXPECT_EQ(e.key, 0u);
  EXPECT_EQ(e.word, 0u);
  EXPECT_EQ(e.move, NO_MOVE);
  EXPECT_EQ(e.depthKey, 0);
  EXPECT_EQ(e.age, 6);  // stays
}

TEST_F(GameMarks, SearchThreadsSeeTheMarks) {
  uint64_t s = keyIn(1, 1);
  setGame({s, keyIn(2, 1), s});
  startHashSearch(&table, true);
  uint32_t pre;
  HashEntry* e = acquireHashEntry(&table, s, 20, 1, &pre);  // thread 1 holds marks already
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(pre, 0x3001u);
  EXPECT_EQ(entryOwner(e), 1);
  HashEntry* other = acquireHashEntry(&table, s, 20, 2, &pre);  // a helper may only read it
  EXPECT_EQ(other, e);
  EXPECT_EQ(entryOwner(other), 1);
  unmarkGameHistory(&table);
}

TEST_F(GameMarks, OnlyUnmarksEntriesThatStillHoldAMark) {
  uint64_t s = keyIn(1, 1);
  setGame({s});
  put(1, {s, 0x8000, 20, 5});  // not a mark: stays
  unmarkGameHistory(&table);
  // An entry with depth 20 and no owner is not a mark, so unmarking leaves it.
  EXPECT_EQ(entryDepthKey(probeHash(&table, s)), 20);
}

TEST_F(GameMarks, UnmarkableKeyIsLeftUnmarked) {
  uint64_t s = keyIn(7, 1);
  for (int i = 7; i < 11; ++i) put(i, {keyIn(7, 10 + i), 0x02, 40, 6});  // bucket held by thread 2
  setGame({s});
  startHashSearch(&table, true);
  // All four entries of bucket 7 are held by thread 2, so the mark is skipped without error.
  EXPECT_EQ(probeHash(&table, s), nullptr);
  unmarkGameHistory(&table);
}

TEST_F(GameMarks, KeyCountPastTheRecordedKeysReadsOnlyTheArray) {
  const int capacity = int(std::size(gameKeys));
  for (int i = 0; i < capacity; ++i) gameKeys[i] = 1000 + uint64_t(i);
  HashTable big;
  // 64 KB gives 4096 entries for the array's keys.
  ASSERT_GT(allocateHash(&big, 64 * 1024), 0u);
  for (int count : {capacity + 1, 200, 100000}) {
    gameKeyCount = count;
    startHashSearch(&big, true);
    int marked = 0;
    for (uint64_t i = 0; i < big.entryCount; ++i) marked += entryDepthKey(&big.entries[i]) == GAME_MARK_DEPTH;
    // However far gameKeyCount runs past the array, only the array's keys are marked.
    EXPECT_EQ(marked, capacity);
    unmarkGameHistory(&big);
    for (uint64_t i = 0; i < big.entryCount; ++i) ASSERT_EQ(entryOwner(&big.entries[i]), 0);
  }
  // A negative count marks nothing.
  gameKeyCount = -3;
  startHashSearch(&big, true);
  EXPECT_EQ(claimedCount(&big), 0);
  freeHash(&big);
}

TEST_F(GameMarks, NewSearchAgesAndMayClear) {
  put(40, {keyIn(40, 1), 0x8000, 20, 5});
  setGame({});
  table.claims[3].count = 9;
  // false neither ages the table nor resets the claim counts.
  startHashSearch(&table, false);  // only marks
  EXPECT_EQ(table.age, 5);
  EXPECT_EQ(claimedCount(&table), 9);
  // true ages the table and zeroes the claim counts but keeps stored entries.
  startHashSearch(&table, true);
  EXPECT_EQ(table.age, 6);
  EXPECT_EQ(claimedCount(&table), 0);
  EXPECT_EQ(entryDepthKey(&table.entries[40]), 20);

  currentOptions.clearHashEachSearch = 1;
  setGame({keyIn(2, 1)});
  // With clearHashEachSearch set, the entries are cleared first and the new game's mark is placed
  // afterwards.
  startHashSearch(&table, true);
  EXPECT_EQ(table.age, 7);
  EXPECT_EQ(entryKey(&table.entries[40]), 0u);
  EXPECT_EQ(entryState(probeHash(&table, keyIn(2, 1))), 0x2001u);  // marked after the clearing
  unmarkGameHistory(&table);
}

TEST_F(GameMarks, AgeWrapsFromFifteenToZero) {
  setGame({});
  table.age = 15;
  // Entry 12 is deep but has age 15; the other three are current at age 0 and shallow.
  put(12, {keyIn(12, 1), 0x8000, 200, 15});
  put(13, {keyIn(12, 2), 0x8000, 2, 0});
  put(14, {keyIn(12, 3), 0x8000, 2, 0});
  put(15, {keyIn(12, 4), 0x8000, 2, 0});
  startHashSearch(&table, true);
  EXPECT_EQ(table.age, 0);
  uint32_t pre;
  EXPECT_EQ(indexOf(acquireHashEntry(&table, keyIn(12, 5), 10, 2, &pre)), 12);  // age 15 is one older than 0
}

TEST(GameMarksOfARealGame, KnightsOutAndBackTwice) {
  // Brings up the engine with a 1 MB global table before setting up the game from parseFen.
  ASSERT_GT(initEngine(uint32_t(1 * MB)), 0u);
  ASSERT_EQ(parseFen(nullptr), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  const Move moves[] = {makeMoveCode(0x06, 0x25), makeMoveCode(0x76, 0x55), makeMoveCode(0x25, 0x06),
                        makeMoveCode(0x55, 0x76)};  // g1f3 g8f6 f3g1 f6g8
  for (int round = 0; round < 2; ++round)
    for (Move m : moves) ASSERT_EQ(playMove(m), 0);
  // Eight plies add eight keys to the first, nine in all, the last being the current position.
  ASSERT_EQ(gameKeyCount, 9);
  ASSERT_EQ(gameKeys[8], gamePosition.key);

  startHashSearch(&hashTable, true);
  // The start position occurs three times (plies 0, 4, 8), the three others twice.
  const uint32_t expected[] = {0x3801, 0x3001, 0x3001, 0x3001, 0x3801, 0x3001, 0x3001, 0x3001, 0x3801};
  for (int ply = 0; ply < 9; ++ply) {
    SCOPED_TRACE(ply);
    HashEntry* e = probeHash(&hashTable, gameKeys[ply]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(entryState(e), expected[ply]);
    EXPECT_EQ(entryDepthKey(e), GAME_MARK_DEPTH);
  }
  unmarkGameHistory(&hashTable);
  for (int ply = 0; ply < 9; ++ply) EXPECT_EQ(probeHash(&hashTable, gameKeys[ply]), nullptr) << ply;
  // After unmarking, every word in the engine's table is zero, so no mark or owner is left.
  for (uint64_t i = 0; i < hashTable.entryCount; ++i) ASSERT_EQ(entryWord(&hashTable.entries[i]), 0u) << i;
  freeHash();
}

// ---------------------------------------------------------------------------
// History

class History : public ::testing::Test {
 protected:
  void SetUp() override { clearHistory(&table); }
  HistoryTable table;
};

// 29990 plus the reward passes the limit, so every cell is halved toward zero: 7 becomes 3 and -7
// becomes -3.
TEST_F(History, RewardAboveTheLimitHalvesTheTable) {
  table.cells[7][0x34] = 29990;
  table.cells[2][0x00] = 7;
  table.cells[12][0x77] = -7;
  rewardHistory(&table, 7, 0x34, 4);
  EXPECT_EQ(historyValue(&table, 7, 0x34), 15003);
  EXPECT_EQ(historyValue(&table, 2, 0x00), 3);
  EXPECT_EQ(historyValue(&table, 12, 0x77), -3);  // truncated toward zero
  // busy is back at 0 after the halving.
  EXPECT_EQ(table.busy, 0);
}

TEST_F(History, PenaltyHalvesOnlyBelowTheLimit) {
  table.cells[1][0x10] = -29999;
  table.cells[3][0x22] = 100;
  penalizeHistory(&table, 1, 0x10, 1);
  // -29999 less the depth-1 penalty is -30000, at the limit, so nothing is halved.
  EXPECT_EQ(historyValue(&table, 1, 0x10), -30000);
  EXPECT_EQ(historyValue(&table, 3, 0x22), 100);
  penalizeHistory(&table, 1, 0x10, 2);
  // The deeper penalty crosses the limit and halves the table: 100 becomes 50.
  EXPECT_EQ(historyValue(&table, 1, 0x10), -15002);
  EXPECT_EQ(historyValue(&table, 3, 0x22), 50);
}

TEST_F(History, HalvingLeavesOffBoardColumnsAndSkipsWhileBusy) {
  table.cells[5][0x08] = 99;  // off the board: never touched
  table.cells[5][0x07] = 99;
  // The on-board 99 halves to 49.
  halveHistory(&table);
  EXPECT_EQ(table.cells[5][0x08], 99);
  EXPECT_EQ(table.cells[5][0x07], 49);
  table.busy = 1;
  // While busy is set, halving does nothing.
  halveHistory(&table);
  EXPECT_EQ(table.cells[5][0x07], 49);
  clearHistory(&table);
  EXPECT_EQ(table.busy, 0);
  EXPECT_EQ(table.cells[5][0x07], 0);
}

TEST_F(History, RewardAtTheLimitDoesNotHalve) {
  table.cells[9][0x44] = 29999;
  // 29999 plus the depth-1 reward reaches 30000 exactly, which stays unhalved.
  rewardHistory(&table, 9, 0x44, 1);
  EXPECT_EQ(historyValue(&table, 9, 0x44), 30000);
}

}  // namespace
