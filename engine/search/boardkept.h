#pragma once
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "board.h"
#ifndef NDEBUG
uint64_t boardFingerprint(const Board* b, const Position* pos);
uint64_t partPrint(const Board* b, const Position* pos, int part);
class BoardKept {
 public:
  explicit BoardKept(const Position* pos) : pos_(pos) { for (int i = 0; i < 8; i++) parts_[i] = partPrint(pos->pg, pos, i); }
  ~BoardKept() {
    for (int i = 0; i < 8; i++) if (partPrint(pos_->pg, pos_, i) != parts_[i]) { fprintf(stderr, "part %d changed thread %d\n", i, pos_->pg->threadId); abort(); }
  }
 private:
  const Position* pos_;
  uint64_t parts_[8];
};
#else
class BoardKept { public: explicit BoardKept(const Position*) {} };
#endif
