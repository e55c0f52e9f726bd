/*
 * Checks the pool of slots that hold a Board's saved preparation while a child position is
 * prepared in its place. A save or re-preparation hands out a slot owned by that Board, and a
 * restore puts the saved state back and frees the slot. Tests cover a single restore, a pool of
 * MAX_SP held slots, and eight threads nesting DEPTH re-preparations each. Each test starts from
 * freshly prepared roots and must leave every slot it took released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine.h"
#include "prepare.h"
#include "prepare_fixture.h"
#include "prepareslots.h"

namespace {

// Endgames that scale their tables (drawishness, the ply term) and one that does not.
const char* const PLACEMENTS[] = {
    "4k3/8/8/8/8/8/8/2B1K3",      "2b3k1/p6p/8/8/8/8/P6P/2B3K1", "r5k1/p5p1/8/8/8/8/PP5P/R5K1",
    "7k/8/8/P7/8/8/8/4K3",        "4k3/1ppp4/8/8/8/8/4PPP1/R3K3", "7k/8/8/8/8/P7/P7/2B1K3",
    "4k3/pppp4/8/8/8/8/PPPP4/2B1KB2", "3bk3/7p/7p/8/8/8/8/K7",
};
// Thread i works on roots[i], so this must not exceed the number of PLACEMENTS.
constexpr int THREADS = 8;
constexpr int DEPTH = 4;  // nested re-preparations held at once by one thread

// What a save keeps and a restore gives back.
bool sameSavedState(const Board& a, const Board& b) {
  // The prepared block is compared byte for byte, so padding inside PreparedEval must also come
  // back as it was.
  if (std::memcmp(&a.prepared, &b.prepared, sizeof(PreparedEval)) != 0) return false;
  for (int code = 0; code < 13; code++)
    if (a.kinds[code].currentValue != b.kinds[code].currentValue) return false;
  for (int i = 0; i < PIECE_SLOTS; i++)
    if (a.pieces[i].value != b.pieces[i].value) return false;
  return a.plyTerm == b.plyTerm && a.thinMaterial == b.thinMaterial && a.kingRegionMap == b.kingRegionMap;
}

std::vector<std::unique_ptr<TestPosition>> rootPositions() {
  // Shared globals are reset so every test prepares its roots under the same options and side.
  currentOptions = DEFAULT_OPTIONS;
  randomOffset = 0;
  rootSide = WHITE;
  std::vector<std::unique_ptr<TestPosition>> roots;
  for (const char* placement : PLACEMENTS) {
    roots.push_back(makePosition(placement, WHITE, 3));
    prepareEvaluation(&roots.back()->pos, 1);
  }
  return roots;
}

TEST(PrepareSlots, RestoreGivesBackWhatWasSavedButNotTheSquareTables) {
  auto roots = rootPositions();
  TestPosition& t = *roots[1];
  Board& b = *t.board;
  auto before = std::make_unique<Board>();
  std::memcpy(static_cast<void*>(before.get()), &b, sizeof(Board));

  Position child = t.pos;
  child.side = BLACK;
  child.opponent = WHITE;
  // The side and ply count differ from the root, so the child's preparation differs from the saved
  // one, as the next assertion requires.
  child.reversiblePlies = 40;
  PrepareSlot* slot = reprepareChild(&child);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->owner.load(), &b);
  ASSERT_FALSE(sameSavedState(b, *before)) << "the child's preparation differs";
  // Written after the re-preparation to show that a restore leaves these tables alone.
  b.white.sqBonus[0x33] = 777;
  b.black.sqFlags[0x44] = 8;

  restorePrepared(&b, slot);
  EXPECT_TRUE(sameSavedState(b, *before));
  EXPECT_EQ(slot->owner.load(), nullptr);
  // sqBonus and sqFlags are not part of a slot: they keep what was last written.
  EXPECT_EQ(b.white.sqBonus[0x33], 777);
  EXPECT_EQ(b.black.sqFlags[0x44], 8);
}

TEST(PrepareSlots, AFullPoolNeverHandsOutAHeldSlot) {
  auto roots = rootPositions();
  Board* b = roots[0]->board.get();
  std::set<PrepareSlot*> held;
  for (int i = 0; i < MAX_SP; i++) {
    PrepareSlot* slot = savePrepared(b);
    ASSERT_NE(slot, nullptr) << i;
    EXPECT_TRUE(held.insert(slot).second) << "slot " << prepareSlotIndex(slot) << " handed out twice";
  }
  EXPECT_EQ(heldPrepareSlots(), MAX_SP);
  // Once all MAX_SP slots are held, a save fails with nullptr and the held count stays put.
  EXPECT_EQ(savePrepared(b), nullptr);
  EXPECT_EQ(heldPrepareSlots(), MAX_SP);

  // Any held slot will do; this is the 418th in pointer order.
  PrepareSlot* freed = *std::next(held.begin(), 417);
  restorePrepared(b, freed);
  // The freed slot is the only free one, so the next save must return it.
  EXPECT_EQ(savePrepared(b), freed);
  releaseAllPrepareSlots();
  EXPECT_EQ(heldPrepareSlots(), 0);
}

// Counters shared by all threads; holders counts the current holders of each slot index.
struct Tally {
  std::atomic<int> holders[MAX_SP] = {};
  std::atomic<int> claims{0};
  std::atomic<int> exhausted{0};
  std::atomic<int> foreignOwner{0};
  std::atomic<int> doubleHolder{0};
  std::atomic<int> badRestore{0};
  std::atomic<int> touchedWithoutSlot{0};
};

// Nested re-preparations on one thread's own Board, unwound in reverse, as
// the search does along its path.
void searchLikeThread(TestPosition& t, int iterations, Tally& tally) {
  Board* b = t.board.get();
  std::vector<std::unique_ptr<Board>> snapshots;
  for (int d = 0; d < DEPTH; d++) snapshots.push_back(std::make_unique<Board>());
  for (int it = 0; it < iterations; it++) {
    PrepareSlot* held[DEPTH] = {};
    int depth = 0;
    for (; depth < DEPTH; depth++) {
      std::memcpy(static_cast<void*>(snapshots[depth].get()), b, sizeof(Board));
      Position child = t.pos;
      child.side = (it + depth) % 2 ? BLACK : WHITE;
      child.opponent = -child.side;
      // Side alternates per depth and iteration, and the ply count runs over 0 to 109.
      child.reversiblePlies = (it * 7 + depth * 13) % 110;
      PrepareSlot* slot = reprepareChild(&child);
      if (!slot) {
        tally.exhausted++;
        // A failed re-preparation must leave the Board exactly as snapshotted.
        if (!sameSavedState(*b, *snapshots[depth])) tally.touchedWithoutSlot++;
        break;
      }
      tally.claims++;
      // A count already above zero means another holder has this slot at the same time.
      if (tally.holders[prepareSlotIndex(slot)].fetch_add(1) != 0) tally.doubleHolder++;
      held[depth] = slot;
    }
    // Unwinding in reverse means each restore must return to the snapshot taken before that
    // depth's re-preparation.
    while (depth-- > 0) {
      PrepareSlot* slot = held[depth];
      if (slot->owner.load(std::memory_order_relaxed) != b) tally.foreignOwner++;
      // Decremented before the restore frees the slot, so another thread claiming it right after
      // cannot be miscounted as a double holder.
      tally.holders[prepareSlotIndex(slot)].fetch_sub(1);
      restorePrepared(b, slot);
      if (!sameSavedState(*b, *snapshots[depth])) tally.badRestore++;
    }
  }
}

void runThreads(std::vector<std::unique_ptr<TestPosition>>& roots, int iterations, Tally& tally) {
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; i++)
    threads.emplace_back(searchLikeThread, std::ref(*roots[i]), iterations, std::ref(tally));
  for (std::thread& th : threads) th.join();
}

TEST(PrepareSlots, EightThreadsSaveAndRestoreTheirOwnSlots) {
  auto roots = rootPositions();
  auto tally = std::make_unique<Tally>();
  runThreads(roots, 600, *tally);
  // 8 threads × 600 iterations × 4 depths = 19200 claims, meaning no thread ever ran out.
  EXPECT_EQ(tally->claims, THREADS * 600 * DEPTH);
  EXPECT_EQ(tally->exhausted, 0);
  EXPECT_EQ(tally->doubleHolder, 0);
  EXPECT_EQ(tally->foreignOwner, 0);
  EXPECT_EQ(tally->badRestore, 0);
  EXPECT_EQ(heldPrepareSlots(), 0);
}

// Fewer free slots than one thread's path needs: every thread runs out, and
// then searches on without a re-preparation.
TEST(PrepareSlots, ExhaustionLeavesTheBoardUnprepared) {
  auto roots = rootPositions();
  auto blocker = std::make_unique<Board>();
  std::vector<PrepareSlot*> blocked;
  // Only 3 slots stay free for all threads together, while each path needs 4. So every iteration
  // of every thread runs out at least once: at least 8 × 400 exhaustions.
  for (int i = 0; i < MAX_SP - 3; i++) blocked.push_back(savePrepared(blocker.get()));
  ASSERT_EQ(heldPrepareSlots(), MAX_SP - 3);

  auto tally = std::make_unique<Tally>();
  runThreads(roots, 400, *tally);
  EXPECT_GE(tally->exhausted, THREADS * 400);
  EXPECT_GT(tally->claims, 0);
  EXPECT_EQ(tally->touchedWithoutSlot, 0);
  EXPECT_EQ(tally->doubleHolder, 0);
  EXPECT_EQ(tally->foreignOwner, 0);
  EXPECT_EQ(tally->badRestore, 0);
  // After all threads unwind, only the blocker's slots are still held.
  EXPECT_EQ(heldPrepareSlots(), MAX_SP - 3);
  for (PrepareSlot* slot : blocked) {
    EXPECT_EQ(slot->owner.load(), blocker.get());
    restorePrepared(blocker.get(), slot);
  }
  EXPECT_EQ(heldPrepareSlots(), 0);
}

}  // namespace
