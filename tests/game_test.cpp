/*
 * Exercises the game layer: setUpGame, playMove and setupPosition keep gamePosition, gameRecord's
 * history, the gameKeys list and gameMoveNumber in step. Refused moves and texts must leave all of
 * that unchanged. A second setupPosition rebuilds the game by replaying the recorded moves. The
 * clocks switch with each played move. The same set-up and promotion paths are then driven through
 * the host slot functions and the loaded library's ops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_host.h"
#include "game.h"
#include "keys.h"
#include "moves.h"
#include "perft.h"
#include "slots.h"

namespace {

class Game : public ::testing::Test {
 protected:
  // Each test starts from freshly built move tables and an empty move history.
  void SetUp() override {
    initMoveTestTables();
    gameRecord.historyCount = 0;
  }
};

// from and to are 0x88 squares, so 0x14 is e2 and 0x34 is e4. offset is added to the encoded move.
Move mv(int from, int to, int offset = 0) { return Move(makeMoveCode(from, to) + offset); }

// Knights out and back: reversible moves that any number of times stay legal.
const Move KNIGHT_SHUFFLE[4] = {mv(0x06, 0x25), mv(0x76, 0x55), mv(0x25, 0x06), mv(0x55, 0x76)};

// Walks a side's piece list from its head until the none sentinel, collecting squares in list
// order.
std::vector<int> listSquares(const Board* b, const SideInfo* s) {
  std::vector<int> squares;
  for (const Piece* p = s->listHead.next; !isNone(p, b); p = p->next) squares.push_back(p->square);
  return squares;
}

}  // namespace

TEST_F(Game, PlayMoveRecordsTheMoveKeyAndNumber) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  EXPECT_EQ(gameMoveNumber, 1);
  ASSERT_EQ(playMove(mv(0x14, 0x34)), 0);  // e4
  // The move number advances only after Black has moved.
  EXPECT_EQ(gameMoveNumber, 1);
  EXPECT_EQ(gamePosition.side, BLACK);
  EXPECT_EQ(gamePosition.epSquare, 0x24);
  EXPECT_EQ(gameRecord.historyCount, 1);
  EXPECT_EQ(gameRecord.movesSinceSetup, 1);
  EXPECT_EQ(gameRecord.history[0].move, mv(0x14, 0x34));
  EXPECT_EQ(gameKeyCount, 1);  // a pawn move starts the keys again
  EXPECT_EQ(gameKeys[0], gamePosition.key);
  EXPECT_EQ(gamePosition.key, computePositionKey(&gamePosition));
  // The game position is a root with no parent.
  EXPECT_EQ(gamePosition.parent, nullptr);
  ASSERT_EQ(playMove(mv(0x64, 0x44)), 0);  // e5
  EXPECT_EQ(gameMoveNumber, 2);
  ASSERT_EQ(playMove(mv(0x06, 0x25)), 0);  // Nf3
  EXPECT_EQ(gameKeyCount, 2);
  EXPECT_EQ(gameKeys[1], gamePosition.key);
  EXPECT_EQ(gamePosition.key, computePositionKey(&gamePosition));
}

TEST_F(Game, MovesTheGeneratorDoesNotGiveAreRefused) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  uint64_t key = gamePosition.key;
  // In order these are: e2 to e5, a move from the empty e3, a Black pawn with White to move,
  // NO_MOVE, and the zero move.
  for (Move m : {mv(0x14, 0x44), mv(0x24, 0x34), mv(0x64, 0x44), NO_MOVE, Move(0)}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(playMove(m), -1);
  }
  EXPECT_EQ(gamePosition.key, key);
  EXPECT_EQ(gameRecord.historyCount, 0);
  // 8902 leaves at depth 3 from the start show the position was left untouched.
  EXPECT_EQ(perft(&gamePosition, 3), 8902u);
}

// A position whose side not to move stands in check: taking the king would
// leave a game position with one king and an unfinished record.
TEST_F(Game, TakingTheKingIsRefused) {
  const struct {
    const char* fen;
    Move move;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4RK2 w - -", mv(0x04, 0x74)},       // Rxe8
      {"3k4/4P3/8/8/8/8/8/4K3 w - -", mv(0x64, 0x73)},      // exd8, a capture to the last rank
      {"4k3/8/8/8/8/8/8/4K2r b - -", mv(0x07, 0x04)},       // Rxe1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(setUpGame(c.fen), 0);
    // The key and the occupancy are taken before the attempt, to prove the refusal changed
    // neither.
    const uint64_t key = gamePosition.key, allBits = gamePosition.allBits;
    EXPECT_EQ(playMove(c.move), -1);
    EXPECT_EQ(gamePosition.key, key);
    EXPECT_EQ(gamePosition.allBits, allBits);
    EXPECT_FALSE(isTerminal(&gamePosition));
    EXPECT_EQ(gameRecord.historyCount, 0);
    // Both kings the position began with are still counted.
    EXPECT_EQ(mainBoard.kinds[0].count + mainBoard.kinds[12].count, 2);
  }
}

// The knight shuffle is reversible, so every ply adds to reversiblePlies and a key, while the key
// count stops at its capacity.
TEST_F(Game, HistoryAndGameKeysStayInBounds) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  for (int i = 0; i < GAME_HISTORY_SIZE; i++) {
    ASSERT_EQ(playMove(KNIGHT_SHUFFLE[i % 4]), 0) << i;
    ASSERT_LE(gameKeyCount, GAME_KEY_CAPACITY);
  }
  EXPECT_EQ(gameRecord.historyCount, GAME_HISTORY_SIZE);
  EXPECT_EQ(gamePosition.reversiblePlies, GAME_HISTORY_SIZE);
  EXPECT_EQ(gameKeyCount, GAME_KEY_CAPACITY);
  uint64_t key = gamePosition.key;
  EXPECT_EQ(playMove(KNIGHT_SHUFFLE[0]), -1);  // the history is full
  EXPECT_EQ(gameRecord.historyCount, GAME_HISTORY_SIZE);
  EXPECT_EQ(gamePosition.key, key);
  // GAME_HISTORY_SIZE plies from move 1 give 1 + GAME_HISTORY_SIZE / 2.
  EXPECT_EQ(gameMoveNumber, 1 + GAME_HISTORY_SIZE / 2);
}

TEST_F(Game, RecordGameKeyBounds) {
  uint64_t a = 0x1111, b = 0x2222;
  gameKeys[GAME_KEY_CAPACITY - 1] = 0;
  // Storing at the last index fills the list to capacity.
  recordGameKey(&a, GAME_KEY_CAPACITY - 1);
  EXPECT_EQ(gameKeyCount, GAME_KEY_CAPACITY);
  EXPECT_EQ(gameKeys[GAME_KEY_CAPACITY - 1], a);
  // An index past the capacity stores nothing and keeps the count.
  recordGameKey(&b, 200);
  EXPECT_EQ(gameKeyCount, GAME_KEY_CAPACITY);
  EXPECT_EQ(gameKeys[GAME_KEY_CAPACITY - 1], a);
  // Index 0 starts the list again with one key.
  recordGameKey(&b, 0);
  EXPECT_EQ(gameKeyCount, 1);
  EXPECT_EQ(gameKeys[0], b);
}

// A second set-up from the same record replays the moves since the FEN.
TEST_F(Game, SetupReplaysTheRecordedMoves) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  // These are e4, d5, exd5, Qxd5, Nc3.
  const Move moves[] = {mv(0x14, 0x34), mv(0x63, 0x43), mv(0x34, 0x43), mv(0x73, 0x43), mv(0x01, 0x22)};
  for (Move m : moves) ASSERT_EQ(playMove(m), 0);
  uint64_t key = gamePosition.key;
  int flags = gamePosition.positionFlags, side = gamePosition.side, plies = gamePosition.reversiblePlies;
  std::vector<int> white = listSquares(&mainBoard, &mainBoard.white);
  std::vector<int> black = listSquares(&mainBoard, &mainBoard.black);
  int pieces = mainBoard.pieceCount, material = mainBoard.nonPawnMaterial;

  // The board is cleared so the rebuild comes only from the record's FEN and its five moves.
  initBoard(&mainBoard);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  EXPECT_EQ(gameRecord.historyCount, 5);
  EXPECT_EQ(gamePosition.key, key);
  EXPECT_EQ(gamePosition.positionFlags, flags);
  EXPECT_EQ(gamePosition.side, side);
  EXPECT_EQ(gamePosition.reversiblePlies, plies);
  EXPECT_EQ(listSquares(&mainBoard, &mainBoard.white), white);
  EXPECT_EQ(listSquares(&mainBoard, &mainBoard.black), black);
  EXPECT_EQ(mainBoard.pieceCount, pieces);
  EXPECT_EQ(mainBoard.nonPawnMaterial, material);
  EXPECT_EQ(mainBoard.white.pawnsOnFile[5], 0);  // the e-pawn was taken on d5
  // The capture Qxd5 restarts the keys, and Nc3 adds a second.
  EXPECT_EQ(gameKeyCount, 2);
  EXPECT_EQ(gameMoveNumber, 3);
}

TEST_F(Game, GameMovesDropTheRightsOfAMovedRook) {
  ASSERT_EQ(setUpGame("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), 0);
  // Moving the h1 rook drops White's short right only.
  ASSERT_EQ(playMove(mv(0x07, 0x06)), 0);  // Rg1
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, PF_WHITE_LONG | PF_BLACK_SHORT | PF_BLACK_LONG);
  ASSERT_EQ(playMove(mv(0x77, 0x07)), 0);  // ...Rh1, down the open file
  ASSERT_EQ(playMove(mv(0x06, 0x07)), 0);  // Rxh1
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, PF_WHITE_LONG | PF_BLACK_LONG);
  // Black castles long, e8 to c8, and loses its last right.
  ASSERT_EQ(playMove(mv(0x74, 0x72)), 0);  // O-O-O
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, PF_WHITE_LONG);
  EXPECT_EQ(mainBoard.at(0x73)->kindCopy.code, 2);
}

TEST_F(Game, ParseFenStopsAndZeroesTheGameClocks) {
  clockStart(&whiteClock);
  // Both clocks are dirtied first, so the zeroing is seen.
  blackClock.accumulatedMs = 5000;
  ASSERT_EQ(parseFen(nullptr), 0);
  EXPECT_EQ(whiteClock.running, 0);
  EXPECT_EQ(whiteClock.accumulatedMs, 0);
  EXPECT_EQ(blackClock.accumulatedMs, 0);
  ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0);
  ASSERT_EQ(playMove(mv(0x14, 0x34)), 0);
  EXPECT_EQ(whiteClock.running, 0);
  EXPECT_EQ(blackClock.running, 1);
  ASSERT_EQ(playMove(mv(0x64, 0x44)), 0);
  EXPECT_EQ(blackClock.running, 0);
  EXPECT_EQ(whiteClock.running, 1);
  // The history entry for Black's move carries Black's accumulated time once its clock has
  // stopped.
  EXPECT_EQ(gameRecord.history[1].clockMs, blackClock.accumulatedMs);
}

TEST(Clock, StartStopAndElapsed) {
  Clock c;
  resetClock(&c);
  clockStop(&c);  // a stopped clock stays as it is
  EXPECT_EQ(c.accumulatedMs, 0);
  EXPECT_EQ(clockElapsed(&c), 0);
  c.accumulatedMs = 700;
  // Bounded by the milliseconds that really passed, however long that was.
  const uint32_t before = wallClockMs();
  clockStart(&c);
  EXPECT_GE(clockElapsed(&c), 700);
  clockStop(&c);
  const int32_t passed = int32_t(wallClockMs() - before);
  EXPECT_EQ(c.running, 0);
  EXPECT_GE(c.accumulatedMs, 700);
  EXPECT_LE(c.accumulatedMs, 700 + passed);
  resetClock(&c);
  EXPECT_EQ(clockElapsed(&c), 0);
}

// The 32-bit millisecond count wraps; differences are taken modulo 2^32.
TEST(Clock, DifferencesAcrossTheWrap) {
  Clock c;
  resetClock(&c);
  const uint32_t before = wallClockMs();
  clockStart(&c);
  // Adding 0xFFFFFF00 is subtracting 256 modulo 2^32.
  c.startMs = c.startMs + 0xFFFFFF00u;  // started 256 ms "before" now, across the wrap
  int32_t elapsed = clockElapsed(&c);
  const int32_t passed = int32_t(wallClockMs() - before);
  EXPECT_GE(elapsed, 256);
  EXPECT_LE(elapsed, 256 + passed);
  c.accumulatedMs = 0x7FFFFFF0;  // and an accumulated count that overflows: wraps, no trap
  clockStop(&c);
  EXPECT_EQ(c.running, 0);
}

TEST(Clock, MillisecondsOfTheSteadyClock) {
  auto steadyMs = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The steady clock is reduced to 32-bit milliseconds, the width wallClockMs returns.
    return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
  };
  const uint32_t before = steadyMs();
  const uint32_t read = wallClockMs();
  const uint32_t after = steadyMs();
  EXPECT_LE(read - before, after - before);  // between the two readings, modulo 2^32
}

// Slots 5 and 6 as the host calls them, in this executable's engine code.
TEST_F(Game, SlotsSetPositionsAndPlayPromotions) {
  // The slot functions are run with the engine marked ready, and the flag is cleared at the end.
  engineReady = true;
  struct Case {
    int letter;
    int code;
  };
  // N, B, R and Q give codes 8 to 11. A lower-case n or a space gives 11, the same code as Q.
  for (const Case& c : {Case{'N', 8}, Case{'B', 9}, Case{'R', 10}, Case{'Q', 11}, Case{'n', 11}, Case{' ', 11}}) {
    SCOPED_TRACE(c.letter);
    ASSERT_EQ(engineSetPosition("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"), 0);
    EXPECT_EQ(engineMakeMove(mv(0x64, 0x74), c.letter), 0);
    EXPECT_EQ(mainBoard.at(0x74)->kindCopy.code, c.code);
    EXPECT_EQ(gamePosition.side, BLACK);
    EXPECT_EQ(gamePosition.key, computePositionKey(&gamePosition));
  }
  ASSERT_EQ(engineSetPosition(nullptr), 0);
  uint64_t key = gamePosition.key;
  EXPECT_EQ(engineSetPosition("8/8/8/8/8/8/8/K6k7 w"), -1);
  // e9 is no square, so the whole text is refused.
  EXPECT_EQ(engineSetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9"), -1);
  EXPECT_EQ(gamePosition.key, key);
  EXPECT_EQ(engineMakeMove(mv(0x14, 0x34), ' '), 0);  // the kept position still plays
  EXPECT_EQ(mainBoard.at(0x34)->kindCopy.code, 7);
  engineReady = false;
}

// The same through the loaded library: only results can be seen from here,
// and the sanitizer builds watch the rest.
TEST(Library, PositionsAndPromotionsEndToEnd) {
  // The granted hash size is at most the 1 MiB asked for.
  EngineOps& ops = EngineHost::get().ops();
  EXPECT_LE(ops.initialize(1 << 20, 0), 1u << 20);
  EXPECT_EQ(ops.setPosition(nullptr), 0);
  EXPECT_EQ(ops.makeMove(mv(0x14, 0x34), ' '), 0);
  EXPECT_EQ(ops.makeMove(mv(0x64, 0x44), ' '), 0);
  for (int letter : {'N', 'Q'}) {
    EXPECT_EQ(ops.setPosition("k7/4P3/8/8/8/8/8/4K3 w - - 0 1"), 0);
    EXPECT_EQ(ops.makeMove(mv(0x64, 0x74), letter), 0);
    // After the promotion on e8, the Black king steps from a8 to a7, off the checked rank.
    EXPECT_EQ(ops.makeMove(mv(0x70, 0x60), ' '), 0);
  }
  std::string longRun(5000, '1');
  const std::vector<std::string> bad = {
      longRun + " w",
      std::string(5000, 'Q') + " w",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq x3",
      "8/8/8/8/8/8/8/7k w",
      "k7/8/8/8/8/8/8/K6k w",
      "8/8/8/8/8/8/8/K6z w",
  };
  for (const std::string& fen : bad) EXPECT_EQ(ops.setPosition(fen.c_str()), -1) << fen.substr(0, 60);
  EXPECT_EQ(ops.makeMove(mv(0x70, 0x71), ' '), 0);
  // Releases the hash table that initialize set up.
  ops.freeHash();
}
