// Zobrist keys and the engine's own pseudo-random generator. The opening book
// stores positions under these keys, so the generator, its seed, the drawing
// order and the composition of a key must never change.
#pragma once

#include <cstdint>

struct Position;

constexpr int ZOBRIST_CODES = 13;

// Keys by piece code and 0x88 square; only on-board entries are drawn.
extern uint64_t zobristKeys[ZOBRIST_CODES][128];
// XORed into the key of a position with Black to move.
extern uint64_t sideKey;

// Per-thread linear congruential generator; a thread that never seeded it
// starts from state 1.
void seedRandom(uint32_t seed);
// Next 15-bit output, 0..32767.
int nextRandom();
// Five outputs shifted in 15 bits at a time.
uint64_t random64();

// Clears the key tables, seeds the generator with 0 and draws every key;
// binds the kind templates to their tables.
void drawZobristKeys();

// The key of a position computed from its pieces and side to move.
uint64_t computePositionKey(const Position* pos);
