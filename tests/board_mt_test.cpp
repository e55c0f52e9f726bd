// A split master copies its Board for a helper while its other helpers add
// their node counts to the main Board.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "board.h"
#include "wait_limit.h"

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
  const bool adding = waitUntil([&] { return readNodes(master.get()) != 0; });
  int countsTaken = 0;
  for (int i = 0; adding && i < 200; ++i) {
    copyBoard(helper.get(), master.get());
    if (readNodes(helper.get()) != 0) countsTaken++;
  }
  // The adder stops before any check can end the test.
  copying = false;
  adder.join();
  ASSERT_TRUE(adding) << "the helpers' nodes never reached the main Board";
  EXPECT_EQ(countsTaken, 0) << "copies that took the master's node count";
  EXPECT_EQ(readNodes(master.get()) % 3, 0u);
}

}  // namespace
