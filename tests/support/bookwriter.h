// Writes small opening-book files for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_api.h"

struct BookRecord {
  uint64_t key;
  Move move;
  int weight;
};

// A path in the temporary directory, unique to this process and name.
std::string bookTempPath(const std::string& name);
// Writes the records sorted by the key's first six stored bytes (stable).
void writeBookFile(const std::string& path, std::vector<BookRecord> records);
// Writes the bytes as they are.
void writeRawFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Coordinate move text ("e2e4", "e7e8n", "e2e1r") as a Move of the book format.
Move moveFromText(const std::string& text);
// The engine's key of a FEN's position, computed on a scratch board by the
// engine code (the key tables must be drawn, as initEngine does); the game
// record is left as it was. Throws on a FEN the engine rejects.
uint64_t keyOfFen(const std::string& fen);
// A record for the FEN's position.
BookRecord fenRecord(const std::string& fen, const std::string& move, int weight);
