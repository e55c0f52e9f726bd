// Transposition table: 16-byte entries in overlapping buckets of four, claimed
// by their searching thread with one compare-and-swap, and the game-history
// marks that let the search see repetitions.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine_api.h"
#include "relaxed.h"

// Bits of the state word (owner in the low byte, flags in the high byte).
enum HashFlag : uint32_t {
  seenThrice = 0x0800,
  seenTwice = 0x1000,
  onPath = 0x2000,
  boundUpper = 0x4000,
  boundLower = 0x8000,
  boundExact = 0xC000,
};

constexpr uint8_t GAME_MARK_DEPTH = 255;
constexpr int GAME_MARK_OWNER = 1;
constexpr int HASH_BUCKET_SIZE = 4;
constexpr uint64_t HASH_ENTRY_BYTES = 16;
constexpr uint64_t MIN_HASH_BYTES = HASH_BUCKET_SIZE * HASH_ENTRY_BYTES;
// A failed allocation above this size is retried at three quarters.
constexpr uint64_t HASH_RETRY_FLOOR = 4 * 1024 * 1024;

// Every field shared with other threads is read and written through the
// accessors below (relaxed atomics; the claim and the release order the rest).
struct HashEntry {
  uint64_t key;       // 0 in a cleared entry
  uint32_t word;      // owner (bits 0..7), flags (8..15), score (16..31)
  Move move;          // NO_MOVE when none; 0 in a cleared entry
  uint8_t depthKey;   // 2 * depth (+1 with a threat); 0 no result; GAME_MARK_DEPTH a game mark
  uint8_t age;        // age of the search that last acquired the entry
};
static_assert(sizeof(HashEntry) == HASH_ENTRY_BYTES);

// The 32-bit claim word: state word (owner | flags) and score.
inline constexpr int wordOwner(uint32_t w) { return int(w & 0xFF); }
inline constexpr uint32_t wordState(uint32_t w) { return w & 0xFFFF; }
inline constexpr uint32_t wordFlags(uint32_t w) { return w & 0xFF00; }
inline constexpr int wordScore(uint32_t w) { return int16_t(uint16_t(w >> 16)); }
inline constexpr uint32_t makeHashWord(uint32_t state, int score) {
  return (state & 0xFFFF) | (uint32_t(uint16_t(score)) << 16);
}

template <typename T>
inline std::atomic_ref<T> sharedField(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field));
}
// A re-key publishes the cleared depth key and move with the key.
inline uint64_t entryKey(const HashEntry* e) { return sharedField(e->key).load(std::memory_order_acquire); }
inline uint32_t entryWord(const HashEntry* e) { return sharedField(e->word).load(std::memory_order_relaxed); }
inline int entryOwner(const HashEntry* e) { return wordOwner(entryWord(e)); }
inline uint32_t entryState(const HashEntry* e) { return wordState(entryWord(e)); }
inline int entryScore(const HashEntry* e) { return wordScore(entryWord(e)); }
inline Move entryMove(const HashEntry* e) { return sharedField(e->move).load(std::memory_order_relaxed); }
inline int entryDepthKey(const HashEntry* e) { return sharedField(e->depthKey).load(std::memory_order_relaxed); }
inline int entryAge(const HashEntry* e) { return sharedField(e->age).load(std::memory_order_relaxed); }

// Writes of the holder while it holds the entry.
inline void setEntryWord(HashEntry* e, uint32_t w) { sharedField(e->word).store(w, std::memory_order_relaxed); }
inline void setEntryMove(HashEntry* e, Move m) { sharedField(e->move).store(m, std::memory_order_relaxed); }
inline void setEntryDepthKey(HashEntry* e, int d) {
  sharedField(e->depthKey).store(uint8_t(d), std::memory_order_relaxed);
}

// Hands a held entry back: w carries the owner of the word seen before the
// claim (0, or 1 for a game mark), and the flags and score to leave behind.
inline void releaseHashEntry(HashEntry* e, uint32_t w) { sharedField(e->word).store(w, std::memory_order_release); }

// What holding an entry changes in its word: the owner, and the path and
// repetition marks.
constexpr uint32_t CLAIM_BITS = 0xFF | onPath | seenTwice | seenThrice;

// The word a holder that stores nothing leaves behind: the result the entry
// holds now, which a search of the same position inside the holder's own
// node may have stored with its depth key and move, under the claim bits as
// they were before the claim. The whole word of before the claim would pair
// an older score and bound, perhaps another position's, with that search's
// depth key and move.
inline constexpr uint32_t unclaimedWord(uint32_t now, uint32_t preWord) {
  return (now & ~CLAIM_BITS) | (preWord & CLAIM_BITS);
}

// How the table gets its memory; tests put failing or recording ones in.
struct HashMemory {
  void* (*allocate)(uint64_t bytes);  // none on failure
  void (*release)(void* p, uint64_t bytes);
  bool (*lock)(void* p, uint64_t bytes);
  void (*unlock)(void* p, uint64_t bytes);
  void (*reserveWorkingSet)(uint64_t minBytes, uint64_t maxBytes);
  bool allocatesZeroed;  // fresh memory reads as zero: a new table needs no clearing
};
extern const HashMemory SYSTEM_HASH_MEMORY;

// Entries taken over in the current search, counted per thread so that the
// searching threads do not all write one cache line at every claim.
constexpr int CLAIM_STRIPES = 128;
struct alignas(64) ClaimStripe {
  Relaxed<int64_t> count;  // plain counter: a lost increment only lowers the fill figure
};

struct HashTable {
  HashEntry* entries = nullptr;  // none before allocation and after freeHash
  uint64_t entryCount = 0;       // at least HASH_BUCKET_SIZE once allocated
  uint8_t age = 0;               // 0..15
  const HashMemory* memory = &SYSTEM_HASH_MEMORY;
  bool builtIn = false;  // entries point at spareBucket, the last resort when nothing can be allocated
  bool locked = false;   // the entries are locked in memory
  // Counts the times the contents were cleared or the memory handed back:
  // what earlier searches knew of a position is gone once it changes.
  uint32_t wipes = 0;
  alignas(64) HashEntry spareBucket[HASH_BUCKET_SIZE] = {};
  ClaimStripe claims[CLAIM_STRIPES];
};

extern HashTable hashTable;

void initHashTable(HashTable* table);

// Allocates, clears and locks; a failed try above 4 MB is retried at three
// quarters. Returns the bytes taken, or 0 with no entries.
uint64_t allocateHash(HashTable* table, uint64_t bytes);
// As above, but never ends without a table: below the retry floor it keeps
// shrinking, down to one bucket, and last takes the table's spare bucket.
uint64_t allocateUsableHash(HashTable* table, uint64_t bytes);
// The bytes allocateHash would take now, found by the same tries; each memory
// obtained is handed back at once, untouched. Leaves the table without entries.
uint64_t tryHashAllocation(HashTable* table, uint64_t bytes);
void freeHash(HashTable* table);
void clearHash(HashTable* table);

HashEntry* probeHash(const HashTable* table, uint64_t key);
HashEntry* acquireHashEntry(HashTable* table, uint64_t key, uint8_t newDepthKey, int threadId, uint32_t* preWord);

int64_t claimedCount(const HashTable* table);
void resetClaimedCount(HashTable* table);

void startHashSearch(HashTable* table, bool newSearch);
void unmarkGameHistory(HashTable* table);

// The engine's table, for the entry points and initEngine.
uint32_t allocateHash(uint32_t bytes);  // bytes obtained, never 0
void freeHash();
void clearHash();
int hashFull();  // per mille of the engine's table claimed in this search
