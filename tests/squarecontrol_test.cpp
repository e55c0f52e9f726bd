/*
 * Checks the square-control weights the evaluation builds for each square, as White line, Black
 * line, White knight and Black knight values. A placement and hand-set flags go through
 * prepareInputs into the shared board's prepared data, then a fill pass runs and single squares
 * are read back through weightsAt. The king-zone test fills each position twice, without and with
 * a king square, and compares the two. The pass tests set weights by hand, take a snapshot after
 * fillTablePattern, run the knight and line passes and compare the piece-square tables with the
 * expected changes. The fixture restores default options and a fresh board before each test,
 * because some tests change currentOptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bitboard.h"
#include "board.h"
#include "engine.h"
#include "evalaccess.h"
#include "evalboard.h"
#include "pawnfacts.h"
#include "squarecontrol.h"
#include "weights.h"

namespace {

// Preparation flags that the square-control pass reads but does not derive.
struct Flags {
  // Copied straight into the prepared data after the pawn structure is collected, so these values
  // replace anything derived from the placement.
  int queensOn = 0;
  int queensPhase = 0;
  int crowded = 0;
  int thin = 0;
  // NO_SQUARE is the baseline without a king-zone term; WhiteKingZone sets a real square only for
  // its second fill.
  int whiteKing = NO_SQUARE;
  int blackKing = NO_SQUARE;
  bool centre = false;
};

// One board shared by every test; SetUp reinitialises it and each case rebuilds its inputs, so no
// case depends on the one before.
Board board;

// Order matters: pawn files are reset before open files are counted, and pawn structure is
// collected before the flags overwrite fields. Line blockers are built only for middlegame inputs.
void prepareInputs(const std::string& placement, bool endgame, const Flags& flags) {
  placePieces(board, placement);
  PreparedEval& pe = board.prepared;
  resetPawnFiles(board);
  pe.openFileCount = countOpenFiles(board);
  collectPawnStructure(board, endgame);
  if (!endgame) buildLineBlockers(pe);
  pe.queensOn = flags.queensOn;
  pe.queensPhase = flags.queensPhase;
  pe.crowdedBoard = flags.crowded;
  pe.whiteKingSquare = flags.whiteKing;
  pe.blackKingSquare = flags.blackKing;
  // Only ORs the four centre bits in; a Flags without centre adds none.
  if (flags.centre)
    for (const char* sq : {"d4", "e4", "d5", "e5"}) pe.centreSquares |= squareBit[squareOf(sq)];
  // Thin material lives on the board itself, not in the prepared data.
  board.thinMaterial = flags.thin;
}

// The defaulted equality lets EXPECT_EQ compare all four weights at once, and operator<< prints
// them when a case fails.
struct Weights4 {
  int whiteLine, blackLine, whiteKnight, blackKnight;
  bool operator==(const Weights4&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Weights4& w) {
  return os << "{" << w.whiteLine << ", " << w.blackLine << ", " << w.whiteKnight << ", " << w.blackKnight << "}";
}

// Reads one square's four weights in the order that the expected values in the tests use.
Weights4 weightsAt(int sq) {
  const PreparedEval& pe = board.prepared;
  return {squareControlValue(pe, sq, SC_WHITE_LINE), squareControlValue(pe, sq, SC_BLACK_LINE),
          squareControlValue(pe, sq, SC_WHITE_KNIGHT), squareControlValue(pe, sq, SC_BLACK_KNIGHT)};
}

class SquareControl : public ::testing::Test {
 protected:
  // Attack tables are built once for the whole suite; nothing in these tests changes them.
  static void SetUpTestSuite() { initAttackTables(); }
  void SetUp() override {
    // Restores options that an earlier test changed, such as kingSafetyWeight or
    // squareControlWeight, before the weights are loaded.
    currentOptions = DEFAULT_OPTIONS;
    initBoard(&board);
    setMiddlegameWeights(board);
    setEndgameWeights();
  }
};

// Black pawns on d5 and b4: d5 attacks c4 and e4, and b4 attacks a3 and c3, which the
// attacked-square cases rely on.
const char* const PAWNS_B4_D5 = "6k1/8/8/3p4/1p6/8/8/6K1";
// A single White pawn on e4 with no neighbour, used as White's weak pawn.
const char* const LONE_PAWN_E4 = "6k1/8/8/8/4P3/8/8/6K1";

// Each preset sets a single flag and leaves every other at its default, so each case shows the
// effect of one condition.
Flags crowded() {
  Flags f;
  f.crowded = 1;
  return f;
}
Flags closedBoard() {
  Flags f;
  f.queensOn = 1;
  return f;
}
Flags withCentre() {
  Flags f;
  f.centre = true;
  return f;
}
Flags thinOpen() {
  Flags f;
  f.thin = 1;
  return f;
}

}  // namespace

// The four weights of a square: White line, Black line, White knight, Black knight.
TEST_F(SquareControl, MiddlegameWeights) {
  struct Case {
    const char* what;
    const char* placement;
    Flags flags;
    const char* square;
    Weights4 expected;
  };
  // Worked from d3's {6, 6, 7, 7}: a White home square (e2) lowers White's line to 3 and knight to
  // 4; a square a Black pawn attacks (e4) lowers them to 1; crowding halves the line weights to 3;
  // queensOn puts every line weight at 4 and drops the home and pawn-guard changes.
  const Case cases[] = {
      {"plain square of White's half", PAWNS_B4_D5, {}, "d3", {6, 6, 7, 7}},
      {"White home square", PAWNS_B4_D5, {}, "e2", {3, 6, 4, 7}},
      {"square a Black pawn attacks", PAWNS_B4_D5, {}, "e4", {1, 6, 1, 7}},
      {"home square a Black pawn attacks", PAWNS_B4_D5, {}, "a3", {0, 6, 0, 7}},
      {"Black home square", PAWNS_B4_D5, {}, "e7", {6, 3, 7, 4}},
      {"weak Black pawn", PAWNS_B4_D5, {}, "d5", {12, 0, 13, 0}},
      {"weak White pawn", LONE_PAWN_E4, {}, "e4", {0, 12, 0, 13}},
      {"crowded: plain square", PAWNS_B4_D5, crowded(), "d3", {3, 3, 7, 7}},
      {"crowded: home square", PAWNS_B4_D5, crowded(), "e2", {3, 3, 4, 7}},
      {"crowded: attacked square", PAWNS_B4_D5, crowded(), "e4", {0, 3, 0, 7}},
      {"closed: plain square", PAWNS_B4_D5, closedBoard(), "d3", {4, 4, 7, 7}},
      {"closed: no home weight", PAWNS_B4_D5, closedBoard(), "e2", {4, 4, 7, 7}},
      {"closed: no pawn-guard reduction", PAWNS_B4_D5, closedBoard(), "e4", {4, 4, 7, 7}},
      {"closed: neither", PAWNS_B4_D5, closedBoard(), "a3", {4, 4, 7, 7}},
      {"closed: weak Black pawn", PAWNS_B4_D5, closedBoard(), "d5", {10, 0, 13, 0}},
      {"centre square", PAWNS_B4_D5, withCentre(), "e4", {5, 10, 5, 11}},
      {"centre square with a fixed Black pawn", PAWNS_B4_D5, withCentre(), "d5", {12, 4, 13, 4}},
      {"thin material, open board: all home", PAWNS_B4_D5, thinOpen(), "d3", {3, 3, 4, 4}},
      {"thin material, open board: attacked", PAWNS_B4_D5, thinOpen(), "e4", {0, 3, 0, 4}},
  };
  // Each case prepares its inputs from scratch, so flags from one case never leak into the next.
  for (const Case& c : cases) {
    prepareInputs(c.placement, false, c.flags);
    fillSquareControlTables(board);
    EXPECT_EQ(weightsAt(squareOf(c.square)), c.expected) << c.what;
  }
}

// The king-zone term of the White king: what Black's line and knight weights
// of a square gain over the same position with king safety off.
TEST_F(SquareControl, WhiteKingZone) {
  struct Case {
    const char* what;
    const char* placement;
    // Passed to whiteKingSquare only for the second fill of each case.
    const char* kingSquare;  // whiteKingSquare, folded
    const char* square;
    int line, knight;
    // Defaults of 1 and 100 let most cases list only their squares and amounts.
    int queensPhase = 1;
    int kingSafetyWeight = 100;
  };
  const char* kingG1 = "6k1/8/8/8/8/8/8/6K1";
  const char* kingE1 = "6k1/8/8/8/8/8/8/4K3";
  // Worked: a king-safety weight of 200 doubles the g1 gain from 37 and 66 to 74 and 132, and
  // queensPhase 0 lowers it to 18 and 32.
  const Case cases[] = {
      {"king's square", kingG1, "g1", "g1", 37, 66},
      {"storm piece on g2", "6k1/8/8/8/8/8/6n1/6K1", "g1", "g1", 48, 77},
      {"storm piece on f2", "6k1/8/8/8/8/8/5n2/6K1", "g1", "g1", 48, 77},
      {"storm piece on h2", "6k1/8/8/8/8/8/7n/6K1", "g1", "g1", 48, 77},
      {"storm piece on e2", "6k1/8/8/8/8/8/4n3/6K1", "g1", "g1", 48, 77},
      {"storm piece on g3", "6k1/8/8/8/8/6n1/8/6K1", "g1", "g1", 48, 77},
      {"no storm from h3", "6k1/8/8/8/8/7n/8/6K1", "g1", "g1", 37, 66},
      {"shield knight on g2", "6k1/8/8/8/8/8/6N1/6K1", "g1", "g1", 32, 61},
      {"outside the queens phase", kingG1, "g1", "g1", 18, 32, 0},
      {"king-safety weight 200", kingG1, "g1", "g1", 74, 132, 1, 200},
      {"next to the king, attacked by the king only", kingG1, "g1", "h2", 13, 51},
      {"next to the king, a knight attacks first", "6k1/8/8/8/8/8/8/5NK1", "g1", "h2", 6, 12},
      {"back rank before an own pawn", "6k1/8/8/8/8/8/5P2/6K1", "g1", "f1", 6, 12},
      {"own pawn two squares away", "6k1/8/8/8/8/8/4P3/6K1", "g1", "e2", 6, 12},
      {"empty square two squares away", kingG1, "g1", "e3", 0, 0},
      {"uncastled king, short side: e1", kingE1, "g1", "e1", 37, 66},
      {"uncastled king, short side: f1", kingE1, "g1", "f1", 37, 66},
      {"uncastled king, short side: g1", kingE1, "g1", "g1", 37, 66},
      {"uncastled king, short side: h1", kingE1, "g1", "h1", 13, 51},
      {"uncastled king, short side: d1", kingE1, "g1", "d1", 0, 0},
      {"uncastled king, long side: b1", kingE1, "b1", "b1", 37, 66},
      {"uncastled king, long side: c1", kingE1, "b1", "c1", 37, 66},
      // Two squares from b1 and no pawn there: outside the zone, so the
      // long-side rule never reaches d1.
      {"uncastled king, long side: d1", kingE1, "b1", "d1", 0, 0},
      {"uncastled king, long side: e1", kingE1, "b1", "e1", 37, 66},
      {"uncastled king, long side: a2", kingE1, "b1", "a2", 13, 51},
      {"zone on the far rank adds nothing", "8/4K3/8/8/8/8/8/k7", "e7", "e8", 0, 0},
      {"zone on the seventh rank", "8/4K3/8/8/8/8/8/k7", "e7", "e7", 37, 66},
  };
  for (const Case& c : cases) {
    // Set before both fills, so the with-king and without-king runs use the same weight.
    currentOptions.kingSafetyWeight = c.kingSafetyWeight;
    Flags flags;
    flags.queensOn = 1;
    flags.queensPhase = c.queensPhase;
    // First fill with whiteKing still NO_SQUARE: the baseline.
    prepareInputs(c.placement, false, flags);
    fillSquareControlTables(board);
    Weights4 off = weightsAt(squareOf(c.square));
    flags.whiteKing = squareOf(c.kingSquare);
    prepareInputs(c.placement, false, flags);
    fillSquareControlTables(board);
    Weights4 on = weightsAt(squareOf(c.square));
    // The difference between the two fills is the king-zone term alone, and only Black's weights
    // may change.
    EXPECT_EQ(on.blackLine - off.blackLine, c.line) << c.what;
    EXPECT_EQ(on.blackKnight - off.blackKnight, c.knight) << c.what;
    EXPECT_EQ(on.whiteLine, off.whiteLine) << c.what;
    EXPECT_EQ(on.whiteKnight, off.whiteKnight) << c.what;
  }
}

TEST_F(SquareControl, EndgameWeights) {
  // White pawns on a, b, f, g and h and a Black pawn on c5 leave only the d and e files open,
  // which the ASSERT below confirms before any case depends on it.
  const char* fewOpenFiles = "4k3/8/8/2p5/8/8/PP3PPP/4K3";
  struct Case {
    const char* what;
    const char* square;
    Weights4 expected;
  };
  const Case cases[] = {
      {"plain square", "e5", {2, 2, 0, 0}},
      {"weak Black pawn", "c5", {25, 0, 23, 0}},
      {"attacked by a Black pawn", "d4", {0, 2, 0, 0}},
      {"White home, attacked by a White pawn", "a3", {0, 0, 0, 0}},
      {"Black home", "a6", {2, 0, 0, 0}},
      {"attacked by a White pawn", "e3", {2, 0, 0, 0}},
      {"covered White pawn", "b2", {0, 2, 0, 0}},
  };
  prepareInputs(fewOpenFiles, true, {});
  ASSERT_EQ(board.prepared.openFileCount, 2);
  // The endgame fill reads the inputs prepared with endgame true, which skipped the line blockers.
  fillEndgameSquareControlTables(board);
  for (const Case& c : cases) EXPECT_EQ(weightsAt(squareOf(c.square)), c.expected) << c.what;
}

// With five or more open files only the weak pawn's square carries weight.
TEST_F(SquareControl, EndgameOpenBoardWeighsOnlyWeakPawns) {
  // Only files d to h are open here, five in all.
  prepareInputs("4k3/8/8/2p5/8/8/PP6/4K3", true, {});
  ASSERT_EQ(board.prepared.openFileCount, 5);
  fillEndgameSquareControlTables(board);
  // The 0x88-style layout spans 0..119; onBoard skips the gaps between ranks.
  for (int sq = 0; sq < 120; sq++) {
    if (!onBoard(sq)) continue;
    Weights4 expected = sq == squareOf("c5") ? Weights4{23, 0, 23, 0} : Weights4{0, 0, 0, 0};
    EXPECT_EQ(weightsAt(sq), expected) << squareName(sq);
  }
}

namespace {

// Runs the passes alone over weights set by hand.
struct PassCase {
  const char* what;
  // The pieces present decide which passes run: a rook or queen for the line pass, a knight for
  // the knight pass.
  const char* placement;  // decides which passes run
  std::vector<std::pair<const char*, int>> whiteLines;
  std::vector<const char*> fixedPawns, blockers;
  // Passed to addLineControl; the blocker cases show true reducing a weight at each blocker it
  // crosses and false leaving it whole.
  bool damp;
  // The expected table changes between the snapshot and the end; tableMismatches compares every
  // other entry for equality.
  std::vector<TableEdit> edits;
};

// Each letter of kinds becomes its index in "KQRBNP" as a table kind, so "RQ" gives one rook edit
// and one queen edit for each listed square.
std::vector<TableEdit> lineEdits(const char* kinds, std::initializer_list<std::pair<const char*, int>> amounts,
                                 int colour = WHITE) {
  std::vector<TableEdit> out;
  for (const char* k = kinds; *k; k++)
    for (auto [sq, amount] : amounts) out.push_back({colour, static_cast<int>(std::string("KQRBNP").find(*k)), squareOf(sq), amount});
  return out;
}

void runPasses(const PassCase& c, PreparedEval* before) {
  placePieces(board, c.placement);
  PreparedEval& pe = board.prepared;
  // Cleared so that only the hand-set weights and the two e4 knight entries can feed the passes.
  std::memset(pe.squareControl, 0, sizeof pe.squareControl);
  for (auto [sq, weight] : c.whiteLines) squareControlEntry(pe, squareOf(sq), SC_WHITE_LINE) = weight;
  // Knight weights that a knight pass would spread, were it to run.
  squareControlEntry(pe, squareOf("e4"), SC_WHITE_KNIGHT) = 10;
  squareControlEntry(pe, squareOf("e4"), SC_BLACK_KNIGHT) = 3;
  for (const char* sq : c.fixedPawns) pe.whiteFixedPawns |= squareBit[squareOf(sq)];
  for (const char* sq : c.blockers) pe.whiteLineBlockers |= squareBit[squareOf(sq)];
  // The snapshot is taken after fillTablePattern, so the comparison sees only what the knight and
  // line passes add.
  fillTablePattern(board);
  *before = pe;
  addKnightControl(board);
  addLineControl(board, c.damp);
}

}  // namespace

TEST_F(SquareControl, KnightAndLinePasses) {
  const char* rookOnly = "6k1/8/8/8/8/8/8/R5K1";
  std::vector<std::pair<const char*, int>> rankFour;
  for (const char* sq : {"a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4"}) rankFour.push_back({sq, 6});
  std::vector<TableEdit> rankFourEdits;
  // Builds the expected changes for the first case: every square of the board, both colours, rook
  // and queen tables, with zero amounts left out.
  for (int sq = 0; sq < 120; sq++) {
    if (!onBoard(sq)) continue;
    for (int colour : {WHITE, BLACK})
      for (int kind : {PST_ROOK, PST_QUEEN}) {
        // 42 along the rank itself (seven squares of 6); one rank-four square along each file.
        int amount = colour == WHITE ? (rankOf(sq) == 3 ? 42 : 6) : 0;
        if (amount) rankFourEdits.push_back({colour, kind, sq, amount});
      }
  }
  // Blocker worked numbers: a4's 100 reaches c4 unchanged, d4 and e4 get 100*49/64 = 76.56,
  // rounded to 77, and f4 to h4 get 77*49/64 = 58.95, rounded to 59. With damp off, all seven
  // squares keep 100.
  const PassCase cases[] = {
      {"an otherwise empty rank of weight 6", rookOnly, rankFour, {}, {}, true, rankFourEdits},
      // Walking east, e4 sees only d4, the fixed pawn; walking west, d4 passes on its own weight only.
      {"a fixed pawn ends the line", rookOnly, {{"a4", 1}, {"b4", 2}, {"c4", 4}, {"d4", 8}}, {"d4"}, {}, true,
       lineEdits("RQ", {{"a4", 14}, {"b4", 13}, {"c4", 11}, {"d4", 7}, {"e4", 8}, {"f4", 8}, {"g4", 8}, {"h4", 8},
                        {"a5", 1}, {"a6", 1}, {"a7", 1}, {"a8", 1}, {"a3", 1}, {"a2", 1}, {"a1", 1},
                        {"b5", 2}, {"b6", 2}, {"b7", 2}, {"b8", 2}, {"b3", 2}, {"b2", 2}, {"b1", 2},
                        {"c5", 4}, {"c6", 4}, {"c7", 4}, {"c8", 4}, {"c3", 4}, {"c2", 4}, {"c1", 4},
                        {"d5", 8}, {"d6", 8}, {"d7", 8}, {"d8", 8}, {"d3", 8}, {"d2", 8}, {"d1", 8}})},
      // Each blocker passed costs 49/64, rounded at every step.
      {"blockers in the middlegame", rookOnly, {{"a4", 100}}, {}, {"c4", "e4"}, true,
       lineEdits("RQ", {{"b4", 100}, {"c4", 100}, {"d4", 77}, {"e4", 77}, {"f4", 59}, {"g4", 59}, {"h4", 59},
                        {"a1", 100}, {"a2", 100}, {"a3", 100}, {"a5", 100}, {"a6", 100}, {"a7", 100}, {"a8", 100}})},
      {"blockers in the endgame", rookOnly, {{"a4", 100}}, {}, {"c4", "e4"}, false,
       lineEdits("RQ", {{"b4", 100}, {"c4", 100}, {"d4", 100}, {"e4", 100}, {"f4", 100}, {"g4", 100}, {"h4", 100},
                        {"a1", 100}, {"a2", 100}, {"a3", 100}, {"a5", 100}, {"a6", 100}, {"a7", 100}, {"a8", 100}})},
      {"knights only: the knight pass alone", "6k1/8/8/8/8/8/8/N5K1", rankFour, {}, {}, true,
       [] {
         // d2, f2, c3, g3, c5, g5, d6 and f6 are e4's knight squares, each taking e4's 10 for
         // White and 3 for Black.
         std::vector<TableEdit> out;
         for (const char* sq : {"d2", "f2", "c3", "g3", "c5", "g5", "d6", "f6"}) {
           out.push_back({WHITE, PST_KNIGHT, squareOf(sq), 10});
           out.push_back({BLACK, PST_KNIGHT, squareOf(sq), 3});
         }
         return out;
       }()},
      {"no slider, no knight: nothing", "6k1/8/8/8/8/8/8/6K1", rankFour, {}, {}, true, {}},
  };
  for (const PassCase& c : cases) {
    PreparedEval before;
    runPasses(c, &before);
    // Each mismatching entry becomes its own failure, tagged with the case, so one run lists every
    // difference.
    for (const std::string& line : tableMismatches(before, board.prepared, c.edits)) ADD_FAILURE() << c.what << ": " << line;
  }
}

// A bishop alone runs the diagonal pass and leaves the rook and knight tables alone.
TEST_F(SquareControl, DiagonalPassOnlyWithBishopsOrQueens) {
  // Only d4 carries a weight, so every change in the bishop and queen tables comes from d4's
  // diagonals.
  PassCase c{"bishop only", "6k1/8/8/8/8/8/8/B5K1", {{"d4", 6}}, {}, {}, true, {}};
  PreparedEval before;
  runPasses(c, &before);
  const PreparedEval& after = board.prepared;
  // The rook, knight, king and pawn tables must come through the diagonal pass untouched for both
  // colours.
  for (int colour : {PST_WHITE, PST_BLACK})
    for (int kind : {PST_ROOK, PST_KNIGHT, PST_KING, PST_PAWN})
      EXPECT_EQ(0, std::memcmp(before.pieceSquareTables[colour][kind], after.pieceSquareTables[colour][kind],
                               sizeof(PieceSquareTable)));
  // d4's weight reaches every square of its two diagonals but d4 itself.
  for (const char* sq : {"a1", "b2", "c3", "e5", "h8", "a7", "c5", "e3", "g1"}) {
    int s = squareOf(sq);
    EXPECT_EQ(after.pieceSquareTables[PST_WHITE][PST_BISHOP][s] - before.pieceSquareTables[PST_WHITE][PST_BISHOP][s], 6) << sq;
    EXPECT_EQ(after.pieceSquareTables[PST_WHITE][PST_QUEEN][s] - before.pieceSquareTables[PST_WHITE][PST_QUEEN][s], 6) << sq;
  }
  int d4 = squareOf("d4");
  // The square a weight starts from gains nothing from its own line.
  EXPECT_EQ(after.pieceSquareTables[PST_WHITE][PST_BISHOP][d4], before.pieceSquareTables[PST_WHITE][PST_BISHOP][d4]);
}

// Weights far outside any sensible range wrap instead of overflowing; the
// sanitizer build checks that nothing undefined happens.
TEST_F(SquareControl, AbsurdWeightsStayDefined) {
  // Values near the int limit; the test only needs both fills to finish without undefined
  // behaviour.
  currentOptions.kingSafetyWeight = 2000000000;
  currentOptions.squareControlWeight = -2000000000;
  Flags flags;
  flags.queensOn = flags.queensPhase = 1;
  flags.whiteKing = squareOf("g1");
  flags.blackKing = squareOf("g8");
  prepareInputs("r1bq1rk1/pppp1ppp/2n2n2/4p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1", false, flags);
  fillSquareControlTables(board);
  // The same position refilled for the endgame, so both fill paths meet the extreme options.
  prepareInputs("r1bq1rk1/pppp1ppp/2n2n2/4p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1", true, flags);
  fillEndgameSquareControlTables(board);
  // Reaching this line is the whole check; there are no value expectations here.
  SUCCEED();
}
