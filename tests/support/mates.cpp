#include "mates.h"

#include <fstream>

std::vector<MateCase> readMates() {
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
    if (c.best.size() == 5 && c.best[4] == 'q') c.best.pop_back();
    c.distance = std::stoi(line.substr(dm + 3));
    cases.push_back(c);
  }
  return cases;
}
