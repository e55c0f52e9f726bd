// The real-game positions of the test data, each set up on a Board of its own,
// for the programs that print figures.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "game.h"
#include "keys.h"

struct Sample {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  Position pos{};
};

// Keys, attack tables and the main Board's kinds, as the engine's set-up builds them.
inline void buildEngineTables() {
  drawZobristKeys();
  initAttackTables();
  initBoard(&mainBoard);
}

inline std::vector<std::unique_ptr<Sample>> loadPositions(size_t limit = SIZE_MAX) {
  std::vector<std::unique_ptr<Sample>> samples;
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  while (samples.size() < limit && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string placement, side, castling, ep;
    if (!(fields >> placement >> side >> castling >> ep)) continue;
    std::string fen = placement + " " + side + " " + castling + " " + ep + " 0 1";
    auto s = std::make_unique<Sample>();
    initBoard(s->board.get());
    initPosition(&s->pos, s->board.get());
    if (parseFen(fen.c_str()) == 0 && setupPosition(&s->pos, &gameRecord) == 0) samples.push_back(std::move(s));
  }
  return samples;
}
