/*
 * Draws Zobrist keys from a fixed-seed linear congruential generator and hashes a position by
 * XORing one key per piece, plus sideKey when Black is to move. drawZobristKeys reseeds with 0
 * before drawing, so every call yields the same keys.
 */
#include "keys.h"

#include <cstring>

#include "board.h"

uint64_t zobristKeys[ZOBRIST_CODES][128];
uint64_t sideKey;

namespace {

thread_local uint32_t randomState = 1;

}  // namespace

void seedRandom(uint32_t seed) { randomState = seed; }

int nextRandom() {
  randomState = randomState * 214013u + 2531011u;
  // Keeps bits 16..30 of the state.
  return static_cast<int>((randomState >> 16) & 0x7FFF);
}

uint64_t random64() {
  uint64_t r = 0;
  // Five 15-bit draws make 75 bits. The first draw's top 11 bits shift out past bit 63.
  for (int i = 0; i < 5; i++) r = (r << 15) | static_cast<uint64_t>(nextRandom() & 0x7FFF);
  return r;
}

void drawZobristKeys() {
  std::memset(zobristKeys, 0, sizeof zobristKeys);
  sideKey = 0;
  seedRandom(0);
  for (int code = 0; code < ZOBRIST_CODES; code++) {
    for (int sq = 0; sq < 120; sq++)
      if (onBoard(sq)) zobristKeys[code][sq] = random64();
    // Each kind template points at its own row of keys, which updateMoveKey reads through
    // kindCopy.zobrist.
    KIND_TEMPLATES[code].zobrist = zobristKeys[code];
  }
  sideKey = random64();
}

uint64_t computePositionKey(const Position* pos) {
  const Board* b = pos->pg;
  uint64_t key = pos->side == BLACK ? sideKey : 0;
  for (const SideInfo* s : {&b->white, &b->black})
    for (const Piece* p = s->listHead.next; !isNone(p, b); p = p->next)
      key ^= zobristKeys[p->kindCopy.code][p->square];
  return key;
}
