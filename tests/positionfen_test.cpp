// Game positions written back as FEN texts: the text of a table of positions
// set up or reached by play, and its set-up giving the same position again.
#include "positionfen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "game.h"
#include "gamerestart.h"
#include "mirror_game.h"

namespace {

struct Case {
  const char* fen;  // none: the start position
  std::vector<std::string> moves;
  const char* written;
};

const std::vector<Case> CASES = {
    {nullptr, {}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
    // En passant after every double step, for either side.
    {nullptr, {"e2e4"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3"},
    {nullptr, {"e2e4", "d7d5", "e4e5", "f7f5"}, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6"},
    {nullptr, {"e2e4", "d7d5", "e4e5", "f7f5", "g1f3"}, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/5N2/PPPP1PPP/RNBQKB1R b KQkq -"},
    {"4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", {"e2e4"}, "4k3/8/8/8/3pP3/8/8/4K3 b - e3"},
    // Castling rights: lost by castling, by a king move, by a rook move.
    {nullptr,
     {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1"},
     "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"h1h2", "a8a7"}, "4k2r/r7/8/8/8/8/7R/R3K3 w Qk -"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8d8"}, "r2k3r/8/8/8/8/8/8/R3K2R w KQ -"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", {}, "r3k2r/8/8/8/8/8/8/R3K2R w Kq -"},
    // Promoted pieces, in the slots of pawns, beside the original ones.
    {"k7/4P3/8/8/8/8/8/Q3K3 w - - 0 1", {"e7e8q"}, "k3Q3/8/8/8/8/8/8/Q3K3 b - -"},
    {"7k/P7/8/8/8/8/8/K7 w - - 0 1", {"a7a8n"}, "N6k/8/8/8/8/8/8/K7 b - -"},
    {"4k3/8/8/8/8/8/3p4/K7 b - - 0 1", {"d2d1r"}, "4k3/8/8/8/8/8/8/K2r4 w - -"},
    {"QQQQ3k/QQQQ4/8/8/8/8/8/K7 w - - 0 1", {}, "QQQQ3k/QQQQ4/8/8/8/8/8/K7 w - -"},
    {"rnbqkbnr/pppppppp/8/8/8/8/8/RNBQKBNR b - - 0 1", {"e7e5"}, "rnbqkbnr/pppp1ppp/8/4p3/8/8/8/RNBQKBNR w - e6"},
};

class PositionFenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { initEngine(1 << 20); }
};

}  // namespace

TEST_F(PositionFenTest, WritesTheGamePositionAndReadsBackAsIt) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.written);
    ASSERT_TRUE(setMirrorGame(c.fen, c.moves));
    PositionFacts facts = factsOf(&gamePosition);
    std::string written = positionFen(&gamePosition);
    EXPECT_EQ(written, c.written);
    ASSERT_EQ(parseFen(written.c_str()), 0);
    ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
    EXPECT_EQ(factsOf(&gamePosition), facts);
    EXPECT_EQ(positionFen(&gamePosition), written);
  }
}
