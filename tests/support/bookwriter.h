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
