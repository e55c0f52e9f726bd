// The mate suite of the test data (mates in 1 to 5 with their first moves),
// shared by the searches' tests in-process and through the library.
#pragma once

#include <string>
#include <vector>

struct MateCase {
  std::string fen;
  std::string best;  // coordinate text; a queen promotion is the plain move
  int distance;      // mate in this many moves
};

std::vector<MateCase> loadMates();

// Builds with assertions check the Board after every search: the longest
// mates take minutes there.
constexpr int LONGEST_MATE =
#ifdef NDEBUG
    5;
#else
    3;
#endif

// The depth at which a mate in distance is searched: two plies a move and some to spare.
constexpr int mateDepth(int distance) { return 2 * distance + 7; }

// Queen endings whose shortest mate runs through quiet moves that the search
// reduces; a reduced node's stored upper bound can then hide that line, and
// the search finds the mate one move later.
bool mayBeFoundOneMoveLate(const MateCase& c);
