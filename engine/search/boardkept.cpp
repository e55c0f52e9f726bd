/*
 * Hashes a Board and its Position into one 64-bit fingerprint, in debug builds only, so that
 * BoardKept can compare the state before and after a search.
 */
#include "boardkept.h"

#ifndef NDEBUG
namespace {

// FNV-1a over each value's eight bytes, lowest byte first.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; i++) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

}  // namespace

uint64_t boardFingerprint(const Board* b, const Position* pos) {
  Fnv f;
  // Squares hash as piece addresses, so a different piece object on the same square also changes
  // the fingerprint.
  for (int sq = 0; sq < 128; sq++) f.add(reinterpret_cast<uintptr_t>(b->at(sq)));
  for (const Piece& p : b->pieces) {
    f.add(uint64_t(p.square));
    f.add(uint64_t(uint32_t(p.value)));
    f.add(reinterpret_cast<uintptr_t>(p.kind));
    f.add(reinterpret_cast<uintptr_t>(p.next));
  }
  for (const PieceKind& k : b->kinds) {
    f.add(uint64_t(k.count));
    f.add(uint64_t(uint32_t(k.currentValue)));
  }
  for (const SideInfo* s : {&b->white, &b->black})
    for (int n : s->pawnsOnFile) f.add(uint64_t(n));
  f.add(uint64_t(b->nonPawnMaterial));
  f.add(uint64_t(b->pieceCount));
  f.add(uint64_t(uint32_t(b->plyTerm)));
  f.add(b->prepared.occupied);
  f.add(uint64_t(uint32_t(pos->evaluation)));
  f.add(pos->allBits);
  return f.h;
}
#endif
