#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "endgame.h"
#include "engine.h"
#include "moves.h"
#include "prepare.h"
#include "prepare_fixture.h"
#include "prepareslots.h"
#include "weights.h"

namespace {

constexpr int D1 = 0x03, D5 = 0x43, D7 = 0x63, D8 = 0x73, E2 = 0x14, E3 = 0x24;
constexpr int BLACK_PAWN = 5, WHITE_ROOK = 10;

class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    currentOptions = DEFAULT_OPTIONS;
    randomOffset = 0;
    rootSide = WHITE;
  }
  void TearDown() override {
    currentOptions = DEFAULT_OPTIONS;
    randomOffset = 0;
    rootSide = WHITE;
  }
};

// The move into the position was a capture landing on square to.
void markCapture(TestPosition& t, int from, int to) {
  t.pos.lastMove = makeMoveCode(from, to);
  t.pos.capturedPiece = &t.board->pieces[EMPTY_SLOT - 1];  // any piece record but nonePiece
}

TEST_F(PrepareTest, CastlingRightsWhoseRookIsGoneAreDropped) {
  struct Case {
    const char* placement;
    int rights;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R", 0x1E},
      {"r3k3/8/8/8/8/8/8/4K2R", PF_WHITE_SHORT | PF_BLACK_LONG},
      {"4k2r/8/8/8/8/8/8/R3K3", PF_WHITE_LONG | PF_BLACK_SHORT},
      {"4k2R/8/8/8/8/8/8/r3K3", 0},  // rooks of the wrong colour
      {"4k3/8/8/8/8/8/8/4K3", 0},
  };
  for (const Case& c : cases) {
    auto t = makePosition(c.placement, WHITE);
    t->pos.positionFlags = 0x1E | PF_WHITE_CANNOT_WIN;
    dropLostCastlingRights(&t->pos);
    EXPECT_EQ(t->pos.positionFlags, c.rights | PF_WHITE_CANNOT_WIN) << c.placement;
  }
  // The preparation drops them for good.
  auto t = makePosition("4k3/8/8/8/8/8/8/R3K3", WHITE);
  t->pos.positionFlags = PF_WHITE_SHORT | PF_WHITE_LONG;
  prepareEvaluation(&t->pos, 1);
  EXPECT_EQ(t->pos.positionFlags & PF_CASTLING, PF_WHITE_LONG);
}

TEST_F(PrepareTest, HangingPieceRule) {
  enum Into { capture, promotion, quiet };
  struct Case {
    const char* placement;
    int side;
    Into into;
    Move lastMove;
    bool hanging;
  };
  const Case cases[] = {
      // A rook that took on d5 and stands attacked by a pawn.
      {"4k3/8/4p3/3R4/8/8/8/4K3", BLACK, capture, makeMoveCode(D1, D5), true},
      // The same rook after a quiet move: the rule does not look.
      {"4k3/8/4p3/3R4/8/8/8/4K3", BLACK, quiet, makeMoveCode(D1, D5), false},
      // A knight attacked by a bishop (equal class): hanging only undefended.
      {"4k3/5b2/8/3N4/4P3/8/8/4K3", BLACK, capture, makeMoveCode(0x22, D5), false},
      {"4k3/5b2/8/3N4/8/8/8/4K3", BLACK, capture, makeMoveCode(0x22, D5), true},
      // A king that captured is never taken out.
      {"4k3/8/8/8/2p5/3K4/8/8", BLACK, capture, makeMoveCode(E2, 0x23), false},
      // A promotion: the a8 rook attacks d8 over b8 and c8 unless a piece stands between.
      {"r2Qk3/8/8/8/8/8/8/3RK3", BLACK, promotion, makeMoveCode(D7, D8), true},
      {"r1nQk3/8/8/8/8/8/8/3RK3", BLACK, promotion, makeMoveCode(D7, D8), false},
      // Attacked only by the king (a dearer class) and undefended.
      {"r1nQk3/8/8/8/8/8/8/4K3", BLACK, promotion, makeMoveCode(D7, D8), true},
      // An under-promotion to a knight, found on its real square.
      {"r2Nk3/8/8/8/8/8/8/4K3", BLACK, promotion, Move(makeMoveCode(D7, D8) + PROMOTE_KNIGHT), true},
      // Black's pawn took on e3: attacked by a pawn (equal class), defended from f4 or not.
      {"4k3/8/8/8/5p2/4p3/3P4/4K3", WHITE, capture, makeMoveCode(0x33, E3), false},
      {"4k3/8/8/8/8/4p3/3P4/4K3", WHITE, capture, makeMoveCode(0x33, E3), true},
  };
  for (const Case& c : cases) {
    auto t = makePosition(c.placement, c.side);
    t->pos.lastMove = c.lastMove;
    if (c.into == capture) t->pos.capturedPiece = &t->board->pieces[EMPTY_SLOT - 1];
    if (c.into == promotion) t->pos.nodeFlags |= NF_SPECIAL_MOVE;
    Piece* x = findHangingPiece(&t->pos);
    EXPECT_EQ(x != nullptr, c.hanging) << c.placement;
    if (x) {
      EXPECT_EQ(x, t->board->at(moveToSquare(c.lastMove))) << c.placement;
    }
  }
}

// With the rook that captured on d5 taken out, no piece is left: Black's lone
// pawn is valued as in a pawn ending, 84 + 47, plus its lone-pawn share
// (-2 * (-131 + 84)) / 3 = 31. The counts come back afterwards.
TEST_F(PrepareTest, HangingPieceIsOutOnlyForThePreparation) {
  auto hanging = makePosition("4k3/8/4p3/3R4/8/8/8/4K3", BLACK);
  markCapture(*hanging, D1, D5);
  prepareEvaluation(&hanging->pos, 1);
  EXPECT_EQ(hanging->board->kinds[BLACK_PAWN].currentValue, 84 + 47 + 31);
  EXPECT_EQ(hanging->board->kinds[WHITE_ROOK].count, 1);
  EXPECT_EQ(hanging->board->nonPawnMaterial, 350);

  auto safe = makePosition("4k3/8/4p3/3R4/8/8/8/4K3", BLACK);
  prepareEvaluation(&safe->pos, 1);
  // Rook against a lone pawn: drawish (1), everything at 32/64.
  EXPECT_EQ(safe->board->kinds[BLACK_PAWN].currentValue, 42);
}

TEST_F(PrepareTest, MaterialAtTheThresholdIsAnEndgame) {
  auto atThreshold = makePosition("4k3/8/8/8/8/8/8/2BQK3", WHITE);  // 247 + 720 = 967
  ASSERT_EQ(atThreshold->board->nonPawnMaterial, 967);
  prepareEvaluation(&atThreshold->pos, 1);
  EXPECT_EQ(middlegameMaterial, 967);
  EXPECT_EQ(atThreshold->board->prepared.passerBonus, passerBonusEndgame);

  auto above = makePosition("4k3/8/8/8/8/8/8/3QK2R", WHITE);  // 350 + 720
  prepareEvaluation(&above->pos, 1);
  EXPECT_NE(above->board->prepared.passerBonus, passerBonusEndgame);
}

// The evaluation is the endgame score with the root bias 2 against rootSide,
// seen from the side to move, plus half the tempo and the contempt.
TEST_F(PrepareTest, EndgameRootBiasTempoAndContempt) {
  const char* placement = "4k3/1ppp4/8/8/8/8/4PPP1/R3K3";
  struct Case {
    int side, root, randomOffset, contempt, expectedShift;
  };
  const Case cases[] = {
      {WHITE, WHITE, 0, 0, -2},       {WHITE, BLACK, 0, 0, +2},       {BLACK, WHITE, 0, 0, +2},
      {BLACK, BLACK, 0, 0, -2},       {WHITE, BLACK, 0, 20, +2 - 20}, {BLACK, BLACK, 0, 20, -2 + 20},
      {WHITE, WHITE, 2, 0, -2 + 1},   {WHITE, WHITE, -2, 0, -2},
  };
  for (const Case& c : cases) {
    auto reference = makePosition(placement, c.side);
    currentOptions = DEFAULT_OPTIONS;
    setMiddlegameWeights(*reference->board);
    setEndgameWeights();
    randomOffset = c.randomOffset;
    std::memset(static_cast<void*>(&reference->board->prepared), 0, sizeof(PreparedEval));
    reference->board->prepared.occupied = reference->pos.allBits;
    int whiteView = prepareEndgameEval(*reference->board, reference->pos.positionFlags, 0, c.side);

    auto t = makePosition(placement, c.side);
    rootSide = c.root;
    currentOptions.contempt = c.contempt;
    prepareEvaluation(&t->pos, 1);
    EXPECT_EQ(t->pos.evaluation, c.side * whiteView + c.expectedShift)
        << "side " << c.side << " root " << c.root << " offset " << c.randomOffset;
    EXPECT_EQ(futilityMargin, -9);
    EXPECT_EQ(tempo, c.randomOffset + 1);
  }
}

TEST_F(PrepareTest, PlyTermTakesPartOfTheScore) {
  struct Case {
    int score;
    bool sideIsRoot;
    int result;
    int plyTerm;
  };
  const Case cases[] = {
      {3, true, 1, 2},    {-6, true, -3, -3},  {4, true, 1, 3},  {0, true, 0, 0},    {-4, true, -1, -3},
      {3, false, 1, -2},  {-6, false, -3, 3},  {4, false, 1, -3}, {100, false, 97, -3},
  };
  for (const Case& c : cases) {
    auto t = makePosition("4k3/p7/8/8/8/8/P7/4K3", WHITE);
    rootSide = c.sideIsRoot ? WHITE : BLACK;
    t->board->plyTerm = 3;
    EXPECT_EQ(applyPlyTerm(&t->pos, c.score), c.result) << c.score;
    EXPECT_EQ(t->board->plyTerm, c.plyTerm) << c.score;
  }
}

// With every slot held the child keeps its parent's tables.
TEST_F(PrepareTest, ExhaustedPoolLeavesTheChildUnprepared) {
  auto parent = makePosition("4k3/1ppp4/8/8/8/8/4PPP1/R3K3", WHITE);
  prepareEvaluation(&parent->pos, 1);
  auto holder = std::make_unique<Board>();
  for (int i = 0; i < MAX_SP; i++) ASSERT_NE(savePrepared(holder.get()), nullptr);
  auto before = std::make_unique<Board>();
  std::memcpy(static_cast<void*>(before.get()), parent->board.get(), sizeof(Board));
  parent->pos.evaluation = 12345;
  EXPECT_EQ(reprepareChild(&parent->pos), nullptr);
  EXPECT_EQ(std::memcmp(before.get(), parent->board.get(), sizeof(Board)), 0);
  EXPECT_EQ(parent->pos.evaluation, 12345);
  releaseAllPrepareSlots();
  PrepareSlot* slot = reprepareChild(&parent->pos);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(parent->pos.evaluation, 12345);
  restorePrepared(parent->board.get(), slot);
  EXPECT_EQ(heldPrepareSlots(), 0);
}

// Root side White, no contempt, no randomisation: the symmetric start
// position scores 0 and the bias of 7 counts against White.
TEST_F(PrepareTest, StartPositionCarriesTheRootBias) {
  struct Case {
    int side, root, evaluation;
  };
  for (Case c : {Case{WHITE, WHITE, -7}, {WHITE, BLACK, 7}, {BLACK, WHITE, 7}, {BLACK, BLACK, -7}}) {
    auto t = makePosition(std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ") + (c.side == WHITE ? "w" : "b") +
                              " KQkq - 0 1",
                          c.side);
    rootSide = c.root;
    prepareEvaluation(&t->pos, 1);
    EXPECT_EQ(t->pos.evaluation, c.evaluation) << "side " << c.side << " root " << c.root;
    EXPECT_EQ(t->pos.positionFlags & PF_CASTLING, PF_CASTLING);
  }
}

// The Board as make, unmake and a restore must leave it: the scratch that
// make and unmake may leave (node count, the none sentinel's links, the
// pieces' copies of their kinds' count and value) and the square tables that
// a slot does not hold are left out.
std::vector<unsigned char> restoredBytes(const Board* b, bool withSquareTables) {
  auto copy = std::make_unique<Board>();
  std::memcpy(static_cast<void*>(copy.get()), b, sizeof(Board));
  copy->nodes = 0;
  copy->nonePiece.next = copy->nonePiece.prev = nullptr;
  for (Piece& p : copy->pieces) p.kindCopy.count = p.kindCopy.currentValue = 0;
  if (!withSquareTables)
    for (SideInfo* side : {&copy->white, &copy->black}) {
      std::memset(side->sqBonus, 0, sizeof side->sqBonus);
      std::memset(side->sqFlags, 0, sizeof side->sqFlags);
    }
  auto* bytes = reinterpret_cast<const unsigned char*>(copy.get());
  return {bytes, bytes + sizeof(Board)};
}

std::vector<std::string> gamePositions(int count) {
  std::ifstream in(VARNEL_DATA_DIR "/positions.epd");
  std::vector<std::string> fens;
  std::string line;
  while (int(fens.size()) < count && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string placement, side, castling, ep;
    if (fields >> placement >> side >> castling >> ep) fens.push_back(placement + " " + side + " " + castling + " " + ep);
  }
  return fens;
}

// Every move of a few hundred game positions, made and unmade on a prepared
// Board, with and without a re-preparation of the child in between.
TEST_F(PrepareTest, MakeUnmakeAndRestoreLeaveTheBoardAsItWas) {
  const int count = sanitizedBuild() ? 60 : 300;
  std::vector<std::string> fens = gamePositions(count);
  ASSERT_EQ(int(fens.size()), count);
  
  int moves = 0, reprepared = 0;
  for (const std::string& fen : fens) {
    auto t = makePosition(fen, WHITE);
    ASSERT_TRUE(t) << fen;
    t->pos.reversiblePlies = 0;
    rootSide = t->pos.side;
    prepareEvaluation(&t->pos, 1);
    Board* b = t->board.get();
    const Position before = t->pos;
    std::vector<unsigned char> slotted = restoredBytes(b, false);
    Position child{};
    initPosition(&child, b);
    resetMoveStack(&t->pos);
    for (Move m = nextMove(&t->pos); m != NO_MOVE; m = nextMove(&t->pos)) {
      // A re-preparation below an earlier move left its square tables behind.
      std::vector<unsigned char> whole = restoredBytes(b, true);
      makeMove(&t->pos, m, &child);
      unmakeMove(&child);
      ASSERT_TRUE(restoredBytes(b, true) == whole) << fen << " " << std::hex << m;

      makeMove(&t->pos, m, &child);
      bool legal = !leavesKingAttacked(&t->pos, &child);
      if (legal) {
        PrepareSlot* slot = reprepareChild(&child);
        ASSERT_NE(slot, nullptr);
        std::vector<unsigned char> prepared = restoredBytes(b, true);
        int evaluation = child.evaluation;
        restorePrepared(b, slot);
        // Nothing of the first preparation leaks into the second.
        slot = reprepareChild(&child);
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(restoredBytes(b, true) == prepared) << fen << " " << std::hex << m;
        ASSERT_EQ(child.evaluation, evaluation);
        restorePrepared(b, slot);
        reprepared++;
      }
      unmakeMove(&child);
      ASSERT_TRUE(restoredBytes(b, false) == slotted) << fen << " " << std::hex << m;
      EXPECT_EQ(t->pos.evaluation, before.evaluation);
      moves++;
    }
    EXPECT_EQ(heldPrepareSlots(), 0);
  }
  EXPECT_GT(reprepared, 20 * count);
  RecordProperty("moves", moves);
}

}  // namespace
