#include "prepareslots.h"

#include <cassert>
#include <cstring>

namespace {

PrepareSlot prepareSlots[MAX_SP];

int16_t narrow(int32_t value) {
  assert(value >= INT16_MIN && value <= INT16_MAX);
  return static_cast<int16_t>(value);
}

// Scans from the first slot; a lost race starts the scan again.
PrepareSlot* claimSlot(Board* b) {
  for (;;) {
    int iSP = 0;
    while (iSP < MAX_SP && prepareSlots[iSP].owner.load(std::memory_order_relaxed) != nullptr) iSP++;
    if (iSP >= MAX_SP) return nullptr;
    Board* expected = nullptr;
    // Acquire: the previous holder's last reads of the slot happen before our writes.
    if (prepareSlots[iSP].owner.compare_exchange_strong(expected, b, std::memory_order_acquire,
                                                        std::memory_order_relaxed))
      return &prepareSlots[iSP];
  }
}

}  // namespace

// sqBonus and sqFlags are not saved: after a restore they hold what the last
// preparation wrote, which the search tolerates.
PrepareSlot* savePrepared(Board* b) {
  PrepareSlot* slot = claimSlot(b);
  if (!slot) return nullptr;
  std::memcpy(&slot->prepared, &b->prepared, sizeof(PreparedEval));
  for (int code = 0; code < 13; code++) slot->kindValues[code] = narrow(b->kinds[code].currentValue);
  for (int i = 0; i < PIECE_SLOTS; i++) slot->pieceValues[i] = narrow(b->pieces[i].value);
  slot->thinMaterial = b->thinMaterial;
  slot->plyTerm = b->plyTerm;
  slot->kingRegionMap = b->kingRegionMap;
  return slot;
}

void restorePrepared(Board* b, PrepareSlot* slot) {
  assert(slot && slot->owner.load(std::memory_order_relaxed) == b);
  std::memcpy(&b->prepared, &slot->prepared, sizeof(PreparedEval));
  for (int code = 0; code < 13; code++) b->kinds[code].currentValue = slot->kindValues[code];
  for (int i = 0; i < PIECE_SLOTS; i++) b->pieces[i].value = slot->pieceValues[i];
  b->thinMaterial = slot->thinMaterial;
  b->plyTerm = slot->plyTerm;
  b->kingRegionMap = slot->kingRegionMap;
  // Release: everything read from the slot above happens before the next claim.
  slot->owner.store(nullptr, std::memory_order_release);
}

void releaseAllPrepareSlots() {
  for (PrepareSlot& slot : prepareSlots) slot.owner.store(nullptr, std::memory_order_release);
}

int heldPrepareSlots() {
  int held = 0;
  for (const PrepareSlot& slot : prepareSlots)
    if (slot.owner.load(std::memory_order_relaxed)) held++;
  return held;
}

int prepareSlotIndex(const PrepareSlot* slot) { return int(slot - prepareSlots); }
