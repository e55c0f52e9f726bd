/*
 * Builds opening-book files for tests. Each record pairs a position key with a move and a weight.
 * makeBookEntry packs each record into the engine's BookEntry layout, and the entries are ordered
 * by key and written out byte for byte. moveFromText and keyOfFen turn coordinate text and FEN
 * strings into the move codes and keys that records carry.
 */
#include "bookwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "board.h"
#include "book.h"
#include "game.h"

std::string bookTempPath(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path();
  return (dir / ("varnel_book_" + std::to_string(getpid()) + "_" + name)).string();
}

void writeBookFile(const std::string& path, std::vector<BookRecord> records) {
  std::vector<BookEntry> entries;
  for (const BookRecord& r : records) entries.push_back(makeBookEntry(r.key, r.move, r.weight));
  // The stable sort keeps records whose compared key bytes are equal in the order they were given,
  // so several moves for one position keep their input order.
  std::stable_sort(entries.begin(), entries.end(), [](const BookEntry& a, const BookEntry& b) {
    return std::memcmp(a.key, b.key, BOOK_KEY_BYTES_COMPARED) < 0;
  });
  std::vector<uint8_t> bytes(entries.size() * sizeof(BookEntry));
  // The copy is guarded because data() of an empty vector may be null; an empty record list still
  // creates an empty file.
  if (!entries.empty()) std::memcpy(bytes.data(), entries.data(), bytes.size());
  writeRawFile(path, bytes);
}

void writeRawFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Move moveFromText(const std::string& text) {
  if (text.size() < 4) throw std::invalid_argument("move text " + text);
  // Squares are file + 16 * rank: "e2" gives 4 + 16 = 20, and "e4" gives 52, so "e2e4" is coded as
  // 20 | 52 << 8 = 13332.
  int from = (text[0] - 'a') + 16 * (text[1] - '1');
  int to = (text[2] - 'a') + 16 * (text[3] - '1');
  int code = from | (to << 8);
  if (text.size() > 4) {
    int offset = 0;
    switch (text[4]) {
      case 'r': offset = PROMOTE_ROOK; break;
      case 'b': offset = PROMOTE_BISHOP; break;
      case 'n': offset = PROMOTE_KNIGHT; break;
      default: break;  // a queen promotion is the plain move
    }
    // Targets at 0x70 or above are on the eighth rank and take the offset added; lower targets are
    // black promotions and take it subtracted. An unrecognised fifth letter adds nothing.
    code += to >= 0x70 ? offset : -offset;
  }
  return Move(code);
}

uint64_t keyOfFen(const std::string& fen) {
  // parseFen is given no destination, and setupPosition reads the global gameRecord, so that
  // global is saved first and put back before the result is checked or any throw.
  static Board scratch;
  GameRecord saved = gameRecord;
  initBoard(&scratch);
  Position pos{};
  initPosition(&pos, &scratch);
  bool ok = parseFen(fen.c_str()) == 0 && setupPosition(&pos, &gameRecord) == 0;
  gameRecord = saved;
  if (!ok) throw std::invalid_argument("FEN " + fen);
  return pos.key;
}

BookRecord fenRecord(const std::string& fen, const std::string& move, int weight) {
  return {keyOfFen(fen), moveFromText(move), weight};
}
