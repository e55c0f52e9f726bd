// The game mirror on the program's own engine copy: move texts, the mirror's
// game moves and the classification of the position after the last one.
#include "mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "game.h"
#include "game_walk.h"
#include "hash.h"
#include "mirror_game.h"

namespace {

using Texts = std::vector<std::string>;

// "e7e8n" as the engine's Move; "" is NO_MOVE.
Move code(const std::string& text) {
  if (text.empty()) return NO_MOVE;
  int from = (text[0] - 'a') + 16 * (text[1] - '1');
  int to = (text[2] - 'a') + 16 * (text[3] - '1');
  Move m = makeMoveCode(from, to);
  if (text.size() < 5) return m;
  int offset = text[4] == 'r' ? PROMOTE_ROOK : text[4] == 'b' ? PROMOTE_BISHOP : PROMOTE_KNIGHT;
  return Move(rankOf(to) == 7 ? m + offset : m - offset);
}

class MirrorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { initEngine(1 << 20); }

  static bool setGame(const char* fen, const Texts& moves = {}) { return setMirrorGame(fen, moves); }
};

}  // namespace

TEST_F(MirrorTest, MoveTexts) {
  const char* castling = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
  const char* blackCastling = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1";
  const char* whitePromotion = "7k/4P3/8/8/8/8/8/4K3 w - - 0 1";
  const char* blackPromotion = "4k3/8/8/8/8/8/3p4/K7 b - - 0 1";
  struct Case {
    const char* fen;  // none: the start position
    Texts before;
    std::string text;
    std::string expected;  // "" when no move matches
  };
  const std::vector<Case> cases = {
      // Coordinates, short forms and the marks after them.
      {nullptr, {}, "e2e4", "e2e4"},
      {nullptr, {}, "e2-e4", "e2e4"},
      {nullptr, {}, "e4", "e2e4"},
      {nullptr, {}, "e4+", "e2e4"},
      {nullptr, {}, "e4#", "e2e4"},
      {nullptr, {}, "e4!", "e2e4"},
      {nullptr, {}, "e4+!", ""},  // one mark only
      {nullptr, {}, "Nf3", "g1f3"},
      {nullptr, {}, "Ng1f3", "g1f3"},
      {nullptr, {}, "Ngf3", "g1f3"},
      {nullptr, {}, "N1f3", "g1f3"},
      {nullptr, {}, "Ng1-f3", "g1f3"},
      {nullptr, {}, "g1f3", "g1f3"},
      {nullptr, {}, "nf3", ""},   // piece letters are upper case
      {nullptr, {}, "Pe4", ""},   // no letter for a pawn
      {nullptr, {}, "-e4", ""},   // a separator never comes first
      {nullptr, {}, "xe4", ""},
      {nullptr, {}, "e2e5", ""},
      {nullptr, {}, "e7e5", ""},  // not the side to move
      {nullptr, {}, "", ""},
      {nullptr, {}, std::string(25, 'e'), ""},
      {nullptr, {}, "e2e4" + std::string(16, '+'), ""},
      // Without a piece letter or a from-rank the text names a pawn move,
      // though a knight reaches the square too; coordinates name any piece.
      {nullptr, {}, "f3", "f2f3"},
      {nullptr, {}, "c3", "c2c3"},
      {nullptr, {}, "Nc3", "b1c3"},
      {nullptr, {}, "b1c3", "b1c3"},
      {nullptr, {"e2e4", "e7e5"}, "d3", "d2d3"},
      {nullptr, {"e2e4", "e7e5"}, "e2", ""},  // only pieces reach it
      {nullptr, {"e2e4", "e7e5"}, "Be2", "f1e2"},
      {nullptr, {"e2e4", "d7d5"}, "exd5", "e4d5"},
      {nullptr, {"e2e4", "d7d5"}, "ed5", "e4d5"},
      {nullptr, {"e2e4", "d7d5"}, "Qxd5", ""},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", {}, "exd6", "e5d6"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", {}, "e5d6", "e5d6"},
      // Castling, letter O or digit zero, and the king's own move.
      {castling, {}, "O-O", "e1g1"},
      {castling, {}, "0-0", "e1g1"},
      {castling, {}, "O-O-O", "e1c1"},
      {castling, {}, "0-0-0", "e1c1"},
      {castling, {}, "O-O+", "e1g1"},
      {castling, {}, "e1g1", "e1g1"},
      {castling, {}, "o-o", ""},
      {castling, {}, "O-0", ""},
      {blackCastling, {}, "O-O", "e8g8"},
      {blackCastling, {}, "0-0-0", "e8c8"},
      {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", {}, "O-O", ""},  // into check
      {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", {}, "O-O-O", "e1c1"},
      // Promotions: the plain move is the queen; letters in either case.
      {whitePromotion, {}, "e7e8", "e7e8"},
      {whitePromotion, {}, "e7e8q", "e7e8"},
      {whitePromotion, {}, "e7e8Q", "e7e8"},
      {whitePromotion, {}, "e8q", "e7e8"},
      {whitePromotion, {}, "e8", "e7e8"},
      {whitePromotion, {}, "e7e8n", "e7e8n"},
      {whitePromotion, {}, "e7e8N", "e7e8n"},
      {whitePromotion, {}, "e8n", "e7e8n"},
      {whitePromotion, {}, "e7e8r", "e7e8r"},
      {whitePromotion, {}, "e7e8B", "e7e8b"},
      {whitePromotion, {}, "e7e8=Q", ""},
      {whitePromotion, {}, "e8=N", ""},
      {whitePromotion, {}, "e7e8k", ""},
      {blackPromotion, {}, "d1", "d2d1"},
      {blackPromotion, {}, "d2d1q", "d2d1"},
      {blackPromotion, {}, "d2d1n", "d2d1n"},
      {blackPromotion, {}, "d1R", "d2d1r"},
      {blackPromotion, {}, "d2d1b", "d2d1b"},
      {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", {}, "axb8n", "a7b8n"},
      {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", {}, "a8", "a7a8"},
      // Only legal moves: the own king never left attacked, no king taken.
      {"4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", {}, "Ke2", ""},
      {"4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", {}, "e1e2", ""},
      {"4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", {}, "Kd2", "e1d2"},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", {}, "Bd3", ""},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", {}, "e2d3", ""},
      {"k7/Q7/8/8/8/8/8/K7 w - - 0 1", {}, "a7a8", ""},
      {"k7/Q7/8/8/8/8/8/K7 w - - 0 1", {}, "Qb7", "a7b7"},
      // The knight on c3 is pinned: the other knight's move is the one named.
      {"4k3/8/8/8/1b6/2N5/8/4K1N1 w - - 0 1", {}, "Ne2", "g1e2"},
      {"4k3/8/8/8/1b6/2N5/8/4K1N1 w - - 0 1", {}, "Nce2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.fen != nullptr ? c.fen : "startpos") + std::string(" ") + c.text);
    ASSERT_TRUE(setGame(c.fen, c.before));
    EXPECT_EQ(findMoveByText(c.text.c_str()), code(c.expected));
  }
}

TEST_F(MirrorTest, TextMatchingAPieceNamesTheMoveWhateverTheLegality) {
  // The matcher alone reads the text; legality is findMoveByText's filter.
  ASSERT_TRUE(setGame("4k3/4r3/8/8/8/8/8/4K3 w - - 0 1"));
  EXPECT_TRUE(matchMoveText(&mainBoard, code("e1e2"), "Ke2"));
  EXPECT_FALSE(matchMoveText(&mainBoard, code("e1e2"), "Qe2"));
  EXPECT_FALSE(matchMoveText(&mainBoard, code("e1e2"), "e2"));  // pawn reading
  EXPECT_TRUE(matchMoveText(&mainBoard, code("e1e2"), "e1e2"));
}

TEST_F(MirrorTest, LastMoveClassification) {
  struct Case {
    const char* fen;  // none: the start position
    Texts moves;
    GameResult result;
    int winner;
  };
  const Texts knights = {"g1f3", "g8f6", "f3g1", "f6g8"};
  Texts threefold = knights;
  threefold.insert(threefold.end(), knights.begin(), knights.end());
  const std::vector<Case> cases = {
      {nullptr, {"f2f3", "e7e5", "g2g4", "d8h4"}, resultCheckmate, WINNER_BLACK},
      {nullptr, {"e2e4", "e7e5", "f1c4", "b8c6", "d1h5", "g8f6", "h5f7"}, resultCheckmate, WINNER_WHITE},
      {"k7/8/8/2Q5/8/8/8/7K w - - 0 1", {"c5c7"}, resultStalemate, WINNER_DRAW},
      {nullptr, threefold, resultRepetition, WINNER_DRAW},
      {nullptr, knights, resultNone, GAME_UNDECIDED},  // twice is no draw
      {"k7/8/8/8/8/8/1q6/K7 w - - 0 1", {"a1b2"}, resultMaterial, WINNER_DRAW},
      {"k7/8/8/8/8/8/8/KB6 w - - 0 1", {"b1c2"}, resultMaterial, WINNER_DRAW},
      {"k7/8/8/8/8/8/8/KR6 w - - 0 1", {"b1c1"}, resultNone, GAME_UNDECIDED},
      // Two knights cannot force a mate, but this one is a mate all the same.
      {"7k/4N3/3N2K1/8/8/8/8/8 w - - 0 1", {"d6f7"}, resultCheckmate, WINNER_WHITE},
      {nullptr, {"e2e4"}, resultNone, GAME_UNDECIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen != nullptr ? c.fen : "startpos");
    Texts before(c.moves.begin(), c.moves.end() - 1);
    ASSERT_TRUE(setGame(c.fen, before));
    Move last = findMoveByText(c.moves.back().c_str());
    ASSERT_NE(last, NO_MOVE);
    EXPECT_EQ(playMove(last, true), c.result);
    EXPECT_EQ(gameWinner, c.winner);
  }
}

TEST_F(MirrorTest, OnlyTheClassifiedMoveSetsTheWinner) {
  ASSERT_TRUE(setGame(nullptr, {"f2f3", "e7e5", "g2g4"}));
  EXPECT_EQ(playMove(findMoveByText("d8h4"), false), resultNone);
  EXPECT_EQ(gameWinner, GAME_UNDECIDED);
  // The game position itself is untouched by its classification.
  uint64_t key = gamePosition.key;
  Position copy;
  copyPosition(&copy, &gamePosition);
  EXPECT_EQ(classifyGameResult(&copy), resultCheckmate);
  EXPECT_EQ(gamePosition.key, key);
  EXPECT_EQ(gamePosition.side, WHITE);
}

TEST_F(MirrorTest, FiftyMoveRuleFromTheHundredthReversiblePly) {
  // Only pieces move: every ply is reversible and no position comes twice.
  for (int plies : {99, 100, 101}) {
    SCOPED_TRACE(plies);
    ASSERT_TRUE(setGame(nullptr));
    std::vector<Move> walk = walkGame(plies - 1, 0);
    ASSERT_EQ(int(walk.size()), plies - 1);
    std::vector<Move> last = walkGame(1, 0);
    ASSERT_EQ(last.size(), 1u);
    // Take the last ply back and play it as the classified one.
    ASSERT_TRUE(setGame(nullptr));
    for (Move m : walk) ASSERT_EQ(playMove(m, false), resultNone);
    GameResult result = playMove(last[0], true);
    // Past 100 plies both cannot-win bits are set by the ply count: the
    // reason stays the 50-move rule.
    EXPECT_EQ(result, plies < 100 ? resultNone : resultFiftyMove);
    EXPECT_EQ(gameWinner, plies < 100 ? GAME_UNDECIDED : WINNER_DRAW);
  }
}

// White could mate with Rf8 at any move but lets the bishops wander (the
// black one never where it could take on f8 at the end); no position comes
// a third time. A mate ends the game even when the 50-move rule could be
// claimed.
TEST_F(MirrorTest, AMateOnTheHundredAndFirstReversiblePlyIsCheckmate) {
  const char* fen = "B6k/6pp/8/8/1b6/8/8/1K3R2 w - - 0 1";
  const char* const whiteBishop[] = {"a8", "c6", "e4", "g2", "b7", "d5", "h1"};
  const char* const blackBishop[] = {"b4", "d2", "a5", "c3"};
  struct Case {
    int fullMoves;  // of wandering
    const char* last;
    GameResult result;
    int winner;
  };
  const Case cases[] = {
      {50, "Rf8", resultCheckmate, WINNER_WHITE},
      {49, "Rf8", resultCheckmate, WINNER_WHITE},
      {50, "Rf2", resultFiftyMove, WINNER_DRAW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fullMoves) + " moves, then " + c.last);
    Texts moves;
    for (int i = 0; i < c.fullMoves; i++) {
      moves.push_back(std::string(whiteBishop[i % 7]) + whiteBishop[(i + 1) % 7]);
      moves.push_back(std::string(blackBishop[i % 4]) + blackBishop[(i + 1) % 4]);
    }
    ASSERT_TRUE(setGame(fen, moves));
    ASSERT_EQ(gamePosition.reversiblePlies, 2 * c.fullMoves);
    Move last = findMoveByText(c.last);
    ASSERT_NE(last, NO_MOVE);
    EXPECT_EQ(playMove(last, true), c.result);
    EXPECT_EQ(gameWinner, c.winner);
  }
}

// A game that goes on past a hundred reversible plies with a pawn move or a
// capture is no longer drawn: the cannot-win bits that the ply count set do
// not outlive it, so neither the result nor the engine's search takes the
// game for a dead draw.
TEST_F(MirrorTest, AGameGoesOnAfterAHundredReversiblePlies) {
  const char* fen = "B6k/6pp/8/8/1b6/8/8/1K3R2 w - - 0 1";
  const char* const whiteBishop[] = {"a8", "c6", "e4", "g2", "b7", "d5", "h1"};
  const char* const blackBishop[] = {"b4", "d2", "a5", "c3"};
  for (const char* after : {"h6", "g5"}) {
    SCOPED_TRACE(after);
    Texts moves;
    for (int i = 0; i < 55; i++) {
      moves.push_back(std::string(whiteBishop[i % 7]) + whiteBishop[(i + 1) % 7]);
      moves.push_back(std::string(blackBishop[i % 4]) + blackBishop[(i + 1) % 4]);
    }
    moves.push_back("f1f2");
    ASSERT_TRUE(setGame(fen, moves));
    ASSERT_GE(gamePosition.reversiblePlies, 100);
    EXPECT_NE(gamePosition.positionFlags & (PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN), 0);
    Move last = findMoveByText(after);
    ASSERT_NE(last, NO_MOVE);
    EXPECT_EQ(playMove(last, true), resultNone);
    EXPECT_EQ(gamePosition.reversiblePlies, 0);
    EXPECT_EQ(gamePosition.positionFlags & (PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN), 0);
  }
}

TEST_F(MirrorTest, SixHundredMovesFillTheRecord) {
  ASSERT_TRUE(setGame(nullptr));
  std::vector<Move> walk = walkGame(GAME_HISTORY_SIZE - 1, 60);
  ASSERT_EQ(int(walk.size()), GAME_HISTORY_SIZE - 1);
  std::vector<Move> last = walkGame(1, 60);
  ASSERT_EQ(last.size(), 1u);
  ASSERT_TRUE(setGame(nullptr));
  for (Move m : walk) ASSERT_EQ(playMove(m, false), resultNone);
  EXPECT_EQ(playMove(last[0], true), resultOverflow);
  EXPECT_EQ(gameWinner, GAME_UNDECIDED);
  EXPECT_EQ(gameRecord.historyCount, GAME_HISTORY_SIZE);
  // A move beyond the record is refused and changes nothing.
  Move beyond = quietMove();
  ASSERT_NE(beyond, NO_MOVE);
  uint64_t key = gamePosition.key;
  EXPECT_EQ(playMove(beyond, true), resultOverflow);
  EXPECT_EQ(gameRecord.historyCount, GAME_HISTORY_SIZE);
  EXPECT_EQ(gamePosition.key, key);
}

// A last ply that ends the game is reported as that ending, the record full or not.
TEST_F(MirrorTest, TheSixHundredthPlyReportsTheDrawItMakes) {
  ASSERT_TRUE(setGame(nullptr));
  // Pushes at plies 121, 242, 363 and 484: the last 116 plies are reversible.
  std::vector<Move> walk = walkGame(GAME_HISTORY_SIZE, 120);
  ASSERT_EQ(int(walk.size()), GAME_HISTORY_SIZE);
  ASSERT_TRUE(setGame(nullptr));
  for (int i = 0; i + 1 < GAME_HISTORY_SIZE; i++) ASSERT_EQ(playMove(walk[i], false), resultNone);
  EXPECT_EQ(playMove(walk.back(), true), resultFiftyMove);
  EXPECT_EQ(gameWinner, WINNER_DRAW);
}

TEST_F(MirrorTest, ResultLines) {
  struct Case {
    GameResult result;
    int winner;
    std::string line;
  };
  const std::vector<Case> cases = {
      {resultCheckmate, WINNER_WHITE, "info string result 1-0 checkmate\n"},
      {resultCheckmate, WINNER_BLACK, "info string result 0-1 checkmate\n"},
      {resultStalemate, WINNER_DRAW, "info string result 1/2-1/2 stalemate\n"},
      {resultRepetition, WINNER_DRAW, "info string result 1/2-1/2 draw by repetition\n"},
      {resultMaterial, WINNER_DRAW, "info string result 1/2-1/2 draw due to insufficient material\n"},
      {resultFiftyMove, WINNER_DRAW, "info string result 1/2-1/2 draw due to 50-move rule\n"},
      {resultOverflow, GAME_UNDECIDED, "info string result * move list overflow\n"},
  };
  for (const Case& c : cases) {
    gameWinner = c.winner;
    testing::internal::CaptureStdout();
    printGameResult(c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}
