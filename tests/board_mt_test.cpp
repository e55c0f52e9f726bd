// A split master copies its Board for a helper while its other helpers add
// their node counts to the main Board.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "board.h"

namespace {

TEST(BoardThreads, CopyingTheMainBoardWhileHelpersAddTheirNodes) {
  auto master = std::make_unique<Board>();
  auto helper = std::make_unique<Board>();
  initBoard(master.get());
  setSentinels(master.get());
  linkPieceLists(master.get());
  std::atomic<bool> copying{true};
  std::thread adder([&] {
    while (copying.load(std::memory_order_relaxed)) addNodes(master.get(), 3);
  });
  while (readNodes(master.get()) == 0) std::this_thread::yield();
  for (int i = 0; i < 200; ++i) {
    copyBoard(helper.get(), master.get());
    ASSERT_EQ(readNodes(helper.get()), 0u);
  }
  copying = false;
  adder.join();
  EXPECT_EQ(readNodes(master.get()) % 3, 0u);
}

}  // namespace
