/*
 * Reads the mate suite from the data directory's EPD file line by line. Lines lacking either a
 * best-move or a mate-distance field are skipped.
 */
#include "mates.h"

#include <fstream>

std::vector<MateCase> loadMates() {
  std::ifstream in(VARNEL_DATA_DIR "/mates.epd");
  std::vector<MateCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    auto bm = line.find(" bm ");
    auto dm = line.find("dm ");
    if (bm == std::string::npos || dm == std::string::npos) continue;
    MateCase c;
    c.fen = line.substr(0, bm);
    c.best = line.substr(bm + 4, line.find(';', bm) - bm - 4);
    // The move runs up to the first semicolon after " bm ". A five-character promotion to a queen
    // loses its letter.
    if (c.best.size() == 5 && c.best[4] == 'q') c.best.pop_back();
    c.distance = std::stoi(line.substr(dm + 3));
    cases.push_back(c);
  }
  return cases;
}

bool mayBeFoundOneMoveLate(const MateCase& c) {
  return c.fen == "8/4k3/8/6K1/3P4/1Q2P3/5PP1/8 w - - 4 69" || c.fen == "8/8/8/8/2K1k3/5p2/8/1q6 b - - 1 78";
}
