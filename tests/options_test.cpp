#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "fresh_front_end.h"
#include "game.h"
#include "hash.h"
#include "keys.h"
#include "lastgame.h"
#include "options.h"
#include "tablebase_dir.h"
#include "ucitodll.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;

// A stand-in engine behind engineOps that records what the front end sends.
struct FakeEngine {
  std::vector<std::string> calls;
  std::vector<EngineOptions> optionBlocks;
};
FakeEngine fake;

int fakeSetOptions(const EngineOptions* o) {
  fake.calls.push_back("setOptions");
  fake.optionBlocks.push_back(*o);
  return 0;
}
void fakeGetOptions(EngineOptions* out) {
  fake.calls.push_back("getOptions");
  *out = DEFAULT_OPTIONS;
}
void fakeClearHash() { fake.calls.push_back("clearHash"); }
uint32_t fakeInitialize(uint32_t bytes, int men) {
  fake.calls.push_back("initialize " + std::to_string(bytes) + " " + std::to_string(men));
  return bytes;
}
void fakeFreeHash() { fake.calls.push_back("freeHash"); }
int fakeSetPosition(const char* fen) {
  fake.calls.push_back(std::string("setPosition ") + (fen ? fen : "(start)"));
  return 0;
}
int fakeMakeMove(Move m, int letter) {
  fake.calls.push_back("makeMove " + std::to_string(m) + " " + std::string(1, char(letter)));
  return 0;
}
int fakeStop() { return 1; }
int fakeClearStop() { return 0; }

// Tries above the limit fail, as on a machine short of memory.
uint64_t allocationLimit = ~uint64_t(0);
void* limitedAllocate(uint64_t bytes) {
  if (bytes > allocationLimit) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
void plainRelease(void* p, uint64_t bytes) { munmap(p, bytes); }
std::vector<uint64_t> lockedSizes;
bool recordLock(void*, uint64_t bytes) {
  lockedSizes.push_back(bytes);
  return true;
}
void noUnlock(void*, uint64_t) {}
void noReserve(uint64_t, uint64_t) {}
const HashMemory LIMITED_MEMORY = {limitedAllocate, plainRelease, recordLock, noUnlock, noReserve, true};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fresh.ready());
    std::snprintf(threadsDefaultText, sizeof threadsDefaultText, "%d", 6);
    std::snprintf(threadsLimitsText, sizeof threadsLimitsText, "min 1 max %d", 6);
    setOptionDefaults();
    setOptionValue("Use_tablebases", "false");
    setOptionValue("OwnBook", "false");
    engineOps = {};
    engineOps.setOptions = fakeSetOptions;
    engineOps.getOptions = fakeGetOptions;
    engineOps.clearHash = fakeClearHash;
    engineOps.initialize = fakeInitialize;
    engineOps.freeHash = fakeFreeHash;
    engineOps.setPosition = fakeSetPosition;
    engineOps.makeMove = fakeMakeMove;
    engineOps.stop = fakeStop;
    engineOps.clearStop = fakeClearStop;
    fake = {};
    hashSizeKB = 0;
    tablebaseMen = 0;
    engineStarted = false;
    rememberGameStart(nullptr);
    gameRecord.text.clear();
    allocationLimit = ~uint64_t(0);
    hashTable.memory = &LIMITED_MEMORY;
  }
  void TearDown() override { hashTable.memory = &SYSTEM_HASH_MEMORY; }

  // Runs a setoption line as the UCI loop does and returns what it printed.
  std::vector<std::string> setOption(const std::string& line) {
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    char* tokens[512];
    int count = splitTokens(copy.data(), tokens, 512);
    ::testing::internal::CaptureStdout();
    onSetOption(line.c_str(), tokens, count);
    return splitLines(::testing::internal::GetCapturedStdout());
  }
  void startWithDefaults() {
    ::testing::internal::CaptureStdout();
    initEngineFromOptions();
    ::testing::internal::GetCapturedStdout();
    engineStarted = true;
    fake = {};
  }

  // No block, start, book or mirror game of an earlier test is left.
  FreshFrontEnd fresh;
};

TEST(OptionNames, EqualsNoCaseLowersLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Hash", "hash", true},         {"OwnBook", "OWNBOOK", true}, {"Hash", "Hashx", false},
      {"Hash", "Has", false},         {"", "", true},               {"a[b", "a{b", false},
      {"UCI_ELO", "uci_elo", true},   {"@", "`", false},
  };
  for (const Case& c : cases) EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Before the engine starts the front end's block holds the engine's defaults.
TEST(EngineOptionsBlock, StartsWithTheEngineDefaults) {
  FreshFrontEnd fresh;  // the block as the program starts with it, whatever earlier tests sent
  ASSERT_TRUE(fresh.ready());
  const int32_t expected[ENGINE_OPTION_COUNT] = {0,   0,   1,   0,   0,   -9999, 0,   4,   1,   1,   1,   1,  1,
                                                 100, 100, 100, 100, 100, 100,   100, 100, 100, 100, 100, 100, 60};
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) EXPECT_EQ(optionFields(&engineOptions)[i], expected[i]) << i;
}

TEST_F(OptionsTest, ListsFourteenOptionsInOrder) {
  ::testing::internal::CaptureStdout();
  listOptions();
  std::vector<std::string> expected = {
      "option name Hash type spin default 16 min 4 max 4095",
      "option name Ponder type check default false",
      "option name OwnBook type check default false",  // set off by the fixture
      "option name Book_file type string default vn13.bin",
      "option name Book_selectivity type spin default 15 min 0 max 30",
      "option name MultiPV type spin default 1 min 1 max 50",
      "option name Contempt type spin default 0 min -500 max 500",
      "option name Use_tablebases type check default false",
      "option name NalimovPath type string default C:\\TBs",
      "option name NalimovCache type spin default 32 min 1 max 256",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_ELO type spin default 3000 min 1200 max 3000",
      "option name Clear_hash type check default false",
      "option name Threads type spin default 6 min 1 max 6",
  };
  EXPECT_EQ(splitLines(::testing::internal::GetCapturedStdout()), expected);
}

TEST_F(OptionsTest, SetOptionStoresJoinedValueUnderAnyCase) {
  setOption("setoption name nalimovpath value /tb/a  b   c");
  EXPECT_STREQ(optionText("NalimovPath"), "/tb/a b c");
  setOption("setoption name BOOK_FILE value");
  EXPECT_STREQ(optionText("Book_file"), "");
  std::string longValue(700, 'x');
  setOption("setoption name Book_file value " + longValue);
  EXPECT_EQ(std::strlen(optionText("Book_file")), size_t(OPTION_VALUE_SIZE - 1));
  EXPECT_EQ(setOptionValue("NoSuchOption", "1"), 0);
}

TEST_F(OptionsTest, MalformedSetOptionIsIgnored) {
  for (const char* line : {"setoption name Hash", "setoption nom Hash value 64", "setoption name Hash valeur 64"}) {
    EXPECT_TRUE(setOption(line).empty()) << line;
    EXPECT_STREQ(optionText("Hash"), "16") << line;
  }
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(OptionsTest, NumbersAreLeadingDigitsWithSign) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"64", 64}, {"-5", -5}, {"+7x", 7}, {"abc", 0}, {"", 0}, {"- 5", 0}, {"99999999999999", INT32_MAX}};
  for (const Case& c : cases) {
    setOptionValue("Book_file", c.text);  // lists no range
    EXPECT_EQ(optionNumber("Book_file"), c.value) << c.text;
  }
  setOptionValue("Ponder", "TRUE");
  EXPECT_TRUE(optionFlag("Ponder"));
  setOptionValue("Ponder", "yes");
  EXPECT_FALSE(optionFlag("Ponder"));
}

// Whatever the text, a spin option's number lies in the range it lists, and
// inside that range it is the number sent.
TEST_F(OptionsTest, NumbersAreHeldToTheListedRange) {
  struct Case {
    const char* name;
    const char* text;
    int value;
  } cases[] = {
      {"Contempt", "99999999999", 500},       {"Contempt", "-99999999999", -500},
      {"Contempt", "2147483647", 500},        {"Contempt", "-2147483648", -500},
      {"Contempt", "501", 500},               {"Contempt", "-501", -500},
      {"Contempt", "500", 500},               {"Contempt", "-500", -500},
      {"Contempt", "-37", -37},               {"Contempt", "", 0},
      {"Contempt", "abc", 0},                 {"Hash", "2147483648", 4095},
      {"Hash", "-2147483649", 4},             {"Hash", "", 4},
      {"Hash", "4095", 4095},                 {"Book_selectivity", "99999999999", 30},
      {"Book_selectivity", "-2147483648", 0}, {"Book_selectivity", "17", 17},
      {"MultiPV", "2147483647", 50},          {"MultiPV", "-2147483647", 1},
      {"MultiPV", "x", 1},                    {"MultiPV", "7", 7},
      {"NalimovCache", "4294967296", 256},    {"NalimovCache", "0", 1},
      {"NalimovCache", "2", 2},               {"UCI_ELO", "99999999999", 3000},
      {"UCI_ELO", "-99999999999", 1200},      {"UCI_ELO", "1999", 1999},
      {"Threads", "2147483648", 6},           {"Threads", "0", 1},
      {"Threads", "-2147483648", 1},          {"Threads", "3", 3},
  };
  for (const Case& c : cases) {
    setOptionValue(c.name, c.text);
    EXPECT_EQ(optionNumber(c.name), c.value) << c.name << " " << c.text;
    EXPECT_STREQ(optionText(c.name), c.text) << "the text is kept as sent";
  }
}

TEST_F(OptionsTest, FirstApplicationInitialisesTheEngineAtTheStartPosition) {
  ::testing::internal::CaptureStdout();
  initEngineFromOptions();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> expected = {"getOptions", "initialize 16777216 0", "setPosition (start)", "setOptions"};
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(hashSizeKB, 16 * 1024);
  EXPECT_EQ(currentOptions.maxDepth, 60);
  EXPECT_EQ(std::memcmp(&currentOptions, &fake.optionBlocks.back(), sizeof(EngineOptions)), 0);
  // The own copy keeps a 1 MB table and holds the start position too.
  EXPECT_EQ(hashTable.entryCount * HASH_ENTRY_BYTES, MB);
  ASSERT_NE(gamePosition.sideInfo, nullptr);
  EXPECT_EQ(gamePosition.side, 1);
  EXPECT_EQ(gamePosition.key, computePositionKey(&gamePosition));
}

// After the start a Hash below the minimum keeps the engine's table; one above
// the maximum is taken as the maximum; an unchanged size does nothing.
TEST_F(OptionsTest, HashResizesOnlyOnChangeWithinLimits) {
  const std::vector<std::string> resize64 = {"freeHash", "initialize 67108864 0", "setPosition (start)", "setOptions"};
  struct Case {
    const char* value;
    std::vector<std::string> calls;
  } cases[] = {
      {"64", resize64}, {"64", {"setOptions"}}, {"0", {"setOptions"}},
      {"-5", {"setOptions"}}, {"3", {"setOptions"}}, {"64abc", {"setOptions"}},
      {"-2147483648", {"setOptions"}}, {"-99999999999", {"setOptions"}}, {"", {"setOptions"}},
  };
  startWithDefaults();
  for (const Case& c : cases) {
    fake = {};
    EXPECT_TRUE(setOption(std::string("setoption name hash value ") + c.value).empty()) << c.value;
    EXPECT_EQ(fake.calls, c.calls) << c.value;
    EXPECT_EQ(hashSizeKB, 64 * 1024) << c.value;
  }
}

// The trial only asks for the memory and hands it back: of the two tables the
// own copy sets up, only its own 1 MB is walked (locked).
TEST_F(OptionsTest, HashTrialWalksNoMemory) {
  startWithDefaults();
  lockedSizes.clear();
  setOption("setoption name Hash value 64");
  EXPECT_EQ(lockedSizes, std::vector<uint64_t>{MB});
}

// At engine start every value gives the engine a table.
TEST_F(OptionsTest, HashAtStartIsClamped) {
  struct Case {
    const char* value;
    uint32_t bytes;
  } cases[] = {{"0", 4 * MB},           {"-5", 4 * MB}, {"3", 4 * MB}, {"nonsense", 4 * MB},
               {"-99999999999", 4 * MB}, {"", 4 * MB},   {"5", 5 * MB}};
  for (const Case& c : cases) {
    setOptionValue("Hash", c.value);
    fake = {};
    ::testing::internal::CaptureStdout();
    initEngineFromOptions();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.value;
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[1], "initialize " + std::to_string(c.bytes) + " 0") << c.value;
    EXPECT_EQ(hashSizeKB, int32_t(c.bytes / 1024)) << c.value;
  }
}

// 4095 MB and above: the trial (4096 MB) is made in 64 bits; a machine that
// gives less reports the reduction and passes what it gave less 1 MB.
TEST_F(OptionsTest, LargeHashTrialShrinksWithoutOverflow) {
  startWithDefaults();
  allocationLimit = 40 * MB;
  // 4096 MB, then three quarters at each failure, down to the first size within 40 MB.
  uint64_t size = 4096 * MB;
  while (size > 40 * MB) size = size / 4 * 3;
  for (const char* value : {"4096", "100000", "2147483648", "99999999999", "4095"}) {
    fake = {};
    auto out = setOption(std::string("setoption name Hash value ") + value);
    // Each asks again for the maximum, since the engine holds less.
    EXPECT_EQ(out, std::vector<std::string>{"info string Error (Hash size was reduced): "}) << value;
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[1], "initialize " + std::to_string(size - MB) + " 0") << value;
    EXPECT_EQ(hashSizeKB, int32_t((size - MB) / 1024)) << value;
  }
  // A size the machine gives in full is not reported.
  fake = {};
  EXPECT_TRUE(setOption("setoption name Hash value 39").empty());
  EXPECT_EQ(fake.calls[1], "initialize " + std::to_string(39 * MB) + " 0");
}

// Not even the trial's smallest size: the engine still gets a size to start
// from (its own allocation never ends without a table), and the own copy
// still works on its last-resort bucket.
TEST_F(OptionsTest, FailedTrialStillInitialisesTheEngine) {
  startWithDefaults();
  allocationLimit = 0;
  fake = {};
  auto out = setOption("setoption name Hash value 32");
  EXPECT_EQ(out, std::vector<std::string>{"info string Error (Hash size was reduced): "});
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1], "initialize " + std::to_string(4 * MB) + " 0");
  EXPECT_EQ(hashSizeKB, 4 * 1024);
  EXPECT_NE(hashTable.entries, nullptr);
  ASSERT_NE(gamePosition.sideInfo, nullptr);
  // A tablebase change then passes 0 (the limit only), never a wrapped size.
  setOptionValue("Use_tablebases", "true");
  tablebaseMen = 5;
  fake = {};
  setOption("setoption name NalimovPath value /nonexistent/tables");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"initialize 0 0", "setOptions"}));
}

// A resize re-initialises the engine's board and the own copy's: both get the
// game back, the engine through its entries, the own copy from its record.
TEST_F(OptionsTest, ReinitialisationSetsTheGameAgain) {
  startWithDefaults();
  const char* fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const Move e2e4 = 0x3414, e7e5 = 0x4464;
  rememberGameStart(fen);
  rememberGameMove(e2e4, ' ');
  rememberGameMove(e7e5, 'Q');
  ASSERT_EQ(parseFen(fen), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  ASSERT_EQ(playMove(e2e4), 0);
  ASSERT_EQ(playMove(e7e5), 0);
  uint64_t key = gamePosition.key;
  setOption("setoption name Hash value 8");
  std::vector<std::string> expected = {"freeHash", "initialize 8388608 0", std::string("setPosition ") + fen,
                                       "makeMove 13332  ", "makeMove 17508 Q", "setOptions"};
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(gamePosition.key, key);
  EXPECT_EQ(gamePosition.side, 1);
  EXPECT_EQ(gameRecord.historyCount, 2);
}

TEST_F(OptionsTest, TablebaseChangeSetsOnlyThePieceLimit) {
  startWithDefaults();
  setOptionValue("Use_tablebases", "true");
  tablebaseMen = 5;  // as if tables had been found before
  setOption("setoption name NalimovPath value /nonexistent/tables");
  std::vector<std::string> expected = {"initialize 0 0", "setOptions"};
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(hashSizeKB, 0);
  EXPECT_EQ(tablebaseMen, 0);
  fake = {};
  setOption("setoption name Hash value 16");  // resizes again after a tablebase change
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1], "initialize 16777216 0");
  // Cache sizes out of limits are clamped; each new buffer replaces the last.
  for (const char* cache : {"0", "100000", "-3", "256", "1"}) {
    fake = {};
    setOption(std::string("setoption name NalimovCache value ") + cache);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"setOptions"}) << cache;  // men unchanged
  }
}

TEST_F(OptionsTest, TablesFoundSetTheLimitAndKeepItAcrossResizes) {
  std::string dir = packagedTables();
  if (dir.empty()) GTEST_SKIP() << "the three-men Gaviota tables are not installed";
  setOptionValue("Use_tablebases", "true");
  startWithDefaults();
  setOption("setoption name NalimovPath value " + dir);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"initialize 0 3", "setOptions"}));
  fake = {};
  setOption("setoption name Hash value 5");
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1], "initialize " + std::to_string(5 * MB) + " 3");
  fake = {};
  setOption("setoption name use_tablebases value false");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"initialize 0 0", "setOptions"}));
  EXPECT_EQ(tablebaseMen, 0);
}

// Before the engine starts, setoption only stores values and sends the block.
TEST_F(OptionsTest, BeforeTheStartNothingIsResized) {
  for (const char* line : {"setoption name Hash value 64", "setoption name NalimovPath value /x",
                           "setoption name Use_tablebases value true"}) {
    fake = {};
    EXPECT_TRUE(setOption(line).empty()) << line;
    EXPECT_EQ(fake.calls, std::vector<std::string>{"setOptions"}) << line;
  }
  EXPECT_EQ(hashSizeKB, 0);
}

TEST_F(OptionsTest, MissingBookFilePrintsTheErrorAndTurnsOwnBookOff) {
  setOptionValue("OwnBook", "true");
  auto out = setOption("setoption name Book_file value /nonexistent/varnel.bin");
  EXPECT_EQ(out, std::vector<std::string>{"No such file or directory"});
  EXPECT_STREQ(optionText("OwnBook"), "false");
  // With OwnBook off a new file name opens nothing.
  EXPECT_TRUE(setOption("setoption name Book_file value /nonexistent/other.bin").empty());
}

TEST_F(OptionsTest, StrengthLevelsReachTheEngine) {
  struct Case {
    int elo;
    int maxDepth;
    int spare13;
  } cases[] = {{1200, 3, 5000}, {1539, 3, 5000}, {1540, 4, 5000}, {1659, 4, 5000}, {1660, 5, 5000},
               {1839, 5, 5000}, {1840, 6, 5000}, {1999, 6, 5000}, {2000, 6, 100},  {2059, 6, 100},
               {2060, 7, 100},  {2179, 7, 100},  {2180, 8, 100},  {2299, 8, 100},  {2300, 9, 100},
               {2419, 9, 100},  {2420, 10, 100}, {2539, 10, 100}, {2540, 11, 100}, {2659, 11, 100},
               {2660, 60, 100}, {3000, 60, 100}};
  setOption("setoption name UCI_LimitStrength value true");
  for (const Case& c : cases) {
    setOption("setoption name UCI_ELO value " + std::to_string(c.elo));
    const EngineOptions& sent = fake.optionBlocks.back();
    EXPECT_EQ(sent.maxDepth, c.maxDepth) << c.elo;
    EXPECT_EQ(sent.spare13, c.spare13) << c.elo;
  }
  setOption("setoption name UCI_LimitStrength value false");
  EXPECT_EQ(fake.optionBlocks.back().maxDepth, 60);
  EXPECT_EQ(fake.optionBlocks.back().spare13, 100);  // kept from the last strength setting
}

// Out-of-range values reach the engine as the nearest limit; the own copy
// computes with the same block.
TEST_F(OptionsTest, EngineSettingsAreHeldToTheListedRanges) {
  struct Case {
    const char* line;
    int threads, contempt, maxDepth;
  } cases[] = {
      {"setoption name Contempt value 99999999999", 6, 500, 60},
      {"setoption name Contempt value -2147483648", 6, -500, 60},
      {"setoption name Threads value 2147483648", 6, -500, 60},
      {"setoption name Threads value -1", 1, -500, 60},
      {"setoption name UCI_LimitStrength value true", 1, -500, 60},
      {"setoption name UCI_ELO value -99999999999", 1, -500, 3},
      {"setoption name UCI_ELO value 99999999999", 1, -500, 60},
  };
  for (const Case& c : cases) {
    setOption(c.line);
    const EngineOptions& sent = fake.optionBlocks.back();
    EXPECT_EQ(sent.threads, c.threads) << c.line;
    EXPECT_EQ(sent.contempt, c.contempt) << c.line;
    EXPECT_EQ(sent.maxDepth, c.maxDepth) << c.line;
    EXPECT_EQ(std::memcmp(&currentOptions, &sent, sizeof(EngineOptions)), 0) << c.line;
  }
}

TEST_F(OptionsTest, EngineSettingsFromOptions) {
  setOption("setoption name Threads value 3");
  setOption("setoption name Contempt value -25");
  setOption("setoption name Clear_hash value True");
  const EngineOptions& sent = fake.optionBlocks.back();
  EXPECT_EQ(sent.threads, 3);
  EXPECT_EQ(sent.contempt, -25);
  EXPECT_EQ(sent.clearHashEachSearch, 1);
  EXPECT_EQ(std::memcmp(&currentOptions, &sent, sizeof(EngineOptions)), 0);
}

}  // namespace
