// The mate positions of tests/data/mates.epd with their first move and
// distance, for the searches' mate tests.
#pragma once

#include <string>
#include <vector>

struct MateCase {
  std::string fen;
  std::string best;  // in coordinate text; a queen promotion is the plain move
  int distance;      // mate in this many moves
};

std::vector<MateCase> readMates();
