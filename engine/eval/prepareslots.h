// The pool of saved prepared evaluations: a Board's prepared tables are saved
// here before a re-preparation inside the tree and restored after the child's
// search. The pool is shared by every search thread and guarded by no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "board.h"

constexpr int MAX_SP = 800;

struct PrepareSlot {
  std::atomic<Board*> owner;  // null when free
  PreparedEval prepared;
  int16_t kindValues[13];   // currentValue of kinds 0..12
  int16_t pieceValues[PIECE_SLOTS];
  int32_t thinMaterial;
  int32_t plyTerm;
  const uint8_t* kingRegionMap;
};

// Claims a free slot for b and copies b's prepared state into it. Returns null
// when every slot is held: the caller then goes without a re-preparation.
PrepareSlot* savePrepared(Board* b);
// Copies the saved state back into b and frees the slot.
void restorePrepared(Board* b, PrepareSlot* slot);
// Frees every slot; only while no search thread holds one (root preparation).
void releaseAllPrepareSlots();
// Slots held at the moment, and a slot's place in the pool (for tests).
int heldPrepareSlots();
int prepareSlotIndex(const PrepareSlot* slot);
