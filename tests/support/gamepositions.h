// The real-game positions of tests/data/positions.epd as FEN texts, in file
// order, for the tests and the figures that walk all of them.
#pragma once

#include <string>
#include <vector>

struct GamePosition {
  std::string fen;    // the six FEN fields
  int halfmoveClock;  // the fifth field, which set-up does not read
};

std::vector<GamePosition> readGamePositions();
