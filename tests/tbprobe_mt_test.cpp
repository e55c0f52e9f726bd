#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tablebase_dir.h"
#include "tbprobe.h"

// Search threads probe at once while another thread reads the hit count:
// every answered probe is counted.
TEST(TbProbeThreads, HitsCountEveryAnswer) {
  std::string dir = packagedTables();
  if (dir.empty())
    GTEST_SKIP() << "the three-men Gaviota tables of the Debian package gaviotatb are not installed "
                    "(apt-get install gaviotatb)";
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  tbHits = 0;
  constexpr int THREADS = 4, PROBES = 200;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int last = 0;
    while (!done) {
      int now = tbHits;
      EXPECT_GE(now, last);
      last = now;
    }
  });
  std::vector<std::thread> searchers;
  for (int t = 0; t < THREADS; ++t)
    searchers.emplace_back([t] {
      signed char board[64];
      for (int i = 0; i < PROBES; ++i) {
        std::fill(board, board + 64, 6);
        board[0] = 12;             // White king a1
        board[63] = 0;             // Black king h8
        board[8 + (i + t) % 7] = 10;  // a White rook on a2..g2, away from the Black king's lines
        int count = 0;
        EXPECT_EQ(onTablebaseProbe(board, i % 2 ? 1 : -1, 0, &count), 1);
      }
    });
  for (auto& s : searchers) s.join();
  done = true;
  reader.join();
  EXPECT_EQ(tbHits, THREADS * PROBES);
}
