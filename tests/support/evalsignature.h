// The evaluation signature: one checksum over what a root preparation leaves
// for the search (the prepared record, the kinds' and pieces' values, the
// square bonuses and flags, the ply term) and the static evaluation, over the
// 2,000 real-game positions. Any change of an evaluation number moves it, so
// such a change shows and is explained in the commit that makes it. Shared by
// the bench that prints the figure and the test that holds it.
#pragma once

#include <cstdint>

#include "board.h"

struct EvalSignature {
  uint64_t checksum;
  int positions;
  int endgames;           // prepared by the endgame half
  int64_t evaluationSum;  // of the static evaluations, side to move's view
};

// Runs a root preparation of every game position, each on a fresh Board, at
// the default options, the side to move being the root side and the FEN's
// halfmove clock the reversible plies.
EvalSignature evaluationSignature();

// Folds one prepared Board and its Position into the checksum h, field by
// field: no pointer value and no padding byte enters.
uint64_t foldPrepared(uint64_t h, const Board& b, const Position& pos);

// The checksum of the empty fold.
constexpr uint64_t SIGNATURE_SEED = 0xCBF29CE484222325ULL;
