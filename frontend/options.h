// The UCI option table and the engine settings derived from it.
#pragma once

#include <cstdint>

#include "engine_api.h"

// One option; every value is text, converted where it is used.
struct UciOption {
  const char* name;
  bool listed;
  const char* defaultText;
  const char* type;
  const char* limits;  // empty when none
  char* value;         // heap copy owned by the entry
};

// In listing order; ends with an entry whose name is null.
extern UciOption uciOptions[];

constexpr uint32_t HASH_CAP_BYTES = 0xFFF00000u;   // 4095 MB
constexpr uint32_t MIRROR_HASH_BYTES = 1048576u;   // the own engine copy's table and the trial margin
constexpr int HASH_MIN_MB = 4;
constexpr int OPTION_VALUE_SIZE = 500;  // a setoption value holds at most 499 characters

extern EngineOptions engineOptions;
extern int32_t hashSizeKB;
extern int32_t tablebaseMen;

void listOptions();
void setOptionDefaults();
UciOption* findOption(const char* name);
int setOptionValue(const char* name, const char* text);
bool equalsNoCase(const char* a, const char* b);

// Value of a known option: as text, as a number (sign and leading digits, then
// held to the range the option lists), as a flag.
const char* optionText(const char* name);
int optionNumber(const char* name);
bool optionFlag(const char* name);

bool onSetOption(const char* line, char** tokens, int count);
void initEngineFromOptions();
void resizeHash(int64_t bytes, int men);
void sendOptionsToEngine();
void setStrengthFromElo(int elo);
