#include <gtest/gtest.h>
#include <gtb-probe.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tablebase_dir.h"
#include "tbprobe.h"

namespace {

constexpr int EMPTY = 6;
constexpr int WHITE = 1, BLACK = -1;

struct Board {
  signed char codes[64];
};

// The piece placement of a FEN as piece codes a1..h8.
Board fromFen(const std::string& placement) {
  static const std::string LETTERS = "kqrbnp PNBRQK";
  Board b;
  std::fill(std::begin(b.codes), std::end(b.codes), EMPTY);
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      b.codes[rank * 8 + file++] = (signed char)LETTERS.find(c);
    }
  }
  return b;
}

// Colours swapped and the board turned top to bottom: the same game for the other side.
Board mirrored(const Board& b) {
  Board m;
  for (int sq = 0; sq < 64; ++sq) {
    int code = b.codes[sq ^ 56];
    m.codes[sq] = (signed char)(code == EMPTY ? EMPTY : 12 - code);
  }
  return m;
}

class TbProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = packagedTables();
    if (dir.empty())
      GTEST_SKIP() << "the three-men Gaviota tables of the Debian package gaviotatb are not installed "
                      "(apt-get install gaviotatb)";
    ASSERT_EQ(tbInitialize(dir.c_str()), 3);
    tbHits = 0;
  }

  // {answered, count}
  static std::pair<int, int> probe(const Board& b, int side, int ep = 0) {
    int count = 12345;
    int found = onTablebaseProbe(b.codes, side, ep, &count);
    return {found, count};
  }
};

// The count straight from Gaviota's plies to mate, for the side to move.
std::pair<int, int> libraryCount(const Board& b, int side) {
  static const unsigned char GTB_PIECE[13] = {tb_KING, tb_QUEEN, tb_ROOK, tb_BISHOP, tb_KNIGHT, tb_PAWN, tb_NOPIECE,
                                              tb_PAWN, tb_KNIGHT, tb_BISHOP, tb_ROOK, tb_QUEEN, tb_KING};
  unsigned squares[2][8];
  unsigned char pieces[2][8];
  int n[2] = {0, 0};
  for (int sq = 0; sq < 64; ++sq) {
    int code = b.codes[sq];
    if (code == EMPTY) continue;
    int colour = code > EMPTY ? 0 : 1;
    squares[colour][n[colour]] = unsigned(sq);
    pieces[colour][n[colour]++] = GTB_PIECE[code];
  }
  for (int c = 0; c < 2; ++c) {
    squares[c][n[c]] = tb_NOSQUARE;
    pieces[c][n[c]] = tb_NOPIECE;
  }
  unsigned stm = side == WHITE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, info = 0, plies = 0;
  if (!tb_probe_hard(stm, tb_NOSQUARE, tb_NOCASTLE, squares[0], squares[1], pieces[0], pieces[1], &info, &plies))
    return {0, 0};
  if (info == tb_DRAW) return {1, 0};
  if (info != tb_WMATE && info != tb_BMATE) return {0, 0};
  bool moverWins = (info == tb_WMATE) == (stm == tb_WHITE_TO_MOVE);
  return {1, moverWins ? int(plies + 1) / 2 : -int(plies / 2) - 1};
}

}  // namespace

// Hand-counted mates: n > 0 the side to move mates on its n-th move; -1 it is
// mated already, -2 it is mated on the opponent's first move.
TEST_F(TbProbe, HandCountedMates) {
  struct Case {
    const char* placement;
    int side;
    int count;
  } cases[] = {
      {"k7/2K5/8/8/8/8/8/1Q6", WHITE, 1},   // Qb7#
      {"k7/2K5/8/8/8/8/8/1Q6", BLACK, -2},  // Ka7 forced, Qb7#
      {"k7/1QK5/8/8/8/8/8/8", BLACK, -1},   // mated
      {"k7/8/1K6/8/8/8/8/7R", WHITE, 1},    // Rh8#
      {"k6R/8/1K6/8/8/8/8/8", BLACK, -1},   // mated
      {"K7/8/1k6/8/8/8/8/7r", BLACK, 1},    // the rook is Black's: Rh8#
      {"K6r/8/1k6/8/8/8/8/8", WHITE, -1},
      {"7r/8/8/8/8/1k6/8/K7", BLACK, 1},    // Rh1#
      {"7r/8/8/8/8/1k6/8/K7", WHITE, -2},   // Kb1 forced, then Rh1#
      {"8/8/8/8/8/1k6/8/K6r", WHITE, -1},   // mated on a1
  };
  int hits = 0;
  for (const Case& c : cases) {
    auto [found, count] = probe(fromFen(c.placement), c.side);
    EXPECT_EQ(found, 1) << c.placement;
    EXPECT_EQ(count, c.count) << c.placement << " side " << c.side;
    EXPECT_EQ(tbHits, ++hits);
  }
}

// Every colour and side against the distances the library reports, and the
// mirrored position (the other colour holding the piece) gives the same count.
TEST_F(TbProbe, RandomPositionsMatchTheLibrary) {
  std::mt19937 rng(20261214);
  const int pieces[] = {11, 10, 7};  // White queen, rook, pawn
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    Board b;
    std::fill(std::begin(b.codes), std::end(b.codes), EMPTY);
    int wk = int(rng() % 64), bk = int(rng() % 64), sq = int(rng() % 64);
    int piece = pieces[i % 3];
    if (wk == bk || sq == wk || sq == bk || (piece == 7 && (sq < 8 || sq >= 56))) continue;
    if (std::abs(wk % 8 - bk % 8) <= 1 && std::abs(wk / 8 - bk / 8) <= 1) continue;
    b.codes[wk] = 12;
    b.codes[bk] = 0;
    b.codes[sq] = (signed char)piece;
    int side = rng() % 2 ? WHITE : BLACK;
    auto expected = libraryCount(b, side);
    if (!expected.first) continue;
    auto got = probe(b, side);
    ASSERT_EQ(got, expected) << "piece " << piece << " squares " << wk << " " << bk << " " << sq << " side " << side;
    ASSERT_EQ(probe(mirrored(b), -side), expected);
    ++compared;
  }
  EXPECT_GT(compared, 1500);
  EXPECT_EQ(tbHits, 2 * compared);
}

TEST_F(TbProbe, PawnEndingsWinAndDraw) {
  for (int side : {WHITE, BLACK}) {
    Board win = fromFen("4k3/8/4K3/4P3/8/8/8/8");  // king in front on the sixth rank
    EXPECT_EQ(probe(win, side).first, 1);
    EXPECT_GT(probe(win, side).second * side, 0) << side;
    EXPECT_EQ(probe(mirrored(win), -side), probe(win, side));

    Board rookPawn = fromFen("k7/8/1K6/P7/8/8/8/8");  // the defending king in the corner
    EXPECT_EQ(probe(rookPawn, side), std::make_pair(1, 0)) << side;
    EXPECT_EQ(probe(mirrored(rookPawn), -side), std::make_pair(1, 0)) << side;
  }
}

TEST_F(TbProbe, DrawAnswersZeroAndCountsAHit) {
  auto answer = probe(fromFen("8/8/8/4k3/8/8/8/1B2K3"), WHITE);
  EXPECT_EQ(answer, std::make_pair(1, 0));
  EXPECT_EQ(tbHits, 1);
}

TEST_F(TbProbe, NoTableAnswersNothing) {
  const char* placements[] = {
      "k7/8/8/8/8/8/8/KQr5",          // four men
      "k7/8/8/8/8/8/8/KQQ5",          // four men, one side
      "k7/8/8/8/8/8/8/KQQQQ3",        // four queens: more of a kind than a list holds
      "k7/8/8/8/8/8/PPPPPPPP/K7",     // more men than any table
      "8/8/8/8/8/8/8/KQ6",            // no Black king
      "k7/8/8/8/8/8/8/KKQ5",          // two White kings
  };
  for (const char* p : placements) {
    int count = 12345;
    EXPECT_EQ(onTablebaseProbe(fromFen(p).codes, WHITE, 0, &count), 0) << p;
    EXPECT_EQ(count, 12345) << p;
  }
  Board bad = fromFen("k7/8/8/8/8/8/8/KQ6");
  bad.codes[30] = 13;  // no piece code
  EXPECT_EQ(probe(bad, WHITE).first, 0);
  bad.codes[30] = -1;
  EXPECT_EQ(probe(bad, WHITE).first, 0);
  EXPECT_EQ(tbHits, 0);
}

TEST_F(TbProbe, NoTablesRegistered) {
  ASSERT_EQ(tbInitialize("C:\\TBs"), 0);
  EXPECT_EQ(probe(fromFen("k7/2K5/8/8/8/8/8/1Q6"), WHITE).first, 0);
  EXPECT_EQ(tbHits, 0);
}

// The layer takes no en-passant square on a1: only a 0 turned into "none" answers.
TEST_F(TbProbe, EnPassantNoneAndSquare) {
  Board b = fromFen("4k3/8/4K3/8/4P3/8/8/8");  // e2-e4 just played, Black to move
  auto plain = probe(b, BLACK, 0);
  EXPECT_EQ(plain.first, 1);
  EXPECT_EQ(probe(b, BLACK, 20), plain);  // e3
  EXPECT_EQ(probe(b, WHITE, 9).first, 0);  // no en-passant square for White on b2
}
