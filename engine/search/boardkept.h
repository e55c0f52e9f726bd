// A debug-build check that a search leaves its Board as it found it: every
// square, piece, count and value, and the prepared tables' first bytes.
#pragma once

#include <cassert>
#include <cstdint>

#include "board.h"

#ifndef NDEBUG
uint64_t boardFingerprint(const Board* b, const Position* pos);

class BoardKept {
 public:
  explicit BoardKept(const Position* pos) : pos_(pos), before_(boardFingerprint(pos->pg, pos)) {}
  ~BoardKept() { assert(boardFingerprint(pos_->pg, pos_) == before_ && "search left the Board changed"); }

 private:
  const Position* pos_;
  uint64_t before_;
};
#else
class BoardKept {
 public:
  explicit BoardKept(const Position*) {}
};
#endif
