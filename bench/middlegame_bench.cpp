// Prints how fast the middlegame preparation runs over the middlegame
// positions of the test data (weights at 100).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "game.h"
#include "keys.h"
#include "middlegame.h"
#include "weights.h"

namespace {

struct Sample {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  std::unique_ptr<Position> pos = std::make_unique<Position>();
};

int prepareOnce(Sample& s) {
  Board* b = s.board.get();
  std::memset(static_cast<void*>(&b->prepared), 0, sizeof b->prepared);
  b->prepared.occupied = s.pos->allBits;
  int32_t flags = s.pos->positionFlags;
  return prepareMiddlegameEval(b, &flags, s.pos->reversiblePlies, s.pos->side);
}

}  // namespace

int main() {
  drawZobristKeys();
  initAttackTables();
  initBoard(&mainBoard);
  std::vector<Sample> samples;
  std::ifstream in(std::string(VARNEL_DATA_DIR) + "/positions.epd");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string placement, side, castling;
    fields >> placement >> side >> castling;
    Sample s;
    initBoard(s.board.get());
    initPosition(s.pos.get(), s.board.get());
    std::string fen = placement + " " + side + " " + castling;
    if (parseFen(fen.c_str()) != 0 || setupPosition(s.pos.get(), &gameRecord) != 0) continue;
    setMiddlegameWeights(*s.board);
    if (!isMiddlegameMaterial(s.board->nonPawnMaterial)) continue;
    samples.push_back(std::move(s));
  }
  const int rounds = 50;
  long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (Sample& s : samples) checksum += prepareOnce(s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double count = double(rounds) * double(samples.size());
  std::printf("middlegame preparations: %zu positions x %d rounds\n", samples.size(), rounds);
  std::printf("  %.0f preparations/s, %.2f us each (checksum %ld)\n", count / seconds, 1e6 * seconds / count, checksum);
  return 0;
}
