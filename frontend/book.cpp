/*
 * Looks up a position in an on-disk book of fixed-size records sorted by their low key bytes, and
 * draws one of its moves at random in proportion to its weight. findRecord binary-searches the
 * file through readRecord, gatherPosition collects the run of records around the hit whose key
 * prefix matches, and pickByWeight drops the weaker entries and draws from the rest. The open
 * file, its record count and the draw state are shared by every probe, so nothing is found until
 * bookOpen has succeeded.
 */
#include "book.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <ctime>

#include "board.h"
#include "legalmove.h"

OpeningBook openingBook = {nullptr, 0};

namespace {

uint32_t drawState = 0;

// Moves and weights share indices; the list never holds more than BOOK_GATHER_MAX entries.
struct GatherList {
  Move moves[BOOK_GATHER_MAX];
  int32_t weights[BOOK_GATHER_MAX];
  int count;
};

bool readRecord(int64_t index, BookEntry* out) {
  assert(index >= 0 && index < openingBook.recordCount);
  // Records are fixed-size, so the offset is the index times the record size; a failed seek or
  // short read gives false.
  if (fseeko(openingBook.file, static_cast<off_t>(index) * sizeof(BookEntry), SEEK_SET) != 0) return false;
  return std::fread(out, sizeof(BookEntry), 1, openingBook.file) == 1;
}

bool gather(GatherList* list, const BookEntry* e) {
  // False when full, which ends gatherPosition's scans.
  if (list->count >= BOOK_GATHER_MAX) return false;
  list->moves[list->count] = bookEntryMove(e);
  list->weights[list->count] = bookEntryWeight(e);
  list->count++;
  return true;
}

// Found record first, then its equal neighbours before it, then after it.
void gatherPosition(uint64_t key, int64_t found, GatherList* list) {
  BookEntry e;
  if (!readRecord(found, &e)) return;
  gather(list, &e);
  for (int64_t i = found - 1; i >= 0; i--) {
    // Equal prefixes lie next to each other in a sorted file, so each scan stops at the first
    // differing record, a failed read or a full list.
    if (!readRecord(i, &e) || bookKeyCompare(key, &e) != 0 || !gather(list, &e)) break;
  }
  for (int64_t i = found + 1; i < openingBook.recordCount; i++) {
    if (!readRecord(i, &e) || bookKeyCompare(key, &e) != 0 || !gather(list, &e)) break;
  }
}

// Index of some record whose key prefix equals the key's, or -1.
int64_t findRecord(uint64_t key) {
  int64_t lo = 0, hi = openingBook.recordCount - 1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    BookEntry e;
    // A failed read ends the search as not found.
    if (!readRecord(mid, &e)) return -1;
    int c = bookKeyCompare(key, &e);
    if (c == 0) return mid;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

// One draw covers sums up to 32768; a larger sum (a book breaking the 16-bit
// rule) takes a second draw so that every entry keeps its share.
int32_t drawBelow(int32_t sum) {
  int32_t r = bookDraw();
  // For a sum of 40000 the two draws give a 30-bit number before the modulo, so every entry can
  // still be reached.
  if (sum > 32768) r = (r << 15) | bookDraw();
  return r % sum;
}

// Sums in 32 bits: a book whose weights break the 16-bit rule still gives a sound sum.
Move pickByWeight(GatherList* list, int selectivity) {
  int32_t sum = 0, best = 0;
  for (int i = 0; i < list->count; i++) {
    sum += list->weights[i];
    best = std::max(best, list->weights[i]);
  }
  if (sum == 0) return NO_MOVE;
  // Weights 60, 30 and 10 at selectivity 50 give sum 100 and cut min(50, 60) = 50, leaving only
  // the 60; capping at best keeps the heaviest entry.
  int64_t cut = std::min<int64_t>(int64_t(selectivity) * sum / 100, best);
  cut = std::max<int64_t>(cut, 0);  // a negative weight never takes part
  for (int i = 0; i < list->count; i++) {
    if (list->weights[i] < cut) {
      sum -= list->weights[i];
      list->weights[i] = 0;
    }
  }
  if (sum <= 0) return NO_MOVE;
  int32_t r = drawBelow(sum);
  int32_t running = 0;
  // Entry i owns the range from the previous running total up to its own, so r lands in exactly
  // one entry with a positive weight.
  for (int i = 0; i < list->count; i++) {
    running += list->weights[i];
    if (r < running) return list->moves[i];
  }
  return NO_MOVE;
}

}  // namespace

BookEntry makeBookEntry(uint64_t key, Move move, int weight) {
  BookEntry e;
  // Stored low byte first.
  for (int i = 0; i < 8; i++) e.key[i] = uint8_t(key >> (8 * i));
  e.move[0] = uint8_t(move);
  e.move[1] = uint8_t(move >> 8);
  e.weight[0] = uint8_t(weight);
  e.weight[1] = uint8_t(weight >> 8);
  return e;
}

uint64_t bookEntryKey(const BookEntry* entry) {
  uint64_t key = 0;
  for (int i = 7; i >= 0; i--) key = (key << 8) | entry->key[i];
  return key;
}

Move bookEntryMove(const BookEntry* entry) { return Move(entry->move[0] | (entry->move[1] << 8)); }

// Read as signed 16 bits, so bytes FF FF give -1.
int bookEntryWeight(const BookEntry* entry) { return int16_t(uint16_t(entry->weight[0] | (entry->weight[1] << 8))); }

int bookKeyCompare(uint64_t key, const BookEntry* record) {
  // Byte 0, the key's lowest, decides first: the order the file's records must be sorted in.
  for (int i = 0; i < BOOK_KEY_BYTES_COMPARED; i++) {
    int a = int((key >> (8 * i)) & 0xFF), b = record->key[i];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

void bookSeedDraw(uint32_t seed) { drawState = seed; }

int bookDraw() {
  drawState = drawState * 214013u + 2531011u;
  // Returns bits 16 to 30 of the new state, from 0 to 32767.
  return int((drawState >> 16) & 0x7FFF);
}

bool bookOpen(const char* fileName) {
  if (openingBook.file != nullptr) std::fclose(openingBook.file);
  openingBook = {nullptr, 0};
  std::FILE* f = std::fopen(fileName, "rb");
  if (f == nullptr) return false;
  // A directory opens for reading on Linux but is no book.
  struct stat st;
  int statResult = fstat(fileno(f), &st);
  if (statResult != 0 || !S_ISREG(st.st_mode)) {
    // errno is saved before fclose, which may change it.
    int err = statResult != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    std::fclose(f);
    errno = err;
    return false;
  }
  // Trailing bytes short of a whole record are left out by the division.
  openingBook = {f, int64_t(st.st_size) / int64_t(sizeof(BookEntry))};
  bookSeedDraw(uint32_t(std::time(nullptr)));
  bookDraw();
  return true;
}

Move bookProbeKey(uint64_t key, int selectivity) {
  if (openingBook.file == nullptr) return NO_MOVE;
  int64_t found = findRecord(key);
  if (found < 0) return NO_MOVE;
  GatherList list;
  list.count = 0;
  gatherPosition(key, found, &list);
  return pickByWeight(&list, selectivity);
}

Move bookProbe(const Position* pos, int selectivity) {
  Move m = bookProbeKey(pos->key, selectivity);
  return m != NO_MOVE && isLegalMove(pos, m) ? m : NO_MOVE;
}
