// The entry points and the host wrappers: in-process through the engine code
// this test links, and through the loaded engine library as a host sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "engine_host.h"
#include "game.h"
#include "hand_board.h"
#include "hash.h"
#include "hostwrap.h"
#include "slots.h"
#include "vrnmain.h"

namespace {

// Twenty-six values, one per option field in memory order, that getOptions must report. Index 9 is
// the field that SetOptions always stores as 1, and index 5 holds -9999.
const std::vector<int> EXPECTED_DEFAULTS = {0,   0,   1,   0,   0,   -9999, 0,   4,   1,   1,   1,   1,   1,
                                            100, 100, 100, 100, 100, 100,   100, 100, 100, 100, 100, 100, 60};

// Copies the block as ENGINE_OPTION_COUNT consecutive int32 values, starting at optionFields.
// Whole blocks then compare as vectors, and a failure prints the index that differs.
std::vector<int> fields(const EngineOptions& o) {
  return std::vector<int>(optionFields(&o), optionFields(&o) + ENGINE_OPTION_COUNT);
}

// Every field differs from its default, field 9 included.
// Every field off its default, within the bounds the engine holds fields to.
EngineOptions unusualOptions() {
  // Field i is raised by 1 + i, so every field differs from its default by its own amount; for
  // example, index 5 goes from -9999 to -9993.
  EngineOptions o = DEFAULT_OPTIONS;
  int32_t* f = optionFields(&o);
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) f[i] += 1 + i;
  // A fixed 30 keeps maxDepth inside the 1..60 range that the bounds test holds it to, where
  // adding to its default could leave it.
  o.maxDepth = 30;
  // A 0 still differs from the default of 1 at index 9, and it lets the store tests see SetOptions
  // force the field back to 1.
  o.rootRescore = 0;
  return o;
}

// Resets the engine-wide values of this executable's own engine code, as no
// initialise or think has left them, and points its host record at the
// recording callbacks.
class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks are pointed at the recorder before its records are reset, so every wrapper a
    // test calls lands in a fresh record.
    hostCallbacks = recordingCallbacks();
    resetRecordingHost();
    currentOptions = DEFAULT_OPTIONS;
    // Zeroes the steering values, so each test, and each case of a looped test that calls SetUp
    // again, starts with no stop, no time up, no pending extension and the first PV index.
    for (Relaxed<int>* v : {&stopSearch, &timeUp, &mayStop, &thinkMode, &alarmExtension, &extendedTime, &maxTime,
                            &pvIndex})
      *v = 0;
    engineReady = false;
    gamePositionReady = false;
    thinkTimesCurrent = true;  // between thinks: the last think's times stand
  }
};

// ---------------------------------------------------------------------------
// Options

TEST_F(InProcess, GetOptionsYieldsTheDefaultsEvenAfterSetOptions) {
  // getOptions reports the defaults, not the stored options: after a SetOptions with every field
  // changed, the same 26 defaults come back.
  EngineOptions out{};
  engineGetOptions(&out);
  EXPECT_EQ(fields(out), EXPECTED_DEFAULTS);

  EngineOptions sent = unusualOptions();
  EXPECT_EQ(engineSetOptions(&sent), 0);
  engineGetOptions(&out);
  EXPECT_EQ(fields(out), EXPECTED_DEFAULTS);
}

TEST_F(InProcess, SetOptionsStoresAllFieldsButForcesRootRescore) {
  EngineOptions sent = unusualOptions();
  engineSetOptions(&sent);
  // Every field of the sent block is stored as sent, because unusualOptions kept each one within
  // bounds. The one exception is index 9, stored as 1 whatever was sent.
  std::vector<int> expected = fields(sent);
  expected[9] = 1;
  EXPECT_EQ(fields(currentOptions), expected);
  EXPECT_EQ(sent.rootRescore, 0) << "the host's block is not written";
}

// The fields the engine computes with keep every value inside their bounds
// and take the nearest bound for any other.
TEST_F(InProcess, SetOptionsHoldsComputedFieldsToTheirBounds) {
  // A pointer to member lets one loop set and expect any field. The bounds read off the cases are
  // contempt -500..500, rootAlphaFloor -9999..9998, the weights -1000..1000 and maxDepth 1..60.
  struct Case {
    int32_t EngineOptions::*field;
    int32_t sent;
    int32_t kept;
  } cases[] = {
      {&EngineOptions::contempt, INT32_MAX, 500},
      {&EngineOptions::contempt, INT32_MIN, -500},
      {&EngineOptions::contempt, -500, -500},
      {&EngineOptions::contempt, 501, 500},
      {&EngineOptions::rootAlphaFloor, INT32_MIN, -9999},
      {&EngineOptions::rootAlphaFloor, INT32_MAX, 9998},
      {&EngineOptions::rootAlphaFloor, -9999, -9999},
      {&EngineOptions::pawnWeight, INT32_MAX, 1000},
      {&EngineOptions::pieceWeight, INT32_MIN, -1000},
      {&EngineOptions::kingSafetyWeight, 1001, 1000},
      {&EngineOptions::plyTermWeight, -1000, -1000},
      {&EngineOptions::pawnAdvanceWeight, 2000000000, 1000},
      {&EngineOptions::squareControlWeight, -2000000000, -1000},
      {&EngineOptions::fileWeight, 999, 999},
      {&EngineOptions::kingActivityWeight, INT32_MAX, 1000},
      {&EngineOptions::passedPawnWeight, INT32_MIN, -1000},
      {&EngineOptions::maxDepth, INT32_MAX, 60},
      {&EngineOptions::maxDepth, 61, 60},
      {&EngineOptions::maxDepth, INT32_MIN, 1},
      {&EngineOptions::maxDepth, 3, 3},
  };
  // Each case starts from the defaults and changes one field, so any other field that moved would
  // also fail. For example, a contempt of INT32_MAX is stored as 500, and a maxDepth of INT32_MIN
  // as 1.
  for (const Case& c : cases) {
    EngineOptions sent = DEFAULT_OPTIONS;
    sent.*c.field = c.sent;
    engineSetOptions(&sent);
    EngineOptions expected = DEFAULT_OPTIONS;
    expected.*c.field = c.kept;
    EXPECT_EQ(fields(currentOptions), fields(expected)) << "sent " << c.sent << ", kept " << c.kept;
  }
}

TEST_F(InProcess, SetOptionsPassesOnlyAChangedThreadCountToThePool) {
  // The pool is not started in this executable: a change is only recorded.
  EngineOptions sent = DEFAULT_OPTIONS;
  // -7 is a value no SetOptions writes, so it shows whether the pool was told of a count at all.
  requestedThreads = -7;
  engineSetOptions(&sent);
  EXPECT_EQ(requestedThreads, -7) << "unchanged thread count";
  sent.threads = 3;
  engineSetOptions(&sent);
  EXPECT_EQ(requestedThreads, 3);
  // The count is compared with the stored one, not with the default. After the call with 3, the
  // stored count is 3, so a block that still says 3 leaves the sentinel alone.
  requestedThreads = -7;
  sent.contempt = 20;
  engineSetOptions(&sent);
  EXPECT_EQ(requestedThreads, -7) << "other fields changed, threads the same";
}

// ---------------------------------------------------------------------------
// Initialise, position and moves before the engine is ready

TEST_F(InProcess, InitializeWithoutSizeOnlySetsTheTablebaseLimit) {
  // A size of 0 allocates nothing and leaves the engine not ready. setPosition then refuses with
  // -1, and makeMove answers 0.
  tablebasePieceLimit = 0;
  EXPECT_EQ(engineInitialize(0, 5), 0u);
  EXPECT_EQ(tablebasePieceLimit, 5);
  EXPECT_FALSE(engineReady);
  EXPECT_EQ(engineSetPosition(nullptr), -1) << "no position before the engine is initialised";
  EXPECT_EQ(engineMakeMove(makeMoveCode(0x14, 0x34), ' '), 0);
  // The limit is put back to 0 for the tests that follow.
  EXPECT_EQ(engineInitialize(0, 0), 0u);
  EXPECT_EQ(tablebasePieceLimit, 0);
}

// ---------------------------------------------------------------------------
// Promotion letter of slot 6

constexpr int E7 = 0x64, E8 = 0x74, D8 = 0x73, D2 = 0x13, D1 = 0x03, B2 = 0x11, B4 = 0x31, F7 = 0x65, H8 = 0x77;

// Slots 32 and 0 hold the two kings. As the cases treat them, slots 17 and 18 hold white pawns on
// e7 and b2, slot 8 a black pawn on d2, and slot 25 a piece that is no pawn, on f7.
TEST(FoldPromotionLetter, AddsForWhiteSubtractsForBlackOnlyIntoPlainPawnMoves) {
  auto board = std::make_unique<Board>();
  placeByHand(board.get(), {{32, 0x04}, {0, 0x70}, {17, E7}, {18, B2}, {8, D2}, {25, F7}});
  const Move e7e8 = makeMoveCode(E7, E8), d2d1 = makeMoveCode(D2, D1);
  struct Case {
    Move move;
    int letter;
    Move expected;
  } cases[] = {
      {e7e8, 'N', Move(e7e8 + 0x3000)},
      {e7e8, 'R', Move(e7e8 + 0x1000)},
      {e7e8, 'B', Move(e7e8 + 0x2000)},
      {e7e8, 'Q', e7e8},
      {e7e8, 'n', e7e8},
      {e7e8, ' ', e7e8},
      {e7e8, 0, e7e8},
      {e7e8, 'K', e7e8},
      {makeMoveCode(E7, D8), 'N', Move(makeMoveCode(E7, D8) + 0x3000)},
      {d2d1, 'N', Move(d2d1 - 0x3000)},
      {d2d1, 'R', Move(d2d1 - 0x1000)},
      {d2d1, 'B', Move(d2d1 - 0x2000)},
      {d2d1, 'q', d2d1},
      // Moves that already carry their under-promotion stay as they are.
      {Move(e7e8 + 0x3000), 'N', Move(e7e8 + 0x3000)},
      {Move(e7e8 + 0x1000), 'B', Move(e7e8 + 0x1000)},
      {Move(d2d1 - 0x3000), 'N', Move(d2d1 - 0x3000)},
      {Move(d2d1 - 0x2000), 'R', Move(d2d1 - 0x2000)},
      // Not a pawn, or not to the last rank.
      {makeMoveCode(F7, H8), 'N', makeMoveCode(F7, H8)},
      {makeMoveCode(B2, B4), 'N', makeMoveCode(B2, B4)},
  };
  // Only the upper-case N, R and B change a move, for both colours. Q, any lower-case letter, a
  // blank, 0 and K leave the move plain, as does a move that already carries an offset.
  for (const Case& c : cases)
    EXPECT_EQ(foldPromotionLetter(board.get(), c.move, c.letter), c.expected)
        << std::hex << "move 0x" << c.move << " letter " << c.letter;
  // makeMoveCode puts the to-square in the high byte, so d2d1 is 0x0313. Taking 0x3000 from it
  // wraps the 16-bit Move to 0xD313, and a black to-square of 0x00..0x07 always ends in
  // 0xD0..0xF7.
  EXPECT_EQ(Move(d2d1 - 0x3000), 0xD313) << "a black knight promotion has its to-byte in 0xD0..0xF7";
}

// ---------------------------------------------------------------------------
// Steering slots: stop, clear stop, ponder hit, alarm

TEST_F(InProcess, StopAndClearStop) {
  // Mode 2 is the waiting mode. Stop returns 1, sets the stop flag and drops the mode to 1, while
  // clear stop zeroes the three flags and keeps the mode.
  thinkMode = 2;
  EXPECT_EQ(engineStop(), 1);
  EXPECT_EQ(stopSearch, 1);
  EXPECT_EQ(thinkMode, 1);
  timeUp = 1;
  mayStop = 1;
  EXPECT_EQ(engineClearStop(), 0);
  EXPECT_EQ(stopSearch, 0);
  EXPECT_EQ(timeUp, 0);
  EXPECT_EQ(mayStop, 0);
  EXPECT_EQ(thinkMode, 1) << "clear stop leaves the mode";
}

TEST_F(InProcess, SetMoveNumber) {
  engineSetMoveNumber(42);
  EXPECT_EQ(gameMoveNumber, 42);
}

// New piece weights reach the pieces of the game set up, which is set up
// again for them with its move number as it stood.
TEST_F(InProcess, NewPieceWeightsSetTheGameUpAgainWithItsMoveNumber) {
  // initEngine allocates the table, and setting engineReady directly lets setPosition accept a FEN
  // without the initialise entry.
  initEngine(1 << 20);
  engineReady = true;
  // The destructor runs on any exit, including an ASSERT that returns early. The next test
  // therefore always finds default weights and no table.
  struct Restore {
    ~Restore() {
      engineSetOptions(&DEFAULT_OPTIONS);  // the kinds back at weight 100 for the next test
      freeHash();
    }
  } restore;
  ASSERT_EQ(engineSetPosition("r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"), 0);
  engineSetMoveNumber(40);
  EngineOptions halfPieces = DEFAULT_OPTIONS;
  halfPieces.pieceWeight = 50;
  engineSetOptions(&halfPieces);
  // Halving pieceWeight halves the piece's value, so 720 becomes 360. This shows the position was
  // built again under the new weights.
  EXPECT_EQ(mainBoard.at(0x03)->kindCopy.valueA, 360) << "the queen on d1, 720 at weight 100";
  // The FEN says move 8, yet 40 survives the rebuild, so the rebuild reuses the stored move number
  // rather than the FEN's.
  EXPECT_EQ(gameMoveNumber, 40);
}

TEST_F(InProcess, PonderHitStopsOnlyWhenTimeIsUpAndStopIsAllowed) {
  struct Case {
    int mayStop, timeUp, extended, max;
    int expectStop;
    std::vector<int> expectAlarms;
    int expectExtension;
  } cases[] = {
      {1, 1, 0, 0, 1, {}, 0},
      {1, 1, 5000, 8000, 1, {5000}, 3000},
      {0, 1, 5000, 8000, 0, {5000}, 3000},
      {1, 0, 5000, 8000, 0, {5000}, 3000},
      {0, 0, 0, 0, 0, {}, 0},
      {0, 0, -5, 100, 0, {}, 0},
  };
  // Every case ends in mode 1. The stop comes only when mayStop and timeUp are both set. A
  // positive extended time is requested as an alarm, and max minus extended is kept as the
  // extension, so 8000 - 5000 gives 3000. An extended time of 0 or -5 asks for nothing.
  for (const Case& c : cases) {
    SetUp();
    thinkMode = 2;
    mayStop = c.mayStop;
    timeUp = c.timeUp;
    extendedTime = c.extended;
    maxTime = c.max;
    enginePonderHit();
    SCOPED_TRACE(testing::Message() << "mayStop " << c.mayStop << " timeUp " << c.timeUp << " extended "
                                    << c.extended);
    EXPECT_EQ(stopSearch, c.expectStop);
    EXPECT_EQ(thinkMode, 1);
    EXPECT_EQ(hostRecords().alarmRequests, c.expectAlarms);
    EXPECT_EQ(alarmExtension, c.expectExtension);
  }
}

// The first alarm spends the 3000 pending by asking the host for -3000, its negative, and clears
// it without stopping. The second finds nothing left and stops, with no new request.
TEST_F(InProcess, AlarmGrantsOneExtensionWhileTheBestMoveIsInDoubt) {
  alarmExtension = 3000;
  engineAlarm();
  EXPECT_EQ(hostRecords().alarmRequests, std::vector<int>{-3000});
  EXPECT_EQ(alarmExtension, 0);
  EXPECT_EQ(stopSearch, 0);
  engineAlarm();
  EXPECT_EQ(stopSearch, 1) << "the second alarm stops";
  EXPECT_EQ(hostRecords().alarmRequests.size(), 1u);
}

TEST_F(InProcess, AlarmStopsWhenStoppingIsAllowedOrNoExtensionIsLeft) {
  struct Case {
    int mayStop, extension;
    bool hostAlarm;
    int expectStop;
    std::vector<int> expectAlarms;
  } cases[] = {
      {0, 3000, true, 0, {-3000}},
      {1, 3000, true, 1, {}},
      {0, 0, true, 1, {}},
      {1, 0, true, 1, {}},
      {0, 3000, false, 0, {}},  // no alarm word and an extension pending: nothing
      {1, 3000, false, 1, {}},
  };
  // Every case clears the extension. Stopping is chosen when mayStop is set or no extension
  // remains, and the -3000 request is sent only when neither holds and the host has an alarm
  // callback.
  for (const Case& c : cases) {
    SetUp();
    if (!c.hostAlarm) hostCallbacks.alarmRequest = nullptr;
    mayStop = c.mayStop;
    alarmExtension = c.extension;
    engineAlarm();
    SCOPED_TRACE(testing::Message() << "mayStop " << c.mayStop << " extension " << c.extension << " host alarm "
                                    << c.hostAlarm);
    EXPECT_EQ(stopSearch, c.expectStop);
    EXPECT_EQ(hostRecords().alarmRequests, c.expectAlarms);
    EXPECT_EQ(alarmExtension, 0);
  }
}

// ---------------------------------------------------------------------------
// Wrappers

TEST_F(InProcess, SetAlarmKeepsTheExtensionAndArmsTheHost) {
  // The host is asked for the first time, and the extension is the span up to the second: 12000 -
  // 5000 = 7000. A call with 0 and 0 clears the extension and still sends a 0, which the host
  // takes as a cancel.
  setAlarm(5000, 12000);
  EXPECT_EQ(alarmExtension, 7000);
  setAlarm(0, 0);
  EXPECT_EQ(alarmExtension, 0);
  EXPECT_EQ(hostRecords().alarmRequests, (std::vector<int>{5000, 0}));

  // Without the host's alarm callback, setAlarm returns before touching the extension, so the 9
  // stays.
  hostCallbacks.alarmRequest = nullptr;
  alarmExtension = 9;
  setAlarm(5000, 12000);
  EXPECT_EQ(alarmExtension, 9) << "without the host's alarm nothing changes";
}

// The node count goes as its own report before the line. The line ends at its first NO_MOVE, so of
// the five entries only the three before it are sent. The PV index, the elapsed time, the hash
// fill and the fail-high flag all pass through unchanged.
TEST_F(InProcess, ReportPvSendsNodeCountThenTheLine) {
  mainBoard.nodes = 123456789012ull;
  pvIndex = 3;
  searchClock.accumulatedMs = 1234;
  const Move line[] = {makeMoveCode(0x14, 0x34), makeMoveCode(0x64, 0x44), makeMoveCode(0x06, 0x25), NO_MOVE,
                       makeMoveCode(0x01, 0x22)};
  reportPv(9, -37, line, 1);
  HostRecords r = hostRecords();
  EXPECT_EQ(r.nodeCounts, std::vector<uint64_t>{123456789012ull});
  ASSERT_EQ(r.pvReports.size(), 1u);
  const PvRecord& pv = r.pvReports[0];
  EXPECT_EQ(pv.pvIndex, 3);
  EXPECT_EQ(pv.depth, 9);
  EXPECT_EQ(pv.score, -37);
  EXPECT_EQ(pv.elapsedMs, 1234);
  EXPECT_EQ(pv.hashFull, hashFull());
  EXPECT_EQ(pv.pv, (std::vector<Move>{line[0], line[1], line[2]}));
  EXPECT_EQ(pv.failHigh, 1);
  // The clock is put back so later tests see no time spent.
  searchClock.accumulatedMs = 0;
}

// A line whose first entry is NO_MOVE sends no PV report, yet the node count still goes.
TEST_F(InProcess, ReportPvWithAnEmptyLineSendsTheNodeCountOnly) {
  mainBoard.nodes = 77;
  const Move empty[] = {NO_MOVE};
  reportPv(4, -9999, empty, 0);
  HostRecords r = hostRecords();
  EXPECT_EQ(r.nodeCounts, std::vector<uint64_t>{77});
  EXPECT_TRUE(r.pvReports.empty());
}

// Without the PV callback, reportPv sends nothing, the node count included. Without the node-count
// callback, the line still goes.
TEST_F(InProcess, ReportPvWithoutThePvWordSendsNothing) {
  const Move line[] = {makeMoveCode(0x14, 0x34), NO_MOVE};
  hostCallbacks.pvReport = nullptr;
  reportPv(4, 10, line, 0);
  EXPECT_TRUE(hostRecords().nodeCounts.empty());

  hostCallbacks = recordingCallbacks();
  hostCallbacks.nodeCountReport = nullptr;
  reportPv(4, 10, line, 0);
  EXPECT_EQ(hostRecords().pvReports.size(), 1u) << "the line goes without a node-count word";
}

// Without a position, only the depth is reported, with NO_MOVE and an info word of 0.
TEST_F(InProcess, ReportCurrentMoveWithoutAPositionMarksTheDepth) {
  reportCurrentMove(14, nullptr, 1);
  HostRecords r = hostRecords();
  ASSERT_EQ(r.currentMoves.size(), 1u);
  EXPECT_EQ(r.currentMoves[0].depth, 14);
  EXPECT_EQ(r.currentMoves[0].move, NO_MOVE);
  EXPECT_EQ(r.currentMoves[0].info, 0);

  hostCallbacks.currentMoveReport = nullptr;
  reportCurrentMove(15, nullptr, 0);
  EXPECT_EQ(hostRecords().currentMoves.size(), 1u);
}

// A position after castling, an under-promotion of each colour and an en-passant capture.
std::unique_ptr<Board> specialMovesBoard() {
  // The third value gives the piece code of the promoted pieces. The probe test below reads these
  // as 8 for the knight and 2 for the rook.
  auto board = std::make_unique<Board>();
  placeByHand(board.get(), {{32, 0x06},              // K g1, castled
                            {30, 0x05},              // R f1
                            {17, 0x74, 8},           // N e8, promoted
                            {18, 0x55},              // P f6, took en passant
                            {0, 0x70},               // k a8
                            {8, 0x03, 2}});          // r d1, promoted
  return board;
}

// With NF_SPECIAL_MOVE set, the high byte of the info word names the move: K for castling, the
// promotion letter in its colour's case, and P for en passant. Other flags add nothing, a search
// done again adds 0x80, and the low byte follows the thread id: ids 1 and 5 give 0, while 6, 9 and
// 81 give 1, 2 and 38. The last case shows the three parts combined.
TEST_F(InProcess, ReportCurrentMoveInfoWord) {
  auto board = specialMovesBoard();
  const Move castle = makeMoveCode(0x04, 0x06), whiteKnight = Move(makeMoveCode(0x64, 0x74) + 0x3000),
             blackRook = Move(makeMoveCode(0x13, 0x03) - 0x1000), enPassant = makeMoveCode(0x44, 0x55),
             rookMove = makeMoveCode(0x07, 0x05);
  struct Case {
    int threadId;
    Move move;
    int nodeFlags;
    int searchedAgain;
    int expected;
  } cases[] = {
      {1, castle, NF_SPECIAL_MOVE, 0, 'K' << 8},
      {1, whiteKnight, NF_SPECIAL_MOVE, 0, 'N' << 8},
      {1, blackRook, NF_SPECIAL_MOVE, 0, 'r' << 8},
      {1, enPassant, NF_SPECIAL_MOVE, 0, 'P' << 8},
      {1, rookMove, 0, 0, 0},
      {1, rookMove, NF_NO_FUTILITY | NF_THREAT_FOUND, 0, 0},
      {1, rookMove, 0, 1, 0x80},
      {5, rookMove, 0, 0, 0},
      {6, rookMove, 0, 0, 1},
      {9, rookMove, 0, 0, 2},
      {81, castle, NF_SPECIAL_MOVE, 1, ('K' << 8) | 0x80 | 38},
  };
  // One child position is reused for every case, with its move, flags and the board's thread
  // changed each time. The records are cleared per case, so exactly one report must appear.
  Position child{};
  child.pg = board.get();
  for (const Case& c : cases) {
    board->threadId = c.threadId;
    child.lastMove = c.move;
    child.nodeFlags = c.nodeFlags;
    clearHostRecords();
    reportCurrentMove(12, &child, c.searchedAgain);
    HostRecords r = hostRecords();
    ASSERT_EQ(r.currentMoves.size(), 1u);
    EXPECT_EQ(r.currentMoves[0].depth, 12);
    EXPECT_EQ(r.currentMoves[0].move, c.move);
    EXPECT_EQ(r.currentMoves[0].info, c.expected) << std::hex << "move 0x" << c.move << " thread " << c.threadId;
  }
}

// 0x88 squares map to a1..h8 as rank * 8 + file. For example, e8 (0x74) becomes 60 and f6 (0x55)
// becomes 45, and every other square holds EMPTY_CODE.
TEST_F(InProcess, ProbeTablebaseSendsTheBoardA1ToH8) {
  auto board = specialMovesBoard();
  std::array<signed char, 64> expected;
  expected.fill(EMPTY_CODE);
  expected[6] = 12;   // K g1
  expected[5] = 10;   // R f1
  expected[60] = 8;   // N e8
  expected[45] = 7;   // P f6
  expected[56] = 0;   // k a8
  expected[3] = 2;    // r d1

  // The recorder answers each probe with the given found flag and value. probeTablebase returns
  // the flag and, here, writes the -17 through the pointer.
  answerProbes(1, -17);
  int answer = 0;
  EXPECT_EQ(probeTablebase(board.get(), BLACK, 0x54, &answer), 1);
  EXPECT_EQ(answer, -17);
  answerProbes(0, 0);
  EXPECT_EQ(probeTablebase(board.get(), WHITE, 0, &answer), 0);

  HostRecords r = hostRecords();
  ASSERT_EQ(r.probes.size(), 2u);
  EXPECT_EQ(r.probes[0].board, expected);
  EXPECT_EQ(r.probes[0].side, BLACK);
  EXPECT_EQ(r.probes[0].epSquare, 44) << "e6";
  EXPECT_EQ(r.probes[1].side, WHITE);
  EXPECT_EQ(r.probes[1].epSquare, 0) << "no en-passant square stays 0";
}

// 0x88 squares map as before: 0x22 (c3) gives 18 and 0x57 (h6) gives 47. An en-passant square of 0
// is sent as 0 too, the same number as a1.
TEST_F(InProcess, ProbeTablebaseEnPassantSquares) {
  auto board = specialMovesBoard();
  struct Case {
    int square0x88, expected;
  } cases[] = {{0x00, 0}, {0x22, 18}, {0x25, 21}, {0x50, 40}, {0x57, 47}};
  int answer;
  for (const Case& c : cases) probeTablebase(board.get(), WHITE, c.square0x88, &answer);
  HostRecords r = hostRecords();
  ASSERT_EQ(r.probes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(r.probes[i].epSquare, cases[i].expected);
}

// Without the probe callback, the probe reports nothing found and leaves the answer as it was, 55.
TEST_F(InProcess, ProbeTablebaseWithoutTheProbeWordFindsNothing) {
  auto board = specialMovesBoard();
  hostCallbacks.tablebaseProbe = nullptr;
  int answer = 55;
  EXPECT_EQ(probeTablebase(board.get(), WHITE, 0, &answer), 0);
  EXPECT_EQ(answer, 55);
}

// Clearing the hooks first shows that bindHostHooks itself stores each wrapper.
TEST_F(InProcess, HooksBindToTheWrappers) {
  pvHook = nullptr;
  currentMoveHook = nullptr;
  alarmHook = nullptr;
  probeHook = nullptr;
  bindHostHooks();
  EXPECT_EQ(pvHook.load(), &reportPv);
  EXPECT_EQ(currentMoveHook.load(), &reportCurrentMove);
  EXPECT_EQ(alarmHook.load(), &setAlarm);
  EXPECT_EQ(probeHook.load(), &probeTablebase);
}

// ---------------------------------------------------------------------------
// Through the loaded library

TEST(Library, PositionAndMovesWaitForTheInitialiseEntry) {
  // An instance of its own: whatever initialised EngineHost's, this one never was.
  PrivateEngineLibrary library;
  // This instance never ran the initialise entry, so even a valid FEN is refused with -1.
  EngineOps& ops = library.ops();
  EXPECT_EQ(ops.setPosition(nullptr), -1);
  EXPECT_EQ(ops.setPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), -1);
  EXPECT_EQ(ops.makeMove(makeMoveCode(0x14, 0x34), ' '), 0);
}

// The op table is read as 15 pointer slots. Starting from a zeroed table with a sentinel in slot
// 8, reinit must fill the other 14 and leave slot 8 untouched.
TEST(Library, EngineInitFillsEverySlotButEight) {
  EngineOps ops{};
  int sentinel;
  ops.empty8 = &sentinel;
  EngineHost& host = EngineHost::get();
  EngineOps saved = host.ops();
  host.ops() = ops;
  host.reinit(recordingCallbacks());
  const EngineOps& filled = host.ops();
  EXPECT_EQ(filled.empty8, &sentinel);
  void* const* slots = reinterpret_cast<void* const*>(&filled);
  for (int i = 0; i < 15; i++) {
    if (i == 8) continue;
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
  // The saved table is put back, so later tests call the same entries as before.
  host.ops() = saved;
}

TEST(Library, OptionsDefaultsAndSetOptions) {
  EngineOps& ops = EngineHost::get().ops();
  EngineOptions out{};
  ops.getOptions(&out);
  EXPECT_EQ(fields(out), EXPECTED_DEFAULTS);
  EngineOptions sent = unusualOptions();
  EXPECT_EQ(ops.setOptions(&sent), 0);
  EXPECT_EQ(sent.rootRescore, 0);
  ops.getOptions(&out);
  EXPECT_EQ(fields(out), EXPECTED_DEFAULTS);
  // The shared library instance is left with default options for the tests that follow.
  sent = DEFAULT_OPTIONS;
  ops.setOptions(&sent);
}

TEST(Library, SetOptionsBeforeInitializeWithANewThreadCount) {
  // An instance of its own, whose thread pool no earlier test has started.
  PrivateEngineLibrary library;
  EngineOps& ops = library.ops();
  EngineOptions sent = DEFAULT_OPTIONS;
  sent.threads = 3;
  EXPECT_EQ(ops.setOptions(&sent), 0);
  sent.threads = 1;
  EXPECT_EQ(ops.setOptions(&sent), 0);
  // The table obtained may be smaller than asked for, never larger.
  EXPECT_LE(ops.initialize(1 << 20, 0), 1u << 20);
  ops.freeHash();
}

TEST(Library, InitializeThenPositionsAndMoves) {
  EngineOps& ops = EngineHost::get().ops();
  EXPECT_EQ(ops.initialize(0, 5), 0u);
  uint32_t obtained = ops.initialize(1 << 20, 0);
  EXPECT_LE(obtained, 1u << 20);
  // Once initialised, the engine rejects a malformed FEN with -1.
  EXPECT_EQ(ops.setPosition("not a fen"), -1);
  EXPECT_EQ(ops.makeMove(makeMoveCode(0x14, 0x34), ' '), 0);
  ops.clearHash();
  ops.freeHash();
  // After freeHash, initialising again obtains a table once more.
  EXPECT_LE(ops.initialize(1 << 20, 0), 1u << 20);
}

TEST(Library, SharesNoMemoryWithTheExecutablesEngineCode) {
  EngineOps& ops = EngineHost::get().ops();
  tablebasePieceLimit = 0;
  currentOptions = DEFAULT_OPTIONS;
  pvHook = nullptr;
  hostCallbacks = HostCallbacks{};
  stopSearch = 0;  // an alarm of an earlier test may have stopped this executable's search

  // After reinit, this executable's hook and host record are still the values cleared above, so
  // the library keeps copies of its own.
  EngineHost::get().reinit(recordingCallbacks());
  EXPECT_EQ(pvHook.load(), nullptr) << "the library bound its own hooks";
  EXPECT_EQ(hostCallbacks.pvReport, nullptr) << "the library kept its own host record";

  EXPECT_EQ(ops.initialize(0, 5), 0u);
  EXPECT_EQ(tablebasePieceLimit, 0);

  EngineOptions sent = unusualOptions();
  // The default thread count keeps the library's pool from being handed a new one.
  sent.threads = DEFAULT_OPTIONS.threads;
  ops.setOptions(&sent);
  EXPECT_EQ(fields(currentOptions), EXPECTED_DEFAULTS);

  // The other way: an extension pending here is not the library's, whose alarm simply stops.
  clearHostRecords();
  alarmExtension = 3000;
  mayStop = 0;
  ops.alarm();
  EXPECT_TRUE(hostRecords().alarmRequests.empty());
  EXPECT_EQ(stopSearch, 0);
  EXPECT_EQ(alarmExtension, 3000);

  alarmExtension = 0;
  // The executable's extension and the library's options are put back for later tests.
  ops.setOptions(&DEFAULT_OPTIONS);
}

TEST(Library, ExportsOnlyEngineInit) {
  // nm lists the dynamic symbols the library defines. Only function kinds are kept: T and t for
  // code, W and w for weak, and i for indirect functions.
  std::string command = "nm -D --defined-only " + engineLibraryPath();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> functions;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    char type;
    char name[400];
    unsigned long long address;
    // Lines without an address, type and name, such as symbols with no address, are skipped.
    if (std::sscanf(line, "%llx %c %399s", &address, &type, name) != 3) continue;
    if (type == 'T' || type == 't' || type == 'W' || type == 'w' || type == 'i') functions.push_back(name);
  }
  // A nonzero status means nm failed, and an empty list could then pass for a library that exports
  // nothing.
  EXPECT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(functions, std::vector<std::string>{"EngineInit"});
}

}  // namespace
