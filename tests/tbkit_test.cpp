#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tablebase_dir.h"
#include "tbkit.h"

namespace {

#define REQUIRE_TABLES(dir)                                                                      \
  if ((dir).empty()) GTEST_SKIP() << "the three-men Gaviota tables of the Debian package gaviotatb " \
                                     "are not installed (apt-get install gaviotatb)"

std::string emptyDirectory() {
  auto dir = std::filesystem::temp_directory_path() / "varnel_tbkit_empty";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Counters: White pawn..queen, Black pawn..queen.
constexpr int32_t KQK[TB_COUNTER_COUNT] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr int32_t KKQ[TB_COUNTER_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// A list with the king on `king` and one piece of `kind` on `square`.
void setList(int32_t list[TB_LIST_SIZE], int king, int kind = -1, int square = 0) {
  for (int i = 0; i < TB_LIST_SIZE; ++i) list[i] = -1;
  list[TB_KING_SLOT] = king;
  if (kind >= 0) list[kind * TB_SLOTS_PER_KIND] = square;
}

constexpr int QUEEN = 4, PAWN = 0;

}  // namespace

TEST(TbKit, InitializeCountsMenAndForgetsEarlierTables) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  EXPECT_EQ(tbInitialize(dir.c_str()), 3);
  EXPECT_GT(tbFindTable(KQK), 0);

  EXPECT_EQ(tbInitialize(emptyDirectory().c_str()), 0);
  EXPECT_EQ(tbFindTable(KQK), 0);
  EXPECT_EQ(tbIsRegistered(1, 0), 0);

  EXPECT_EQ(tbInitialize(dir.c_str()), 3);
  EXPECT_EQ(tbInitialize("C:\\TBs"), 0);
  EXPECT_EQ(tbFindTable(KQK), 0);
  EXPECT_EQ(tbInitialize(""), 0);
  EXPECT_EQ(tbInitialize(nullptr), 0);
}

TEST(TbKit, DirectoryListsAndSchemes) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  const std::string lists[] = {
      "C:\\TBs;" + dir,
      emptyDirectory() + "," + dir,
      " " + dir + " ;",
      packagedTables(".cp1") + ";" + dir + "," + packagedTables(".cp2"),
  };
  for (const std::string& list : lists) {
    EXPECT_EQ(tbInitialize(list.c_str()), 3) << list;
    EXPECT_GT(tbFindTable(KQK), 0) << list;
  }
  for (const char* suffix : {".cp1", ".cp2", ".cp3"}) {
    std::string other = packagedTables(suffix);
    if (other.empty()) continue;
    EXPECT_EQ(tbInitialize(other.c_str()), 3) << other;
    int32_t white[TB_LIST_SIZE], black[TB_LIST_SIZE];
    setList(white, 40, QUEEN, 1);  // Ka6 Qb1 v Ka8: Qb7 mates
    setList(black, 56);
    int t = tbFindTable(KQK);
    EXPECT_EQ(tbProbe(t, 0, calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 0)), 32766) << other;
  }
}

TEST(TbKit, FindTableByMaterial) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  int t = tbFindTable(KQK);
  EXPECT_GT(t, 0);
  EXPECT_EQ(tbFindTable(KKQ), -t);
  EXPECT_EQ(tbIsRegistered(t, 0), 1);
  EXPECT_EQ(tbIsRegistered(t, 1), 1);
  EXPECT_EQ(tbIsRegistered(t, 2), 0);
  EXPECT_EQ(tbIsRegistered(0, 0), 0);

  const int32_t none[TB_COUNTER_COUNT] = {};
  const int32_t kqkq[TB_COUNTER_COUNT] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t kqqk[TB_COUNTER_COUNT] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  const int32_t tooMany[TB_COUNTER_COUNT] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t negative[TB_COUNTER_COUNT] = {0, 0, 0, 0, 1, 0, 0, 0, 0, -1};
  for (const int32_t* c : {none, kqkq, kqqk, tooMany, negative}) EXPECT_EQ(tbFindTable(c), 0);
  for (int kind = 0; kind < 4; ++kind) {  // kpk, knk, kbk, krk
    int32_t c[TB_COUNTER_COUNT] = {};
    c[kind] = 1;
    EXPECT_GT(tbFindTable(c), 0) << kind;
  }
}

// Values for the side to move: 32767 - n when it mates on its n-th move,
// -32767 + n when the opponent mates on its n-th move.
TEST(TbKit, ValuesCountMovesToMate) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  int t = tbFindTable(KQK);
  int32_t white[TB_LIST_SIZE], black[TB_LIST_SIZE];
  auto probe = [&](int side) { return tbProbe(t, side, calcIndex(t, side, white, black, TB_NO_EN_PASSANT, 0)); };

  setList(white, 50, QUEEN, 1);  // Kc7 Qb1 v Ka8
  setList(black, 56);
  EXPECT_EQ(probe(0), 32766);   // Qb7 mates
  EXPECT_EQ(probe(1), -32766);  // Ka7 is forced, then Qb7 mates
  setList(white, 50, QUEEN, 49);  // Kc7 Qb7 v Ka8: mated already
  EXPECT_EQ(probe(1), -32767);
  setList(white, 40, QUEEN, 1);  // Ka6 Qb1 v Ka8, Black to move: stalemate
  EXPECT_EQ(probe(1), 0);
  setList(white, 48, QUEEN, 1);  // kings side by side
  EXPECT_EQ(probe(0), TB_NO_VALUE);
}

TEST(TbKit, InvertedListsGiveTheSamePosition) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  int32_t c[TB_COUNTER_COUNT] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int t = tbFindTable(c);
  ASSERT_GT(t, 0);
  int32_t white[TB_LIST_SIZE], black[TB_LIST_SIZE], whiteUp[TB_LIST_SIZE], blackUp[TB_LIST_SIZE];
  setList(white, 44, PAWN, 36);  // Ke6 Pe5 v Ke8
  setList(black, 60);
  setList(whiteUp, 44 ^ 56, PAWN, 36 ^ 56);
  setList(blackUp, 60 ^ 56);
  for (int side = 0; side < 2; ++side) {
    uint64_t plain = calcIndex(t, side, white, black, TB_NO_EN_PASSANT, 0);
    EXPECT_EQ(calcIndex(t, side, whiteUp, blackUp, TB_NO_EN_PASSANT, 1), plain);
    EXPECT_GT(tbProbe(t, side, plain) * (side == 0 ? 1 : -1), 0) << side;  // a win either way
  }
}

TEST(TbKit, RejectsWhatIsNoPosition) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  int32_t c[TB_COUNTER_COUNT] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int t = tbFindTable(c);
  int32_t white[TB_LIST_SIZE], black[TB_LIST_SIZE];
  setList(black, 60);

  setList(white, 44, PAWN, 64);  // off the board
  EXPECT_EQ(calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 0), TB_BAD_INDEX);
  setList(white, 44, PAWN, 36);
  EXPECT_EQ(calcIndex(t, 0, white, black, 0, 0), TB_BAD_INDEX);  // a1 is never an en-passant square
  EXPECT_EQ(calcIndex(t, 0, white, black, 36, 0), TB_BAD_INDEX);
  EXPECT_EQ(calcIndex(t + 100, 0, white, black, TB_NO_EN_PASSANT, 0), TB_BAD_INDEX);
  EXPECT_EQ(calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 2), TB_BAD_INDEX);
  EXPECT_EQ(tbProbe(t, 0, TB_BAD_INDEX), TB_NO_VALUE);

  setList(white, 44, PAWN, 60);  // pawn on the Black king's square
  EXPECT_EQ(tbProbe(t, 0, calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 0)), TB_NO_VALUE);
  setList(white, 44, PAWN, 62);  // pawn on the last rank
  EXPECT_EQ(tbProbe(t, 0, calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 0)), TB_NO_VALUE);

  // An en-passant square no pawn has passed is ignored.
  setList(white, 44, PAWN, 28);  // Ke6 Pe4 v Ke8, Black to move
  uint64_t plain = calcIndex(t, 1, white, black, TB_NO_EN_PASSANT, 0);
  EXPECT_EQ(tbProbe(t, 1, calcIndex(t, 1, white, black, 20, 0)), tbProbe(t, 1, plain));
  EXPECT_EQ(tbProbe(t, 1, calcIndex(t, 1, white, black, 21, 0)), tbProbe(t, 1, plain));
}

TEST(TbKit, CacheSizeBeforeAndAfterInitialize) {
  std::string dir = packagedTables();
  REQUIRE_TABLES(dir);
  ASSERT_EQ(tbInitialize(emptyDirectory().c_str()), 0);
  EXPECT_EQ(tbSetCacheSize(nullptr, 4 << 20), 0);  // kept for the next initialisation
  ASSERT_EQ(tbInitialize(dir.c_str()), 3);
  EXPECT_EQ(tbSetCacheSize(nullptr, 0), 0);
  std::vector<char> buffer(1 << 20);
  EXPECT_EQ(tbSetCacheSize(buffer.data(), buffer.size()), 1);
  int t = tbFindTable(KQK);
  int32_t white[TB_LIST_SIZE], black[TB_LIST_SIZE];
  setList(white, 40, QUEEN, 1);
  setList(black, 56);
  EXPECT_EQ(tbProbe(t, 0, calcIndex(t, 0, white, black, TB_NO_EN_PASSANT, 0)), 32766);
}
