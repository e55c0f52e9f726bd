#include "options.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book.h"
#include "engine.h"
#include "enginecmd.h"
#include "hash.h"
#include "lastgame.h"
#include "tbkit.h"
#include "tbprobe.h"
#include "ucitodll.h"

UciOption uciOptions[] = {
    {"Hash", true, "16", "spin", "min 4 max 4095", nullptr},
    {"Ponder", true, "false", "check", "", nullptr},
    {"OwnBook", true, "true", "check", "", nullptr},
    {"Book_file", true, "vn13.bin", "string", "", nullptr},
    {"Book_selectivity", true, "15", "spin", "min 0 max 30", nullptr},
    {"MultiPV", true, "1", "spin", "min 1 max 50", nullptr},
    {"Contempt", true, "0", "spin", "min -500 max 500", nullptr},
    {"Use_tablebases", true, "true", "check", "", nullptr},
    {"NalimovPath", true, "C:\\TBs", "string", "", nullptr},
    {"NalimovCache", true, "32", "spin", "min 1 max 256", nullptr},
    {"UCI_LimitStrength", true, "false", "check", "", nullptr},
    {"UCI_ELO", true, "3000", "spin", "min 1200 max 3000", nullptr},
    {"Clear_hash", true, "false", "check", "", nullptr},
    {"Threads", true, threadsDefaultText, "spin", threadsLimitsText, nullptr},
    {nullptr, false, nullptr, nullptr, nullptr, nullptr},
};

EngineOptions engineOptions = DEFAULT_OPTIONS;
int32_t hashSizeKB = 0;
int32_t tablebaseMen = 0;

namespace {

constexpr uint64_t MB = 1024 * 1024;

// The tablebase cache buffer handed to the kit; kept until a new one is installed.
void* tablebaseCache = nullptr;

// Strength levels from the highest Elo down; the first whose floor is reached applies.
struct StrengthLevel {
  int minElo;
  int maxDepth;
};
constexpr StrengthLevel STRENGTH_LEVELS[] = {
    {2660, 60}, {2540, 11}, {2420, 10}, {2300, 9}, {2180, 8}, {2060, 7},
    {1840, 6},  {1660, 5},  {1540, 4},  {INT_MIN, 3},
};
constexpr int WEAK_ELO = 2000;
constexpr int SPARE13_WEAK = 5000;
constexpr int SPARE13_STRONG = 100;
constexpr int FULL_DEPTH = 60;

char* copyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  FRONT_ASSERT(copy != nullptr);
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Tokens 4 onwards joined by single spaces, cut at the value buffer's size.
void joinValue(char** tokens, int count, char* value) {
  size_t used = 0;
  value[0] = '\0';
  for (int i = 4; i < count && used < OPTION_VALUE_SIZE - 1; i++) {
    int n = std::snprintf(value + used, OPTION_VALUE_SIZE - used, i > 4 ? " %s" : "%s", tokens[i]);
    used = std::min<size_t>(used + size_t(std::max(n, 0)), OPTION_VALUE_SIZE - 1);
  }
}

// Sign and leading digits, as the standard conversion reads them, held to an int.
int leadingNumber(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  return int(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// The range a spin option lists; false for an option that lists none.
bool listedRange(const UciOption* o, int* low, int* high) {
  return std::sscanf(o->limits, "min %d max %d", low, high) == 2 && *low <= *high;
}

// At engine start every Hash value gives a table.
int64_t hashBytesAtStart() { return int64_t(optionNumber("Hash")) * int64_t(MB); }

// A book left without a file is a failure: its error text, and OwnBook off.
void openBookFromOptions() {
  if (bookOpen(optionText("Book_file"))) return;
  printLine("%s", std::strerror(errno));
  setOptionValue("OwnBook", "false");
}

// A failed buffer never reaches the kit; the old one goes once the new one is in.
void installTablebaseCache() {
  size_t bytes = size_t(optionNumber("NalimovCache")) * MB;
  void* buffer = std::malloc(bytes);
  if (buffer == nullptr) return;
  tbSetCacheSize(buffer, bytes);
  std::free(tablebaseCache);
  tablebaseCache = buffer;
}

int initializeTablebases() {
  if (!optionFlag("Use_tablebases")) return 0;
  int men = tbInitialize(optionText("NalimovPath"));
  installTablebaseCache();
  return men;
}

bool isTablebaseOption(const char* name) {
  return equalsNoCase(name, "Use_tablebases") || equalsNoCase(name, "NalimovPath") ||
         equalsNoCase(name, "NalimovCache");
}

// The own copy tries the size plus its own table's margin; the result is what
// the system gave, after the same shrinking as the engine's allocation.
uint64_t hashTrial(uint64_t bytes) {
  freeHash(&hashTable);
  uint64_t got = tryHashAllocation(&hashTable, bytes);
  initEngine(MIRROR_HASH_BYTES);
  restoreMirrorGame();
  return got;
}

// Set once the options have initialised the engine; a failed start (slots
// missing) leaves it clear, so nothing is resized through missing slots.
bool engineInitialised = false;

bool engineLive() { return engineStarted && engineInitialised; }

// A value below the minimum changes nothing but the stored text (the engine
// keeps its table); one above the maximum is taken as the maximum.
void resizeHashFromOption() {
  if (leadingNumber(optionText("Hash")) < HASH_MIN_MB) return;
  int64_t bytes = int64_t(optionNumber("Hash")) * int64_t(MB);
  if (bytes / 1024 == hashSizeKB) return;
  engineOps.freeHash();
  resizeHash(bytes, tablebaseMen);
}

}  // namespace

bool equalsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

UciOption* findOption(const char* name) {
  for (UciOption* o = uciOptions; o->name != nullptr; o++)
    if (equalsNoCase(o->name, name)) return o;
  return nullptr;
}

int setOptionValue(const char* name, const char* text) {
  UciOption* o = findOption(name);
  if (o == nullptr) return 0;
  char* copy = copyText(text);
  std::free(o->value);
  o->value = copy;
  return 1;
}

void setOptionDefaults() {
  for (UciOption* o = uciOptions; o->name != nullptr; o++) setOptionValue(o->name, o->defaultText);
}

const char* optionText(const char* name) {
  const UciOption* o = findOption(name);
  assert(o != nullptr && o->value != nullptr);
  return o != nullptr && o->value != nullptr ? o->value : "";
}

// Every reader computes with the number, so none gets one outside the listed range.
int optionNumber(const char* name) {
  int v = leadingNumber(optionText(name));
  const UciOption* o = findOption(name);
  int low, high;
  return o != nullptr && listedRange(o, &low, &high) ? std::clamp(v, low, high) : v;
}

bool optionFlag(const char* name) { return equalsNoCase(optionText(name), "true"); }

void listOptions() {
  for (const UciOption* o = uciOptions; o->name != nullptr; o++) {
    if (!o->listed) continue;
    if (o->limits[0] != '\0') {
      printLine("option name %s type %s default %s %s", o->name, o->type, o->value, o->limits);
    } else {
      printLine("option name %s type %s default %s", o->name, o->type, o->value);
    }
  }
}

bool onSetOption(const char* line, char** tokens, int count) {
  if (count < 4 || std::strcmp(tokens[1], "name") != 0 || std::strcmp(tokens[3], "value") != 0) return true;
  const char* name = tokens[2];
  char value[OPTION_VALUE_SIZE];
  joinValue(tokens, count, value);
  // A think reads options: the value changes only once it has ended.
  if (engineStarted) {
    requestStop();
    sendEngineCommand("waitforidle");
  }
  setOptionValue(name, value);
  if (engineLive() && equalsNoCase(name, "Hash")) resizeHashFromOption();
  if (equalsNoCase(name, "Book_file") && optionFlag("OwnBook")) openBookFromOptions();
  if (engineLive() && isTablebaseOption(name)) {
    int men = initializeTablebases();
    if (men != tablebaseMen) resizeHash(0, men);
  }
  tbHits = 0;
  sendOptionsToEngine();
  return true;
}

void initEngineFromOptions() {
  if (optionFlag("OwnBook")) openBookFromOptions();
  engineOps.getOptions(&engineOptions);
  int men = initializeTablebases();
  tbHits = 0;
  resizeHash(hashBytesAtStart(), men);
  sendOptionsToEngine();
  engineInitialised = true;
}

void resizeHash(int64_t bytes, int men) {
  uint64_t capped = uint64_t(std::clamp<int64_t>(bytes, 0, HASH_CAP_BYTES));
  uint64_t got = hashTrial(capped + MIRROR_HASH_BYTES);
  // Even a failed trial leaves the engine a size to start from: its own
  // allocation shrinks further and never ends without a table.
  uint64_t engineBytes = got > MIRROR_HASH_BYTES ? got - MIRROR_HASH_BYTES : capped > 0 ? HASH_MIN_MB * MB : 0;
  engineBytes = std::min(engineBytes, capped);
  assert(engineBytes <= HASH_CAP_BYTES);
  engineOps.initialize(uint32_t(engineBytes), men);
  tablebaseMen = men;
  hashSizeKB = int32_t(engineBytes / 1024);
  if (engineBytes < capped) printError("Hash size was reduced", "");
  // The engine's board was re-initialised: set the game again.
  if (engineBytes > 0) restoreEngineGame();
}

void sendOptionsToEngine() {
  engineOptions.threads = optionNumber("Threads");
  engineOptions.contempt = optionNumber("Contempt");
  engineOptions.clearHashEachSearch = optionFlag("Clear_hash") ? 1 : 0;
  if (optionFlag("UCI_LimitStrength")) {
    setStrengthFromElo(optionNumber("UCI_ELO"));
  } else {
    engineOptions.maxDepth = FULL_DEPTH;
  }
  if (engineOps.setOptions != nullptr) engineOps.setOptions(&engineOptions);
  currentOptions = engineOptions;
}

void setStrengthFromElo(int elo) {
  engineOptions.spare13 = elo < WEAK_ELO ? SPARE13_WEAK : SPARE13_STRONG;
  for (const StrengthLevel& level : STRENGTH_LEVELS) {
    if (elo >= level.minElo) {
      engineOptions.maxDepth = level.maxDepth;
      return;
    }
  }
}
