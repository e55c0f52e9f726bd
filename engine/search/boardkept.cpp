#include "boardkept.h"
#ifndef NDEBUG
namespace {
struct Fnv { uint64_t h = 1469598103934665603ull; void add(uint64_t v) { for (int i = 0; i < 8; i++) { h ^= (v >> (8 * i)) & 0xFF; h *= 1099511628211ull; } } };
}
uint64_t partPrint(const Board* b, const Position* pos, int part) {
  Fnv f;
  switch (part) {
    case 0: for (int sq = 0; sq < 128; sq++) f.add(reinterpret_cast<uintptr_t>(b->at(sq))); break;
    case 1: for (const Piece& p : b->pieces) { f.add(uint64_t(p.square)); f.add(reinterpret_cast<uintptr_t>(p.kind)); f.add(reinterpret_cast<uintptr_t>(p.next)); } break;
    case 2: for (const Piece& p : b->pieces) f.add(uint64_t(uint32_t(p.value))); break;
    case 3: for (const PieceKind& k : b->kinds) { f.add(uint64_t(k.count)); } break;
    case 4: for (const PieceKind& k : b->kinds) { f.add(uint64_t(uint32_t(k.currentValue))); } break;
    case 5: for (const SideInfo* s : {&b->white, &b->black}) for (int n : s->pawnsOnFile) f.add(uint64_t(n)); f.add(uint64_t(b->nonPawnMaterial)); f.add(uint64_t(b->pieceCount)); break;
    case 6: f.add(uint64_t(uint32_t(b->plyTerm))); f.add(b->prepared.occupied); break;
    case 7: f.add(uint64_t(uint32_t(pos->evaluation))); f.add(pos->allBits); break;
  }
  return f.h;
}
uint64_t boardFingerprint(const Board* b, const Position* pos) { uint64_t h = 0; for (int i = 0; i < 8; i++) h ^= partPrint(b, pos, i) * (i + 1); return h; }
#endif
