// Colour symmetry of per-move facts: a position and its colour mirror, with
// mirrored seeded tables, must give equal facts move for move.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "perft.h"

// factsOf(mirrored) lists the facts of the game position's moves, keyed by
// the move as played in the original (mirrored back when mirrored is true).
// Returns the number of moves compared.
template <class Facts, class FactsOf>
int compareMirroredFacts(const std::vector<std::string>& fens, uint32_t seed, FactsOf factsOf) {
  int moves = 0;
  for (const std::string& fen : fens) {
    SCOPED_TRACE(fen);
    if (setUpGame(fen.c_str()) != 0) {
      ADD_FAILURE() << "set-up failed";
      return moves;
    }
    seedEvaluation(&mainBoard, seed);
    std::map<Move, Facts> original = factsOf(false);
    std::string mirror = mirrorFen(fen);
    SCOPED_TRACE(mirror);
    if (setUpGame(mirror.c_str()) != 0) {
      ADD_FAILURE() << "set-up of the mirror failed";
      return moves;
    }
    seedMirroredEvaluation(&mainBoard, seed++);
    std::map<Move, Facts> mirrored = factsOf(true);
    EXPECT_EQ(original.size(), mirrored.size());
    for (const auto& [move, facts] : original) {
      auto other = mirrored.find(move);
      if (other == mirrored.end()) {
        ADD_FAILURE() << "missing in the mirror: " << std::hex << move;
        return moves;
      }
      EXPECT_EQ(other->second, facts) << std::hex << move;
      moves++;
    }
    if (::testing::Test::HasFailure()) return moves;
  }
  return moves;
}
