/*
 * Reads the positions file line by line and rebuilds each line as a six-field FEN joined by single
 * spaces.
 */
#include "gamepositions.h"

#include <fstream>
#include <sstream>

std::vector<GamePosition> readGamePositions() {
  std::vector<GamePosition> out;
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string placement, side, castling, ep;
    int halfmove = 0, fullmove = 1;
    // A line without six readable fields is skipped, and anything after the sixth field is
    // ignored; a missing file yields an empty list.
    if (!(fields >> placement >> side >> castling >> ep >> halfmove >> fullmove)) continue;
    std::ostringstream fen;
    fen << placement << ' ' << side << ' ' << castling << ' ' << ep << ' ' << halfmove << ' ' << fullmove;
    out.push_back({fen.str(), halfmove});
  }
  return out;
}
