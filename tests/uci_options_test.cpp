// Option transcripts: the built program driven through pipes as a GUI does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "engine.h"
#include "platform.h"
#include "uci_driver.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string NO_BOOK = "No such file or directory";
const std::string AFTER_E2E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
// A search waits for its bestmove this long at most; a passing one never does.
constexpr int SEARCH_LIMIT_MS = 120000;
const std::string REDUCED = "info string Error (Hash size was reduced): ";

// ThreadSanitizer shadows every byte the program clears: a 4 GB table would
// take far too long there.
#if defined(__SANITIZE_THREAD__)
constexpr bool LARGE_TABLES = false;
#else
constexpr bool LARGE_TABLES = true;
#endif

Transcript runIn(const TempDir& dir, const Lines& input) {
  return runTranscript(input, varnelPath(), UCI_TIMEOUT_MS, dir.path.string());
}

// Output after the start-up banner.
Lines afterBanner(const Transcript& t) {
  if (t.lines.empty()) return {};
  return Lines(t.lines.begin() + 1, t.lines.end());
}

Lines optionLines(const Lines& out) {
  Lines options;
  for (const std::string& line : out)
    if (line.rfind("option name ", 0) == 0) options.push_back(line);
  return options;
}

// The listing with the given current values (name -> value) in place of the defaults.
Lines expectedListing(const std::vector<std::pair<std::string, std::string>>& changed = {}) {
  std::string threads = std::to_string(countProcessors());
  struct Row {
    std::string name, type, value, limits;
  };
  std::vector<Row> rows = {
      {"Hash", "spin", "16", "min 4 max 4095"},
      {"Ponder", "check", "false", ""},
      {"OwnBook", "check", "true", ""},
      {"Book_file", "string", "vn13.bin", ""},
      {"Book_selectivity", "spin", "15", "min 0 max 30"},
      {"MultiPV", "spin", "1", "min 1 max 50"},
      {"Contempt", "spin", "0", "min -500 max 500"},
      {"Use_tablebases", "check", "true", ""},
      {"NalimovPath", "string", "C:\\TBs", ""},
      {"NalimovCache", "spin", "32", "min 1 max 256"},
      {"UCI_LimitStrength", "check", "false", ""},
      {"UCI_ELO", "spin", "3000", "min 1200 max 3000"},
      {"Clear_hash", "check", "false", ""},
      {"Threads", "spin", threads, "min 1 max " + threads},
  };
  Lines lines;
  for (Row& row : rows) {
    for (const auto& [name, value] : changed)
      if (name == row.name) row.value = value;
    std::string line = "option name " + row.name + " type " + row.type + " default " + row.value;
    if (!row.limits.empty()) line += " " + row.limits;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST(UciOptions, ListsTheFourteenOptionsBetweenIdAndUciok) {
  TempDir dir;
  Transcript t = runIn(dir, {"uci"});
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  Lines expected = {"id name Varnel 13"};
  ASSERT_GE(out.size(), 2u);
  expected.push_back(out[1]);  // the author line, checked elsewhere
  for (const std::string& line : expectedListing()) expected.push_back(line);
  expected.push_back("uciok");
  EXPECT_EQ(out, expected);
}

// Names in any letter case; values joined by single spaces; a second uci shows them.
TEST(UciOptions, SecondUciShowsCurrentValues) {
  TempDir dir;
  writeBookFile((dir.path / "vn13.bin").string(), {});  // the default book opens: OwnBook stays on
  Transcript t = runIn(dir, {"setoption name hash value 64", "setoption name CONTEMPT value -20",
                             "setoption name nalimovpath value /no  such   dir", "setoption name Ponder value true",
                             "setoption name NoSuchOption value 1", "isready", "setoption name HASH value 64",
                             "setoption name uci_elo value 1999", "setoption name uci_limitstrength value true",
                             "isready", "uci"});
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Lines(out.begin(), out.begin() + 2), (Lines{"readyok", "readyok"}));
  EXPECT_EQ(optionLines(out), expectedListing({{"Hash", "64"},
                                               {"Contempt", "-20"},
                                               {"NalimovPath", "/no such dir"},
                                               {"Ponder", "true"},
                                               {"UCI_ELO", "1999"},
                                               {"UCI_LimitStrength", "true"}}));
  EXPECT_EQ(out.back(), "uciok");
}

TEST(UciOptions, MalformedSetOptionLines) {
  TempDir dir;
  Transcript t = runIn(dir, {"setoption name", "setoption", "setoption name Hash", "setoption name Hash valu 8",
                             "setoption nam Hash value 8", "setoption Name Hash value 8", "uci"});
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], "info string Error (too few parameters): setoption name");
  EXPECT_EQ(out[1], "info string Error (too few parameters): setoption");
  EXPECT_EQ(out[2], "id name Varnel 13");  // the rest are ignored silently
  EXPECT_EQ(optionLines(out), expectedListing());
}

TEST(UciOptions, MissingBookFileTurnsOwnBookOff) {
  TempDir dir;
  std::string book = (dir.path / "book.bin").string();
  writeBookFile(book, {});
  // Before the engine starts and after; with OwnBook off a file name opens nothing.
  Transcript t = runIn(dir, {"setoption name Book_file value " + book, "setoption name Book_file value missing.bin",
                             "uci", "setoption name Book_file value other-missing.bin", "isready"});
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  ASSERT_GE(out.size(), 1u);
  EXPECT_EQ(out[0], NO_BOOK);
  EXPECT_EQ(optionLines(out), expectedListing({{"OwnBook", "false"}, {"Book_file", "missing.bin"}}));
  EXPECT_EQ(out.back(), "readyok");
  EXPECT_EQ(std::count(out.begin(), out.end(), NO_BOOK), 1);

  // At engine start, the default book missing: the text once, then OwnBook off.
  t = runIn(dir, {"isready", "setoption name book_file value vn13.bin", "uci"});
  out = afterBanner(t);
  EXPECT_EQ(Lines(out.begin(), out.begin() + 2), (Lines{NO_BOOK, "readyok"}));
  EXPECT_EQ(optionLines(out), expectedListing({{"OwnBook", "false"}}));

  // A directory is no book either.
  t = runIn(dir, {"setoption name Book_file value " + dir.path.string(), "uci"});
  out = afterBanner(t);
  ASSERT_GE(out.size(), 1u);
  EXPECT_EQ(out[0], "Is a directory");
}

// Out-of-limit sizes leave a working engine: below the minimum at start a
// 4 MB table, after the start the table kept; above the maximum 4095 MB. The
// one 4095 MB request comes last and the size drops back at once (4096 and
// 100000 both ask for 4095, so the second one changes nothing).
TEST(UciOptions, HashOutOfLimitsKeepsAWorkingEngine) {
  TempDir dir;
  writeBookFile((dir.path / "vn13.bin").string(), {});
  for (std::string start : {"0", "-5"}) {
    Transcript t = runIn(dir, {"setoption name Hash value " + start, "isready", "ucinewgame", "isready"});
    EXPECT_EQ(t.status, 1) << start;
    EXPECT_EQ(afterBanner(t), (Lines{"readyok", "readyok"})) << start;
  }
  Lines input = {"isready", "setoption name Hash value 0", "isready", "setoption name Hash value -5", "ucinewgame",
                 "isready", "setoption name Hash value 8", "ucinewgame", "isready"};
  Transcript t = runIn(dir, input);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(afterBanner(t), Lines(size_t(std::count(input.begin(), input.end(), "isready")), "readyok"));
}

// Above the limit the engine gets the 4095 MB cap (and the own copy tries 4096 MB).
TEST(UciOptions, HashAboveTheCapKeepsAWorkingEngine) {
  if (!LARGE_TABLES) GTEST_SKIP() << "4 GB tables are too slow under ThreadSanitizer";
  TempDir dir;
  writeBookFile((dir.path / "vn13.bin").string(), {});
  Lines input = {"isready", "setoption name Hash value 4096", "isready", "setoption name Hash value 100000",
                 "isready", "setoption name Hash value 8", "ucinewgame", "isready"};
  Transcript t = runIn(dir, input);
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  // A machine short of memory may report the reduction; nothing else is printed.
  out.erase(std::remove(out.begin(), out.end(), REDUCED), out.end());
  EXPECT_EQ(out, Lines(size_t(std::count(input.begin(), input.end(), "isready")), "readyok"));
}

TEST(UciOptions, TablebaseAndStrengthOptionsAfterTheStart) {
  TempDir dir;
  writeBookFile((dir.path / "vn13.bin").string(), {});
  Transcript t = runIn(dir, {"isready", "setoption name NalimovCache value 0", "setoption name NalimovCache value 100000",
                             "setoption name NalimovPath value /nonexistent", "setoption name Use_tablebases value false",
                             "setoption name Hash value 16", "setoption name Threads value 1",
                             "setoption name UCI_LimitStrength value true", "setoption name UCI_ELO value 2000",
                             "setoption name Clear_hash value true", "isready"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(afterBanner(t), (Lines{"readyok", "readyok"}));
}

namespace {

// An option at a value far outside its range, or no number at all.
struct ExtremeValue {
  const char* name;
  const char* option;
  const char* value;
};

const ExtremeValue EXTREME_VALUES[] = {
    {"ContemptHuge", "Contempt", "99999999999"},
    {"ContemptHugeNegative", "Contempt", "-99999999999"},
    {"ContemptIntMax", "Contempt", "2147483647"},
    {"ContemptIntMaxNegative", "Contempt", "-2147483647"},
    {"ContemptIntMin", "Contempt", "-2147483648"},
    {"ContemptNoNumber", "Contempt", "abc"},
    {"ContemptEmpty", "Contempt", ""},
    {"EloHuge", "UCI_ELO", "99999999999"},
    {"EloHugeNegative", "UCI_ELO", "-99999999999"},
    {"SelectivityHuge", "Book_selectivity", "2147483648"},
    {"SelectivityHugeNegative", "Book_selectivity", "-2147483649"},
    {"MultiPvHuge", "MultiPV", "2147483648"},
    {"MultiPvHugeNegative", "MultiPV", "-2147483648"},
    {"CacheHuge", "NalimovCache", "2147483648"},
    {"CacheHugeNegative", "NalimovCache", "-2147483648"},
    {"ThreadsHuge", "Threads", "2147483648"},
    {"ThreadsHugeNegative", "Threads", "-2147483648"},
    {"ThreadsNoNumber", "Threads", "x"},
    // Large sizes would clear gigabytes: the unit tests take them with a small allocator.
    {"HashHugeNegative", "Hash", "-2147483648"},
    {"HashNoNumber", "Hash", "none"},
};

class ExtremeOption : public ::testing::TestWithParam<ExtremeValue> {
 protected:
  std::string setOption() const {
    std::string value = GetParam().value;
    return std::string("setoption name ") + GetParam().option + " value" + (value.empty() ? "" : " " + value);
  }

  // A depth-5 search after e2e4: every score in the engine's range, and a
  // bestmove the program itself then plays in that position.
  void expectSoundSearch() {
    ASSERT_TRUE(driver.send("position startpos moves e2e4"));
    ASSERT_TRUE(driver.send("go depth 5"));
    bool found = false;
    Lines out = driver.readUntil("bestmove ", SEARCH_LIMIT_MS, &found);
    ASSERT_TRUE(found) << setOption();
    std::smatch m;
    for (const std::string& line : out) {
      ASSERT_EQ(line.find("Error"), std::string::npos) << line;
      if (std::regex_search(line, m, std::regex(" score cp (-?[0-9]+) "))) {
        EXPECT_LE(std::abs(std::stoll(m[1])), 9999) << line;
      }
    }
    std::string best = out.back().substr(9, out.back().find(' ', 9) - 9);
    EXPECT_EQ(untilReady({"position startpos moves e2e4 " + best}), Lines{}) << best << " after " << setOption();
  }

  // What the lines print before the readyok of an isready sent after them.
  Lines untilReady(Lines input) {
    input.push_back("isready");
    for (const std::string& line : input) EXPECT_TRUE(driver.send(line)) << line;
    bool found = false;
    Lines out = driver.readUntil("readyok", SEARCH_LIMIT_MS, &found);
    EXPECT_TRUE(found) << input.front();
    if (found) out.pop_back();
    return out;
  }

  TempDir dir;
  UciDriver driver{varnelPath(), dir.path.string()};
};

}  // namespace

// The value is set before the engine starts and again after it: both roads
// give a working engine (in the sanitizer build, with no overflow on the way).
TEST_P(ExtremeOption, LeavesASoundSearch) {
  // The selectivity cuts a book of the position after e2e4.
  const bool book = std::string(GetParam().option) == "Book_selectivity";
  if (book) {
    initEngine(1 << 20);  // the book's keys are the engine code's
    writeBookFile((dir.path / "vn13.bin").string(), {fenRecord(AFTER_E2E4, "e7e5", 60),
                                                     fenRecord(AFTER_E2E4, "c7c5", 30),
                                                     fenRecord(AFTER_E2E4, "e7e6", 10)});
  }
  ASSERT_TRUE(driver.started());
  // UCI_LimitStrength on, so that UCI_ELO counts; only the banner comes before readyok.
  Lines out = untilReady({"setoption name Threads value 1", "setoption name UCI_LimitStrength value true",
                          std::string("setoption name OwnBook value ") + (book ? "true" : "false"), setOption()});
  EXPECT_EQ(out.size(), 1u);
  expectSoundSearch();
  ASSERT_TRUE(driver.send(setOption()));
  expectSoundSearch();
}

INSTANTIATE_TEST_SUITE_P(Values, ExtremeOption, ::testing::ValuesIn(EXTREME_VALUES),
                         [](const ::testing::TestParamInfo<ExtremeValue>& info) { return info.param.name; });
