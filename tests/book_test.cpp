#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "book.h"
#include "bookwriter.h"
#include "engine.h"
#include "game.h"

namespace {

constexpr uint64_t KEY_A = 0x1111111111111101ull;
constexpr uint64_t KEY_B = 0x2222222222222202ull;
constexpr uint64_t KEY_C = 0x33333333333333F3ull;  // sorts last: byte 0 is largest
const Move E2E4 = moveFromText("e2e4");
const Move D2D4 = moveFromText("d2d4");
const Move C2C4 = moveFromText("c2c4");
const Move G1F3 = moveFromText("g1f3");

class BookTest : public ::testing::Test {
 protected:
  std::string path = bookTempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());

  void openBook(const std::vector<BookRecord>& records) {
    writeBookFile(path, records);
    ASSERT_TRUE(bookOpen(path.c_str()));
    bookSeedDraw(12345);
  }
  // How often each move is picked over n probes.
  std::map<Move, int> tally(uint64_t key, int selectivity, int n) {
    std::map<Move, int> counts;
    for (int i = 0; i < n; i++) counts[bookProbeKey(key, selectivity)]++;
    return counts;
  }
  void TearDown() override {
    bookOpen("/nonexistent/varnel/book");  // closes the file
    std::filesystem::remove(path);
  }
};

TEST(BookFormat, RecordIsLittleEndianTwelveBytes) {
  BookEntry e = makeBookEntry(0x0807060504030201ull, Move(0x3424), -2);
  const uint8_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0x24, 0x34, 0xFE, 0xFF};
  EXPECT_EQ(std::memcmp(&e, expected, 12), 0);
  EXPECT_EQ(bookEntryKey(&e), 0x0807060504030201ull);
  EXPECT_EQ(bookEntryMove(&e), Move(0x3424));
  EXPECT_EQ(bookEntryWeight(&e), -2);
}

TEST(BookFormat, KeyComparesSixStoredBytesUnsignedFromTheLowest) {
  BookEntry rec = makeBookEntry(0x0000010203040580ull, E2E4, 1);
  EXPECT_EQ(bookKeyCompare(0x0000010203040580ull, &rec), 0);
  EXPECT_EQ(bookKeyCompare(0xFFFF010203040580ull, &rec), 0);  // bytes 6 and 7 never count
  EXPECT_LT(bookKeyCompare(0x000001020304057Full, &rec), 0);  // byte 0 as unsigned
  EXPECT_GT(bookKeyCompare(0x00000102030405FFull, &rec), 0);
  EXPECT_GT(bookKeyCompare(0x0000000000000081ull, &rec), 0);  // byte 0 decides first
  EXPECT_GT(bookKeyCompare(0x0000FF0203040580ull, &rec), 0);  // byte 5, unsigned
  EXPECT_LT(bookKeyCompare(0x0000000203040580ull, &rec), 0);
}

TEST(BookFormat, DrawGeneratorIsTheCongruentialGenerator) {
  bookSeedDraw(1);
  EXPECT_EQ(bookDraw(), 41);
  EXPECT_EQ(bookDraw(), 18467);
  EXPECT_EQ(bookDraw(), 6334);
  bookSeedDraw(0);
  EXPECT_EQ(bookDraw(), 38);
}

TEST(BookFormat, MoveTextsOfTheWriter) {
  EXPECT_EQ(moveFromText("e2e4"), Move(0x3414));
  EXPECT_EQ(moveFromText("e7e8q"), Move(0x7464));
  EXPECT_EQ(moveFromText("e7e8n"), Move(0x7464 + 0x3000));
  EXPECT_EQ(moveFromText("e2e1r"), Move(0x0414 - 0x1000));
}

TEST_F(BookTest, NoFileAnswersNothing) {
  EXPECT_FALSE(bookOpen("/nonexistent/varnel/book"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(openingBook.file, nullptr);
  EXPECT_EQ(bookProbeKey(KEY_A, 15), NO_MOVE);
}

TEST_F(BookTest, DirectoryIsNoBook) {
  EXPECT_FALSE(bookOpen(std::filesystem::temp_directory_path().c_str()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(openingBook.file, nullptr);
}

TEST_F(BookTest, EmptyFile) {
  openBook({});
  EXPECT_EQ(openingBook.recordCount, 0);
  EXPECT_EQ(bookProbeKey(KEY_A, 15), NO_MOVE);
  EXPECT_EQ(bookProbeKey(0, 15), NO_MOVE);
}

TEST_F(BookTest, OneRecordBookAnswers) {
  openBook({{KEY_A, E2E4, 10}});
  EXPECT_EQ(bookProbeKey(KEY_A, 15), E2E4);
  EXPECT_EQ(bookProbeKey(KEY_B, 15), NO_MOVE);
  EXPECT_EQ(bookProbeKey(0, 15), NO_MOVE);  // below the only record
}

TEST_F(BookTest, EveryRecordOfALargerBookIsFound) {
  std::vector<BookRecord> records;
  for (int i = 0; i < 257; i++) records.push_back({0x9E3779B97F4A7C15ull * (i + 1), Move(0x1000 + i), 1});
  openBook(records);
  for (const BookRecord& r : records) EXPECT_EQ(bookProbeKey(r.key, 15), r.move) << std::hex << r.key;
  EXPECT_EQ(bookProbeKey(0x9E3779B97F4A7C15ull * 1000, 15), NO_MOVE);
}

// First and last positions of the file: the scans stop at its ends and each
// entry is gathered once, so two equal weights are picked about equally often.
TEST_F(BookTest, FirstAndLastPositionsOfTheFile) {
  openBook({{KEY_A, E2E4, 100}, {KEY_A, D2D4, 100}, {KEY_B, G1F3, 5},
            {KEY_C, C2C4, 100}, {KEY_C, G1F3, 100}});
  for (auto [key, m1, m2] : {std::tuple{KEY_A, E2E4, D2D4}, std::tuple{KEY_C, C2C4, G1F3}}) {
    auto counts = tally(key, 0, 4000);
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_NEAR(double(counts[m1]) / counts[m2], 1.0, 0.15);
  }
  EXPECT_EQ(bookProbeKey(KEY_B, 15), G1F3);
}

TEST_F(BookTest, WeightZeroIsNeverPicked) {
  openBook({{KEY_A, E2E4, 0}});
  EXPECT_EQ(bookProbeKey(KEY_A, 0), NO_MOVE);
  openBook({{KEY_A, E2E4, 0}, {KEY_A, D2D4, 3}});
  auto counts = tally(KEY_A, 0, 200);
  EXPECT_EQ(counts[D2D4], 200);
}

TEST_F(BookTest, SelectivityCutsTheRareMove) {
  openBook({{KEY_A, E2E4, 60}, {KEY_A, D2D4, 30}, {KEY_A, C2C4, 10}});
  auto counts = tally(KEY_A, 15, 9000);
  EXPECT_EQ(counts[C2C4], 0);
  EXPECT_EQ(counts[NO_MOVE], 0);
  EXPECT_NEAR(double(counts[E2E4]) / counts[D2D4], 2.0, 0.15);
  // Without selectivity every move takes its share.
  counts = tally(KEY_A, 0, 9000);
  EXPECT_NEAR(counts[C2C4] / 9000.0, 0.10, 0.02);
}

TEST_F(BookTest, HighSelectivityKeepsTheLargestWeight) {
  openBook({{KEY_A, E2E4, 40}, {KEY_A, D2D4, 35}, {KEY_A, C2C4, 25}});
  auto counts = tally(KEY_A, 30, 500);  // cut = min(30, 40): only the 25 goes
  EXPECT_EQ(counts[C2C4], 0);
  EXPECT_GT(counts[D2D4], 0);
  counts = tally(KEY_A, 1000000, 500);  // out of limits: only the best stays
  EXPECT_EQ(counts[E2E4], 500);
}

TEST_F(BookTest, KeysDifferingInTheTopTwoBytesShareEntries) {
  openBook({{0x0000123456789ABCull, E2E4, 5}});
  EXPECT_EQ(bookProbeKey(0xFFFF123456789ABCull, 15), E2E4);
  EXPECT_EQ(bookProbeKey(0x1234123456789ABCull, 15), E2E4);
}

TEST_F(BookTest, TrailingBytesAreIgnored) {
  std::vector<uint8_t> bytes;
  for (auto [key, move] : {std::pair{KEY_A, E2E4}, std::pair{KEY_B, D2D4}}) {
    BookEntry e = makeBookEntry(key, move, 7);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e) + 12);
  }
  bytes.push_back(0xFF);  // 25 bytes: two records
  writeRawFile(path, bytes);
  ASSERT_TRUE(bookOpen(path.c_str()));
  EXPECT_EQ(openingBook.recordCount, 2);
  EXPECT_EQ(bookProbeKey(KEY_A, 15), E2E4);
  EXPECT_EQ(bookProbeKey(KEY_B, 15), D2D4);
}

// More entries than the gather list holds, with neighbours on both sides.
TEST_F(BookTest, PositionOfOneHundredFiftyEntries) {
  std::vector<BookRecord> records = {{KEY_A, E2E4, 1}, {KEY_C, E2E4, 1}};
  for (int i = 0; i < 150; i++) records.push_back({KEY_B, Move(0x2000 + i), 1 + i % 3});
  openBook(records);
  auto counts = tally(KEY_B, 0, 3000);
  EXPECT_EQ(counts.count(NO_MOVE), 0u);
  EXPECT_LE(counts.size(), size_t(BOOK_GATHER_MAX));
  EXPECT_GT(counts.size(), 50u);
  for (auto [move, n] : counts) EXPECT_TRUE(move >= 0x2000 && move < 0x2000 + 150) << move;
}

// Weights that break the 16-bit sum rule: no negative modulus, both still drawn.
TEST_F(BookTest, WeightSumAboveSixteenBits) {
  openBook({{KEY_A, E2E4, 30000}, {KEY_A, D2D4, 30000}});
  auto counts = tally(KEY_A, 0, 2000);
  EXPECT_EQ(counts[NO_MOVE], 0);
  EXPECT_GT(counts[E2E4], 500);
  EXPECT_GT(counts[D2D4], 500);
}

TEST_F(BookTest, NegativeWeightsNeverTakePart) {
  openBook({{KEY_A, E2E4, -1}, {KEY_A, D2D4, -1}});  // sum -2, all cut: nothing left
  EXPECT_EQ(bookProbeKey(KEY_A, 0), NO_MOVE);
  openBook({{KEY_A, E2E4, -50}, {KEY_A, D2D4, 5}, {KEY_A, C2C4, -1}});
  for (int sel : {0, 15, 30}) {
    auto counts = tally(KEY_A, sel, 100);
    EXPECT_EQ(counts[D2D4], 100) << sel;
  }
}

TEST_F(BookTest, ReopeningReplacesTheBook) {
  openBook({{KEY_A, E2E4, 1}});
  std::string other = path + "_other";
  writeBookFile(other, {{KEY_B, D2D4, 1}});
  ASSERT_TRUE(bookOpen(other.c_str()));
  EXPECT_EQ(bookProbeKey(KEY_A, 15), NO_MOVE);
  EXPECT_EQ(bookProbeKey(KEY_B, 15), D2D4);
  EXPECT_FALSE(bookOpen((other + "_missing").c_str()));
  EXPECT_EQ(bookProbeKey(KEY_B, 15), NO_MOVE);
  std::filesystem::remove(other);
}

// Books keyed by real positions, probed on the own copy's game position as
// the think does: a drawn move is played only when it is legal there.
class BookPositionTest : public BookTest {
 protected:
  static void SetUpTestSuite() { initEngine(1 << 20); }
  void setUpGame(const std::string& fen) {
    ASSERT_EQ(parseFen(fen.c_str()), 0) << fen;
    ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0) << fen;
  }
};

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// The white bishop on e2 is pinned to its king by the rook on e8.
const std::string PINNED = "4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1";

TEST_F(BookPositionTest, KeysComeFromTheEngineCode) {
  setUpGame(START);
  EXPECT_EQ(keyOfFen(START), gamePosition.key);
  // The position after a move played has the key of its FEN (en passant and
  // clocks are no part of a key), so a book written from FENs answers the game.
  ASSERT_EQ(playMove(moveFromText("e2e4")), 0);
  EXPECT_EQ(keyOfFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), gamePosition.key);
  EXPECT_NE(keyOfFen(START), gamePosition.key);
  EXPECT_NE(keyOfFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"), gamePosition.key);
}

TEST_F(BookPositionTest, AnswersTheGamePosition) {
  const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  openBook({fenRecord(START, "e2e4", 60), fenRecord(START, "d2d4", 30), fenRecord(START, "c2c4", 10),
            fenRecord(afterE4, "c7c5", 5)});
  setUpGame(START);
  std::map<Move, int> counts;
  for (int i = 0; i < 3000; i++) counts[bookProbe(&gamePosition, 15)]++;
  EXPECT_EQ(counts[moveFromText("c2c4")], 0);
  EXPECT_EQ(counts[NO_MOVE], 0);
  EXPECT_NEAR(double(counts[moveFromText("e2e4")]) / counts[moveFromText("d2d4")], 2.0, 0.2);
  ASSERT_EQ(playMove(moveFromText("e2e4")), 0);
  EXPECT_EQ(bookProbe(&gamePosition, 15), moveFromText("c7c5"));
  ASSERT_EQ(playMove(moveFromText("c7c5")), 0);
  EXPECT_EQ(bookProbe(&gamePosition, 15), NO_MOVE);
}

// A corrupt book, or another position whose key agrees in the six bytes
// compared: a move that is not legal is refused and the engine searches.
TEST_F(BookPositionTest, IllegalBookMovesAreRefused) {
  struct Case {
    std::string fen, move;
    bool legal;
  } cases[] = {
      {START, "e2e5", false},   // not a move of the position
      {START, "e7e5", false},   // the other side's move
      {START, "g1f3", true},
      {PINNED, "e2d3", false},  // the generator gives it; it leaves the king capturable
      {PINNED, "e1d1", true},
      {PINNED, "e1e2", false},  // onto its own piece
      {"r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},
      {"4k3/8/8/8/8/8/8/r3K2R w K - 0 1", "e1g1", false},  // out of check
      {"4kr2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},  // through an attacked square
      {"4k3/8/8/8/8/8/8/4K2r w - - 0 1", "e1f1", false},  // into check
      {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", false},  // blocked by the king
      {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", true},  // under-promotion coded as the generator does
      {"3k4/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", true},
      {"4k3/8/8/8/8/8/3p4/K7 b - - 0 1", "d2d1r", true},
      {"8/8/8/K2pP3/8/8/8/7k w - d6 0 1", "e5d6", true},
      {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6", false},  // en passant opens the rank to the king
  };
  for (const Case& c : cases) {
    openBook({fenRecord(c.fen, c.move, 1)});
    setUpGame(c.fen);
    Move expected = c.legal ? moveFromText(c.move) : NO_MOVE;
    EXPECT_EQ(bookProbe(&gamePosition, 0), expected) << c.fen << " " << c.move;
    EXPECT_EQ(bookProbeKey(gamePosition.key, 0), moveFromText(c.move));  // the record itself is found
  }
  // A key that agrees only in the six compared bytes shares the entries: its move
  // counts only where it is legal.
  setUpGame(PINNED);
  uint64_t twin = gamePosition.key ^ 0xABCD000000000000ull;
  openBook({{twin, moveFromText("e2e4"), 1}});
  EXPECT_EQ(bookProbe(&gamePosition, 0), NO_MOVE);
  openBook({{twin, moveFromText("e1f2"), 1}});
  EXPECT_EQ(bookProbe(&gamePosition, 0), moveFromText("e1f2"));
}

// The check uses the position's board for its trial moves and leaves it as it was.
TEST_F(BookPositionTest, TheCheckLeavesThePositionAlone) {
  setUpGame(PINNED);
  Position before;
  copyPosition(&before, &gamePosition);
  openBook({fenRecord(PINNED, "e2d3", 1), fenRecord(PINNED, "e2d3", 1)});
  EXPECT_EQ(bookProbe(&gamePosition, 0), NO_MOVE);
  EXPECT_EQ(gamePosition.key, before.key);
  EXPECT_EQ(gamePosition.allBits, before.allBits);
  EXPECT_EQ(gamePosition.pg->at(0x14)->square, 0x14);
  openBook({fenRecord(PINNED, "e1f1", 1)});
  EXPECT_EQ(bookProbe(&gamePosition, 0), moveFromText("e1f1"));
  EXPECT_EQ(keyOfFen(PINNED), gamePosition.key);
}

}  // namespace
