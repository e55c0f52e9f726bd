// Slider lookups per second over occupancies taken from real game positions.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bitboard.h"

namespace {

// The occupied squares of an EPD line's placement field.
uint64_t occupancyOf(const std::string& line) {
  // The scan stops at the first space, so only the placement field counts; rank starts at 7
  // because FEN lists the top rank first, and the square index is rank*8+file.
  uint64_t occupied = 0;
  int rank = 7, file = 0;
  for (char c : line) {
    if (c == ' ') break;
    if (c == '/') {
      rank--;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      // A digit skips that many empty squares, e.g. "3K" puts the king on file 3.
      file += c - '0';
    } else {
      // The guard drops a piece that a malformed line would place off the board, rather than
      // shifting by a negative or out-of-range amount.
      if (rank >= 0 && file < 8) occupied |= uint64_t{1} << (rank * 8 + file);
      file++;
    }
  }
  return occupied;
}

std::vector<uint64_t> loadOccupancies() {
  std::vector<uint64_t> boards;
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) boards.push_back(occupancyOf(line));
  // With no readable line the list would be empty and the timing meaningless, so the
  // start-position occupancy (ranks 1, 2, 7 and 8 full) is measured instead.
  if (boards.empty()) boards.push_back(0xFFFF00000000FFFFull);
  return boards;
}

template <typename Lookup>
void measure(const char* name, const std::vector<uint64_t>& boards, Lookup lookup) {
  constexpr int ROUNDS = 200;
  uint64_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < ROUNDS; round++)
    for (uint64_t occupied : boards)
      for (int s = 0; s < 64; s++) sink ^= lookup(s, occupied ^ sink);  // a chain the compiler cannot hoist
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Each round visits every square of every board, e.g. 1000 boards give 200*1000*64 = 12.8 M
  // lookups.
  double lookups = double(ROUNDS) * boards.size() * 64;
  // Printing sink keeps the lookups from being optimised away.
  std::printf("%-7s %6.1f M lookups/s (%.0f lookups, checksum %016llx)\n", name, lookups / seconds / 1e6, lookups,
              static_cast<unsigned long long>(sink));
}

}  // namespace

int main() {
  auto start = std::chrono::steady_clock::now();
  // The first call builds the tables; a later call in the same process would find them built and
  // take no time.
  initAttackTables();
  double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("attack tables built in %.1f ms\n", buildMs);

  std::vector<uint64_t> boards = loadOccupancies();
  std::printf("%zu occupancies, every square of each\n", boards.size());
  measure("rook", boards, rookAttacks);
  measure("bishop", boards, bishopAttacks);
  measure("queen", boards, queenAttacks);
  return 0;
}
