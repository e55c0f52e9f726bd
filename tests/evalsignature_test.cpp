// The evaluation signature holds its figure: a change of any evaluation
// number shows here and is explained in the commit that makes it, with the
// new figure from bench/evalsignature_bench.
#include "evalsignature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

#include "engine.h"
#include "game.h"
#include "gamepositions.h"
#include "perft.h"
#include "prepare.h"

namespace {

constexpr uint64_t SIGNATURE = 0x3B83195506574D99ULL;

// A root preparation of fen on b, as the signature makes it.
uint64_t preparedChecksum(Board* b, const std::string& fen) {
  auto pos = std::make_unique<Position>();
  initBoard(b);
  initPosition(pos.get(), b);
  EXPECT_EQ(parseFen(fen.c_str()), 0) << fen;
  EXPECT_EQ(setupPosition(pos.get(), &gameRecord), 0) << fen;
  currentOptions = DEFAULT_OPTIONS;
  randomOffset = 0;
  rootSide = pos->side;
  prepareEvaluation(pos.get(), 1);
  return foldPrepared(SIGNATURE_SEED, *b, *pos);
}

}  // namespace

TEST(EvalSignature, HoldsTheFigure) {
  EvalSignature s = evaluationSignature();
  EXPECT_EQ(s.positions, 2000);
  EXPECT_EQ(s.endgames, 302);
  EXPECT_EQ(s.checksum, SIGNATURE) << std::hex << "0x" << s.checksum
                                   << ": an evaluation number changed; say why in the commit and hold the new figure";
}

// The checksum reads values only: a Board at another address, built on
// poisoned memory and used for other positions before, gives the same figure.
TEST(EvalSignature, IndependentOfAddressesAndLeftovers) {
  initMoveTestTables();
  std::vector<GamePosition> games = readGamePositions();
  ASSERT_GE(games.size(), 40u);
  auto fresh = std::make_unique<Board>();
  auto raw = std::make_unique<unsigned char[]>(sizeof(Board) + alignof(Board));
  std::memset(raw.get(), 0x5A, sizeof(Board) + alignof(Board));
  void* at = raw.get() + alignof(Board);
  Board* used = new (at) Board;
  for (size_t i = 0; i + 1 < 40; i++) {
    preparedChecksum(used, games[i].fen);
    EXPECT_EQ(preparedChecksum(used, games[i + 1].fen), preparedChecksum(fresh.get(), games[i + 1].fen))
        << games[i].fen << " then " << games[i + 1].fen;
  }
}
