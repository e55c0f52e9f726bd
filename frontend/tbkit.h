// Our tablebase access layer: Gaviota endgame files, read through the Gaviota
// probing library, behind the six operations the probe glue and the options use.
//
// A table is one material signature found as a file "k<white>k<black>.gtb[.cpN]"
// (letters q r b n p) in a registered directory; tables are numbered from 1 in
// the order of registration, and every table answers for both sides to move.
// A position's index packs the position itself (see calcIndex), so tbProbe
// needs nothing but the table, the side and the index.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TB_NO_VALUE = 32767;        // tbProbe: nothing stored or known
constexpr int TB_NO_EN_PASSANT = 127;     // calcIndex: no en-passant square
constexpr uint64_t TB_BAD_INDEX = ~uint64_t(0);  // calcIndex: the lists do not fit the table

// A square list: three slots per kind (pawn, knight, bishop, rook, queen), the king last.
constexpr int TB_KIND_COUNT = 5;
constexpr int TB_SLOTS_PER_KIND = 3;
constexpr int TB_KING_SLOT = 15;
constexpr int TB_LIST_SIZE = 16;
// Piece counters: White pawn..queen at 0..4, Black pawn..queen at 5..9.
constexpr int TB_COUNTER_COUNT = 2 * TB_KIND_COUNT;

// Forgets every earlier table and registers the Gaviota files found in the
// directories of the list (separated by "," or ";"). Returns the men of the
// largest registered table, or 0 when none was found.
int tbInitialize(const char* directories);

// Sets the block cache to `bytes`. Gaviota keeps a cache of its own, so the
// caller's buffer is never written; the size applies now and to later
// initialisations. Returns 1 when the cache is set, 0 when it is only kept.
int tbSetCacheSize(void* buffer, size_t bytes);

// Table of this material: +t when table t holds it with its colours as they
// are, -t when table t holds it with the colours swapped, 0 when none does.
int tbFindTable(const int32_t counters[TB_COUNTER_COUNT]);

// 1 when table t answers for this side to move (0 White, 1 Black) of the table.
int tbIsRegistered(int table, int sideIndex);

// The position's index in table t: `first` holds the squares of the table's
// White, `second` those of its Black, each read for the table's piece counts
// only; en passant 0..63 or TB_NO_EN_PASSANT; `invert` 1 mirrors every square
// top to bottom (a colour-swapped table). TB_BAD_INDEX when the lists do not fit.
uint64_t calcIndex(int table, int sideIndex, const int32_t first[TB_LIST_SIZE], const int32_t second[TB_LIST_SIZE],
                   int epSquare, int invert);

// Stored value for the side to move: TB_NO_VALUE when unknown, 0 a draw,
// 32767 - n when it mates on its n-th move, -32767 + n when it is mated on the
// opponent's n-th move (-32767 when it is mated already).
int tbProbe(int table, int sideIndex, uint64_t index);
