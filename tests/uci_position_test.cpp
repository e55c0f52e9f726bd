// Position transcripts: the built program set to games through pipes, with
// isready after each command so that every answer is in before the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine.h"
#include "game.h"
#include "game_walk.h"
#include "mirror.h"
#include "uci_driver.h"
#include "uci_session.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// The engine start opens the default book, which an empty directory lacks.
const std::string NO_BOOK = "No such file or directory";
const std::string ILLEGAL_POSITION = "info string Illegal position";

// One command and the lines it prints before readyok.
struct Step {
  std::string command;
  Lines output;
};

// Runs the steps in a directory of its own; returns the output after the
// banner and what it should be.
std::pair<Lines, Lines> runSteps(const std::vector<Step>& steps, const std::string& program = varnelPath()) {
  TempDir dir;
  Lines input, expected;
  for (const Step& s : steps) {
    input.push_back(s.command);
    input.push_back("isready");
    expected.insert(expected.end(), s.output.begin(), s.output.end());
    expected.push_back("readyok");
  }
  input.push_back("quit");
  Transcript t = runTranscript(input, program, UCI_TIMEOUT_MS, dir.path.string());
  EXPECT_EQ(t.status, 1);
  Lines out = t.lines.empty() ? Lines{} : Lines(t.lines.begin() + 1, t.lines.end());
  return {out, expected};
}

// A game of only piece moves, no position twice, worked out by the engine
// code the program also runs.
std::string reversibleMoves(int plies) {
  initEngine(1 << 20);
  return walkText(plies, 0);
}

std::string knightDance(int rounds) {
  std::string moves;
  for (int i = 0; i < rounds; i++) moves += " g1f3 g8f6 f3g1 f6g8";
  return moves;
}

}  // namespace

TEST(PositionTranscript, ResultLinesOfTheLastMove) {
  std::string fiftyMoves = reversibleMoves(100);
  ASSERT_FALSE(fiftyMoves.empty());
  const std::vector<Step> steps = {
      {"position startpos moves f2f3 e7e5 g2g4 d8h4", {"info string result 0-1 checkmate"}},
      {"position startpos moves e2e4 e7e5 f1c4 b8c6 d1h5 g8f6 h5f7", {"info string result 1-0 checkmate"}},
      {"position fen k7/8/8/2Q5/8/8/8/7K w - - 0 1 moves c5c7", {"info string result 1/2-1/2 stalemate"}},
      {"position startpos moves" + knightDance(2), {"info string result 1/2-1/2 draw by repetition"}},
      {"position startpos moves" + knightDance(1), {}},
      {"position fen k7/8/8/8/8/8/1q6/K7 w - - 0 1 moves a1b2",
       {"info string result 1/2-1/2 draw due to insufficient material"}},
      {"position startpos moves " + fiftyMoves, {"info string result 1/2-1/2 draw due to 50-move rule"}},
      // A mate ends the game whatever the material.
      {"position fen 7k/4N3/3N2K1/8/8/8/8/8 w - - 0 1 moves d6f7", {"info string result 1-0 checkmate"}},
      // Finished positions given by FEN alone report nothing.
      {"position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", {}},
      {"position fen k7/2Q5/8/8/8/8/8/7K b - - 0 1", {}},
      {"position fen k7/8/8/8/8/8/8/K7 w - - 0 1 moves", {}},
  };
  auto [out, expected] = runSteps(steps);
  expected.insert(expected.begin(), NO_BOOK);
  EXPECT_EQ(out, expected);
}

TEST(PositionTranscript, RefusedPositionsAndMoves) {
  const std::vector<Step> steps = {
      {"position", {"info string Error (too few parameters): position"}},
      {"position fen xyz", {ILLEGAL_POSITION}},
      {"position fen", {ILLEGAL_POSITION}},
      {"position startpos moves e2e4 z9z9 e7e5", {"Illegal move: z9z9"}},
      {"position startpos moves e2e4 E7E5", {"Illegal move: E7E5"}},
      {"position startpos moves e2e4 e7e5 nf3", {"Illegal move: nf3"}},
      {"position startpos moves e2e4 e7e5 e7e8=Q", {"Illegal move: e7e8=Q"}},
      {"position startpos moves f2f3 e7e5 g2g4 d8h4 a2a3", {"Illegal move: a2a3"}},
      {"position fen 4k3/4r3/8/8/8/8/8/4K3 w - - 0 1 moves e1e2", {"Illegal move: e1e2"}},
      // The moves of a refused position are not played on the game before it.
      {"position startpos moves f2f3 e7e5 g2g4", {}},
      {"position fen xyz moves d8h4", {ILLEGAL_POSITION}},
      {"position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves d8h4", {ILLEGAL_POSITION}},
      // Short and long texts, and promotion letters in either case.
      {"position startpos moves e4 e5 Nf3 Nc6 Bc4 Nf6 O-O Bc5 d3 0-0", {}},
      {"position fen 7k/4P3/8/8/8/8/8/K7 w - - 0 1 moves e7e8R h8g7 e8a4", {"Illegal move: e8a4"}},
      {"position startpos moves e2e4 " + std::string(40, 'e'), {"Illegal move: " + std::string(40, 'e')}},
  };
  auto [out, expected] = runSteps(steps);
  expected.insert(expected.begin() + 1, NO_BOOK);  // the isready after the refused command starts the engine
  EXPECT_EQ(out, expected);
}

// Run under the sanitizers too: overlong texts and the full record leave a
// program that goes on with the next game.
TEST(PositionTranscript, LongTextsAndLongGames) {
  initEngine(1 << 20);
  const std::string stalemate = "k7/8/8/2Q5/8/8/8/7K w - - 0 1 ";
  const std::string padding(300 - stalemate.size(), 'x');
  const std::vector<Step> steps = {
      {"position fen " + stalemate + padding + " moves c5c7", {ILLEGAL_POSITION}},
      {"position fen " + stalemate + padding.substr(0, 263 - stalemate.size() - 1) + " moves c5c7",
       {"info string result 1/2-1/2 stalemate"}},
      // The record holds 600 plies: a longer game goes on from a later
      // position of its own, where its repetitions still count.
      {"position startpos moves " + walkText(GAME_HISTORY_SIZE, 60), {"info string result * move list overflow"}},
      {"position startpos moves" + knightDance(175), {"info string result 1/2-1/2 draw by repetition"}},
      {"position startpos moves" + knightDance(150) + " g1f3", {"info string result 1/2-1/2 draw by repetition"}},
      {"position fen xyz moves e2e4", {ILLEGAL_POSITION}},
      {"position startpos moves f2f3 e7e5 g2g4 d8h4", {"info string result 0-1 checkmate"}},
  };
  auto [out, expected] = runSteps(steps);
  expected.insert(expected.begin(), NO_BOOK);
  EXPECT_EQ(out, expected);
}

TEST(PositionTranscript, WithoutAnEngineThereIsNoGameToSet) {
  TempDir home;
  fs::copy_file(varnelPath(), home.path / "varnel");
  fs::copy_file(std::string(VARNEL_BINARY_DIR) + "/tests/empty_engine.so", home.path / "vrn13.x64.so");
  auto [out, expected] = runSteps({{"position startpos moves e2e4", {}}, {"position fen xyz", {}}},
                                  (home.path / "varnel").string());
  expected.insert(expected.begin(), "info string Error (Engine initialization failed): position startpos moves e2e4");
  EXPECT_EQ(out, expected);
}

namespace {

// A game past the record's size, searched by the program: the position
// command prints what the real game's last move means and nothing else, and
// the best move is legal in the real position. The games are walked on the
// test's own engine code, which then holds their last position.
class LongGameTranscript : public UciSession {
 protected:
  static void SetUpTestSuite() { initEngine(1 << 20); }

  // Sets the game in the program and searches it; the best move's text.
  std::string search(const std::string& moves, const Lines& resultLines) {
    EXPECT_EQ(settled({"position startpos moves " + moves}), resultLines);
    Lines out = UciSession::search({"go movetime 300"});
    for (const std::string& line : out) EXPECT_TRUE(startsWith(line, "info ") || startsWith(line, "bestmove ")) << line;
    EXPECT_EQ(withPrefix(out, "info string").size(), 0u);
    if (out.empty() || !startsWith(out.back(), "bestmove ")) return "";
    std::string best = out.back().substr(std::string("bestmove ").size());
    return best.substr(0, best.find(' '));
  }
};

// The game's last two plies taken back, played again and taken back again:
// the position before them stands there a third time after the last move.
std::string repeatLastTwoPlies(const std::vector<Move>& game) {
  if (game.size() < 2) return "";
  Move a = game[game.size() - 2], b = game.back();
  Move back[] = {makeMoveCode(moveTo(a), moveFrom(a)), makeMoveCode(moveTo(b), moveFrom(b))};
  std::vector<Move> cycle = {back[0], back[1], a, b, back[0], back[1]};
  for (Move m : cycle)
    if (findMoveByText(coordinateText(m).c_str()) != m || playMove(m) != 0) return "";
  return moveListText(cycle);
}

}  // namespace

TEST_F(LongGameTranscript, TheBestMoveIsOneOfTheRealPosition) {
  struct Case {
    int plies;
    int pawnEvery;  // 0: no capture or pawn move at all
    Lines resultLines;
  };
  const Case cases[] = {
      {601, 60, {}},
      {700, 60, {}},
      {900, 60, {}},  // a line of more than 4,500 characters
      {700, 0, {"info string result 1/2-1/2 draw due to 50-move rule"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plies) + " plies");
    std::string moves = walkText(c.plies, c.pawnEvery);
    ASSERT_FALSE(moves.empty());
    std::string best = search(moves, c.resultLines);
    EXPECT_NE(findMoveByText(best.c_str()), NO_MOVE) << best;
  }
}

TEST_F(LongGameTranscript, RepetitionsAfterTheRestartCount) {
  // No capture or pawn move for 650 plies and no position twice; then two
  // plies taken back and forth until a position stands there a third time.
  ASSERT_EQ(parseFen(nullptr), 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  std::vector<Move> walk = walkGame(650, 0);
  ASSERT_EQ(walk.size(), 650u);
  std::string moves = moveListText(walk);
  std::string cycle = repeatLastTwoPlies(walk);
  ASSERT_FALSE(cycle.empty());
  const Lines fifty = {"info string result 1/2-1/2 draw due to 50-move rule"};
  EXPECT_EQ(settled({"position startpos moves " + moves}), fifty);
  std::string best = search(moves + " " + cycle, {"info string result 1/2-1/2 draw by repetition"});
  EXPECT_NE(findMoveByText(best.c_str()), NO_MOVE) << best;
}
