// The position command against a recording engine table: what the engine is
// sent, what the mirror holds, and what a later re-initialisation restores.
// Each test starts with a fresh front end, which its isready starts with the
// test's engine table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "enginecmd.h"
#include "fresh_front_end.h"
#include "game.h"
#include "game_walk.h"
#include "gamerestart.h"
#include "idle_engine.h"
#include "lastgame.h"
#include "mirror.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

using Calls = std::vector<std::string>;

// Written by the main thread only: the engine command thread runs waitforidle.
Calls calls;
bool engineAccepts = true;

uint32_t fakeInitialize(uint32_t bytes, int) {
  calls.push_back("initialize");
  return bytes;
}
int fakeSetPosition(const char* fen) {
  calls.push_back(std::string("setPosition ") + (fen != nullptr ? fen : "(none)"));
  return engineAccepts ? 0 : -1;
}
int fakeMakeMove(Move move, int letter) {
  calls.push_back("makeMove " + coordinateText(move) + " '" + char(letter) + "'");
  return 0;
}
void fakeSetMoveNumber(int moveNumber) { calls.push_back("setMoveNumber " + std::to_string(moveNumber)); }

const std::string START_SET = std::string("setPosition ") + START_POSITION_FEN;

class PositionCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fresh.ready());
    setOfflineOptions();
    engineOps = idleEngineOps();
    engineOps.initialize = fakeInitialize;
    engineOps.setPosition = fakeSetPosition;
    engineOps.makeMove = fakeMakeMove;
    engineOps.setMoveNumber = fakeSetMoveNumber;
    engineAccepts = true;
    run("isready");  // starts the engine with these slots
    calls.clear();
  }

  // Runs one UCI line; returns what it printed.
  static std::string run(const std::string& line) {
    CaptureStdout();
    dispatchLine(UCI_COMMANDS, line.c_str());
    return GetCapturedStdout();
  }

  // The mirror's game: side to move, moves recorded and position key.
  struct Game {
    int side;
    int moves;
    uint64_t key;
    bool operator==(const Game&) const = default;
  };
  static Game mirrorGame() { return {gamePosition.side, gameRecord.historyCount, gamePosition.key}; }

  // No table size, mirror or remembered game of an earlier test's start is left.
  FreshFrontEnd fresh;
};

}  // namespace

TEST_F(PositionCommandTest, EngineAndMirrorGetTheSameGame) {
  EXPECT_EQ(run("position startpos moves e2e4 e7e5 Nf3"), "");
  EXPECT_EQ(calls, (Calls{START_SET, "makeMove e2e4 ' '", "makeMove e7e5 ' '", "makeMove g1f3 ' '"}));
  EXPECT_EQ(gamePosition.side, BLACK);
  EXPECT_EQ(gameRecord.historyCount, 3);
  EXPECT_EQ(lastGame.fen, START_POSITION_FEN);
  EXPECT_EQ(lastGame.moves.size(), 3u);
  // An under-promotion travels inside the Move, with a blank letter.
  calls.clear();
  EXPECT_EQ(run("position fen 7k/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8N"), "");
  EXPECT_EQ(calls, (Calls{"setPosition 7k/4P3/8/8/8/8/8/4K3 w - - 0 1 ", "makeMove e7e8n ' '"}));
}

TEST_F(PositionCommandTest, AnyOtherWordThanFenIsTheStartPosition) {
  for (const char* line : {"position foo moves e2e4", "position moves e2e4"}) {
    SCOPED_TRACE(line);
    calls.clear();
    EXPECT_EQ(run(line), "");
    EXPECT_EQ(calls, (Calls{START_SET, "makeMove e2e4 ' '"}));
  }
}

TEST_F(PositionCommandTest, AnIllegalMoveKeepsTheMovesBeforeIt) {
  EXPECT_EQ(run("position startpos moves e2e4 z9z9 e7e5"), "Illegal move: z9z9\n");
  EXPECT_EQ(calls, (Calls{START_SET, "makeMove e2e4 ' '"}));
  EXPECT_EQ(gamePosition.side, BLACK);
  EXPECT_EQ(gameRecord.historyCount, 1);
  EXPECT_EQ(lastGame.moves.size(), 1u);
}

TEST_F(PositionCommandTest, APositionTheEngineRefusesPlaysNoMove) {
  run("position startpos moves e2e4");
  Game before = mirrorGame();
  calls.clear();
  engineAccepts = false;
  // A text the mirror would take: it still keeps its game.
  EXPECT_EQ(run("position fen k7/8/8/8/8/8/8/K7 w - - 0 1 moves a1a2"), "info string Illegal position\n");
  EXPECT_EQ(calls, (Calls{"setPosition k7/8/8/8/8/8/8/K7 w - - 0 1 "}));
  EXPECT_EQ(mirrorGame(), before);
  EXPECT_EQ(lastGame.fen, START_POSITION_FEN);
  EXPECT_EQ(lastGame.moves.size(), 1u);
}

TEST_F(PositionCommandTest, APositionTheMirrorRefusesPutsTheEngineBack) {
  run("position startpos moves e2e4");
  Game before = mirrorGame();
  calls.clear();
  EXPECT_EQ(run("position fen xyz moves e7e5"), "info string Illegal position\n");
  EXPECT_EQ(calls, (Calls{"setPosition xyz ", START_SET, "makeMove e2e4 ' '"}));
  EXPECT_EQ(mirrorGame(), before);
  EXPECT_EQ(run("position fen"), "info string Illegal position\n");
  EXPECT_EQ(mirrorGame(), before);
}

TEST_F(PositionCommandTest, FenTextsLongerThanTheBufferAreRefused) {
  const std::string fen = "k7/8/8/2Q5/8/8/8/7K w - - 0 1 ";
  // Joined with a space after each token, the text may hold 263 characters.
  std::string fits = fen + std::string(263 - fen.size() - 1, 'x');
  EXPECT_EQ(run("position fen " + fits + " moves c5c7"), "info string result 1/2-1/2 stalemate\n");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "setPosition " + fits + " ");
  calls.clear();
  Game before = mirrorGame();
  for (size_t length : {264u, 300u}) {
    std::string tooLong = fen + std::string(length - fen.size() - 1, 'x');
    EXPECT_EQ(run("position fen " + tooLong + " moves c5c7"), "info string Illegal position\n");
  }
  EXPECT_EQ(calls, Calls{});
  EXPECT_EQ(mirrorGame(), before);
}

TEST_F(PositionCommandTest, TheRecordTakesSixHundredMoves) {
  std::string moves = walkText(GAME_HISTORY_SIZE, 60);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(run("position startpos moves " + moves), "info string result * move list overflow\n");
  EXPECT_EQ(calls.size(), size_t(1 + GAME_HISTORY_SIZE));
  EXPECT_EQ(gameRecord.historyCount, GAME_HISTORY_SIZE);
  EXPECT_EQ(lastGame.moves.size(), size_t(GAME_HISTORY_SIZE));
  EXPECT_EQ(run("position startpos moves f2f3 e7e5 g2g4 d8h4"), "info string result 0-1 checkmate\n");
}

// A longer game starts again at a later position of its own: the engine and
// the mirror hold its real last position, with its exact reversible plies
// when a capture or pawn move came within the record's size, and the move
// count it would have reached.
TEST_F(PositionCommandTest, ALongerGameStartsAgainAtALaterPosition) {
  struct Case {
    int plies;
    int pawnEvery;
    std::string after;  // texts after the walk
    std::string output;
    int kept;  // plies after the restart; 0: the reversible plies at the end
  };
  const std::string fifty = "info string result 1/2-1/2 draw due to 50-move rule\n";
  const Case cases[] = {
      {601, 60, "", "", 0},
      {900, 60, "", "", 0},
      {650, 60, " z9z9 e2e4", "Illegal move: z9z9\n", 0},
      {700, 0, "", fifty, RESTART_REVERSIBLE_PLIES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plies) + " plies");
    std::string moves = walkText(c.plies, c.pawnEvery);
    ASSERT_FALSE(moves.empty());
    PositionFacts real = factsOf(&gamePosition);
    int reversible = gamePosition.reversiblePlies;
    int kept = c.kept > 0 ? c.kept : reversible;
    ASSERT_GT(kept, 0);
    int restart = c.plies - kept;
    int moveNumber = 21 + restart / 2;  // a FEN's count, and a count after each Black move
    calls.clear();
    EXPECT_EQ(run("position startpos moves " + moves + c.after), c.output);
    EXPECT_EQ(factsOf(&gamePosition), real);
    EXPECT_EQ(gamePosition.reversiblePlies, c.kept > 0 ? c.kept : reversible);
    EXPECT_EQ(gameRecord.historyCount, kept);
    EXPECT_EQ(int(gameMoveNumber), 21 + c.plies / 2);
    ASSERT_EQ(calls.size(), size_t(3 + kept));
    EXPECT_EQ(calls[0], START_SET);
    EXPECT_EQ(calls[1], "setPosition " + lastGame.fen);
    EXPECT_EQ(calls[2], "setMoveNumber " + std::to_string(moveNumber));
    EXPECT_EQ(lastGame.moveNumber, moveNumber);
    EXPECT_EQ(lastGame.moves.size(), size_t(kept));
    EXPECT_EQ(gameRecord.text, lastGame.fen);
  }
}

TEST_F(PositionCommandTest, AnIllegalMoveWithinTheRecordPlaysAsBefore) {
  std::string moves = walkText(300, 60);
  ASSERT_FALSE(moves.empty());
  PositionFacts real = factsOf(&gamePosition);
  std::string line = "position startpos moves " + moves + " z9z9";
  for (int i = 0; i < GAME_HISTORY_SIZE; i++) line += " e2e4";
  EXPECT_EQ(run(line), "Illegal move: z9z9\n");
  EXPECT_EQ(calls.size(), 301u);
  EXPECT_EQ(calls[0], START_SET);
  EXPECT_EQ(factsOf(&gamePosition), real);
  EXPECT_EQ(lastGame.fen, START_POSITION_FEN);
}

TEST_F(PositionCommandTest, AHashChangeRestoresARestartedGame) {
  std::string moves = walkText(700, 60);
  ASSERT_FALSE(moves.empty());
  run("position startpos moves " + moves);
  Game before = mirrorGame();
  PositionFacts real = factsOf(&gamePosition);
  int moveNumber = gameMoveNumber;
  Calls sent(calls.begin() + 1, calls.end());
  calls.clear();
  run("setoption name Hash value 24");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "initialize");
  EXPECT_EQ(Calls(calls.begin() + 1, calls.end()), sent);
  EXPECT_EQ(mirrorGame(), before);
  EXPECT_EQ(factsOf(&gamePosition), real);
  EXPECT_EQ(int(gameMoveNumber), moveNumber);
}

TEST_F(PositionCommandTest, AHashChangeRestoresThePositionGame) {
  run("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4 e8d7");
  Game before = mirrorGame();
  calls.clear();
  run("setoption name Hash value 32");
  EXPECT_EQ(calls, (Calls{"initialize", "setPosition 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 ", "makeMove e2e4 ' '",
                          "makeMove e8d7 ' '"}));
  EXPECT_EQ(mirrorGame(), before);
  // The restored mirror goes on with the game.
  EXPECT_EQ(findMoveByText("e4e5"), makeMoveCode(0x34, 0x44));
}
