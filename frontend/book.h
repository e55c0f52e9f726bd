// The opening book: a sorted file of 12-byte records searched on disk.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine_api.h"

struct Position;

// One file record, little-endian whatever the host: key, Move, signed weight.
struct BookEntry {
  uint8_t key[8];
  uint8_t move[2];
  uint8_t weight[2];
};
static_assert(sizeof(BookEntry) == 12);

constexpr int BOOK_KEY_BYTES_COMPARED = 6;
constexpr int BOOK_GATHER_MAX = 100;

struct OpeningBook {
  std::FILE* file;
  int64_t recordCount;
};

extern OpeningBook openingBook;

BookEntry makeBookEntry(uint64_t key, Move move, int weight);
uint64_t bookEntryKey(const BookEntry* entry);
Move bookEntryMove(const BookEntry* entry);
int bookEntryWeight(const BookEntry* entry);

// Closes any open book, opens the named file; false (errno set) when none is open.
bool bookOpen(const char* fileName);
// A move of the book for the position, or NO_MOVE; a drawn move that is not
// legal in the position (a corrupt book, or another position sharing the key's
// first six bytes) gives NO_MOVE, so that the engine searches instead.
Move bookProbe(const Position* pos, int selectivity);
// The drawn move for the key, unchecked.
Move bookProbeKey(uint64_t key, int selectivity);
// Bytewise comparison of the key's first six stored bytes with the record's.
int bookKeyCompare(uint64_t key, const BookEntry* record);

// The book's own draw generator (the engine's congruential generator, own state).
void bookSeedDraw(uint32_t seed);
int bookDraw();
