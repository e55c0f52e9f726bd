#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine.h"
#include "game.h"
#include "keys.h"
#include "moves.h"
#include "mirror_facts.h"
#include "perft.h"

namespace {

class MakeMove : public ::testing::Test {
 protected:
  void SetUp() override { initMoveTestTables(); }
};

// The Board as make and unmake must leave it. The node counter grows, the
// none sentinel's links serve as scratch for the list at a capture, and a
// piece's copy of its kind takes the kind's count as it stands when a
// promotion is taken back.
std::vector<unsigned char> boardBytes(const Board* b) {
  Board copy;
  std::memcpy(static_cast<void*>(&copy), b, sizeof copy);
  copy.nodes = 0;
  copy.nonePiece.next = copy.nonePiece.prev = nullptr;
  for (Piece& p : copy.pieces) p.kindCopy.count = p.kindCopy.currentValue = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
  return {bytes, bytes + sizeof copy};
}

struct WalkStats {
  uint64_t nodes = 0;
  uint64_t special = 0;
  uint64_t captures = 0;
};

// Keys at every node below pos. The caller compares the Board once the walk
// is back at pos: a node that failed to restore it leaves its mark there.
void checkKeysBelow(Position* pos, int depth) {
  Position child;
  initPosition(&child, pos->pg);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, &child);
    updateMoveKey(&child);
    ASSERT_EQ(child.key, computePositionKey(&child)) << std::hex << m;
    if (depth > 1 && !leavesKingAttacked(pos, &child)) {
      updateCastlingRights(&child);
      checkKeysBelow(&child, depth - 1);
      if (::testing::Test::HasFatalFailure()) return;
    }
    unmakeMove(&child);
  }
}

// At every node below pos: the incremental key equals the key from scratch,
// and unmake restores the Board byte for byte.
void checkWalk(Position* pos, int depth, WalkStats* stats) {
  Position child;
  initPosition(&child, pos->pg);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    std::vector<unsigned char> before = boardBytes(pos->pg);
    makeMove(pos, m, &child);
    updateMoveKey(&child);
    ASSERT_EQ(child.key, computePositionKey(&child)) << std::hex << m;
    ASSERT_EQ(child.allBits, child.sideBits | child.enemyBits);
    stats->nodes++;
    if (child.nodeFlags & NF_SPECIAL_MOVE) stats->special++;
    if (!isNone(child.capturedPiece, child.pg)) stats->captures++;
    if (depth > 1 && !leavesKingAttacked(pos, &child)) {
      updateCastlingRights(&child);
      checkWalk(&child, depth - 1, stats);
      if (::testing::Test::HasFatalFailure()) return;
    }
    unmakeMove(&child);
    ASSERT_TRUE(boardBytes(pos->pg) == before) << std::hex << m;
  }
}

}  // namespace

TEST_F(MakeMove, KeysAndUnmakeOverAShallowWalk) {
  const char* fens[] = {
      nullptr,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
  };
  const int depth = 3;
  WalkStats stats;
  uint32_t seed = 1;
  for (const char* fen : fens) {
    SCOPED_TRACE(fen ? fen : "start");
    ASSERT_EQ(setUpGame(fen), 0);
    seedEvaluation(&mainBoard, seed++);
    resetMoveStack(&gamePosition);
    checkWalk(&gamePosition, depth, &stats);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(stats.special, 100u);  // castling, en passant and promotions were met
  EXPECT_GT(stats.captures, 1000u);
}

TEST_F(MakeMove, RealGamePositions) {
  std::ifstream epd(VARNEL_DATA_DIR "/positions.epd");
  ASSERT_TRUE(epd.good());
  std::string line;
  int count = 0;
  while (std::getline(epd, line)) {
    std::string fen = line.substr(0, line.find(" c0 "));
    SCOPED_TRACE(fen);
    ASSERT_EQ(setUpGame(fen.c_str()), 0);
    ASSERT_EQ(gamePosition.key, computePositionKey(&gamePosition));
    seedEvaluation(&mainBoard, uint32_t(count));
    std::vector<unsigned char> before = boardBytes(&mainBoard);
    Position root;
    copyPosition(&root, &gamePosition);
    resetMoveStack(&root);
    checkKeysBelow(&root, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(boardBytes(&mainBoard) == before);
    count++;
  }
  EXPECT_EQ(count, 2000);
}

TEST_F(MakeMove, PromotionKindsByToByte) {
  struct Case {
    const char* fen;
    Move move;
    int code;
  };
  const Case cases[] = {
      {"8/4P3/8/8/8/8/8/K6k w - -", makeMoveCode(0x64, 0x74), 11},
      {"8/4P3/8/8/8/8/8/K6k w - -", Move(makeMoveCode(0x64, 0x74) + PROMOTE_ROOK), 10},
      {"8/4P3/8/8/8/8/8/K6k w - -", Move(makeMoveCode(0x64, 0x74) + PROMOTE_BISHOP), 9},
      {"8/4P3/8/8/8/8/8/K6k w - -", Move(makeMoveCode(0x64, 0x74) + PROMOTE_KNIGHT), 8},
      {"K6k/8/8/8/8/8/4p3/8 b - -", makeMoveCode(0x14, 0x04), 1},
      {"K6k/8/8/8/8/8/4p3/8 b - -", Move(makeMoveCode(0x14, 0x04) - PROMOTE_ROOK), 2},
      {"K6k/8/8/8/8/8/4p3/8 b - -", Move(makeMoveCode(0x14, 0x04) - PROMOTE_BISHOP), 3},
      {"K6k/8/8/8/8/8/4p3/8 b - -", Move(makeMoveCode(0x14, 0x04) - PROMOTE_KNIGHT), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(setUpGame(c.fen), 0);
    Position child;
    makeMove(&gamePosition, c.move, &child);
    int to = moveToSquare(c.move);
    EXPECT_EQ(to & 0x0F, 4);
    EXPECT_EQ(mainBoard.at(to)->kindCopy.code, c.code);
    EXPECT_EQ(mainBoard.kinds[c.code].count, 1);
    EXPECT_TRUE(child.nodeFlags & NF_SPECIAL_MOVE);
    EXPECT_TRUE(child.nodeFlags & NF_PAWN_ENDING);  // promoted while no piece stood on the board
    updateMoveKey(&child);
    EXPECT_EQ(child.key, computePositionKey(&child));
    unmakeMove(&child);
    EXPECT_EQ(mainBoard.at(moveFrom(c.move))->kindCopy.type, TYPE_PAWN);
    EXPECT_EQ(mainBoard.kinds[c.code].count, 0);
  }
}

TEST_F(MakeMove, DoubleStepSetsTheEnPassantSquareOnly) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  Position child;
  makeMove(&gamePosition, makeMoveCode(0x14, 0x34), &child);  // e2e4
  EXPECT_EQ(child.nodeFlags & NF_EP_POSSIBLE, NF_EP_POSSIBLE);
  EXPECT_EQ(child.epSquare, 0x24);
  unmakeMove(&child);
  makeMove(&gamePosition, makeMoveCode(0x14, 0x24), &child);  // e2e3
  EXPECT_EQ(child.nodeFlags & NF_EP_POSSIBLE, 0);
  unmakeMove(&child);
  makeMove(&gamePosition, makeMoveCode(0x06, 0x25), &child);  // Ng1f3
  EXPECT_EQ(child.nodeFlags & NF_EP_POSSIBLE, 0);
  unmakeMove(&child);
}

TEST_F(MakeMove, KingMovesClearRightsRookMovesDoNot) {
  ASSERT_EQ(setUpGame("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), 0);
  struct Case {
    Move move;
    int rights;
  };
  const Case cases[] = {
      {makeMoveCode(0x04, 0x05), PF_BLACK_SHORT | PF_BLACK_LONG},  // Ke1f1
      {makeMoveCode(0x04, 0x06), PF_BLACK_SHORT | PF_BLACK_LONG},  // O-O
      {makeMoveCode(0x04, 0x02), PF_BLACK_SHORT | PF_BLACK_LONG},  // O-O-O
      {makeMoveCode(0x07, 0x06), 0x1E},                            // Rh1g1
  };
  for (const Case& c : cases) {
    Position child;
    makeMove(&gamePosition, c.move, &child);
    EXPECT_EQ(child.positionFlags & 0x1E, c.rights) << std::hex << c.move;
    unmakeMove(&child);
  }
  Position child;
  makeMove(&gamePosition, makeMoveCode(0x07, 0x06), &child);
  updateCastlingRights(&child);  // the game path drops the right of the moved rook
  EXPECT_EQ(child.positionFlags & 0x1E, PF_WHITE_LONG | PF_BLACK_SHORT | PF_BLACK_LONG);
  unmakeMove(&child);
}

TEST_F(MakeMove, CastlingMovesTheRook) {
  ASSERT_EQ(setUpGame("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), 0);
  Position child;
  makeMove(&gamePosition, makeMoveCode(0x04, 0x06), &child);
  EXPECT_EQ(mainBoard.at(0x05)->kindCopy.code, 10);
  EXPECT_EQ(mainBoard.at(0x07), &mainBoard.nonePiece);
  EXPECT_TRUE(child.enemyBits & (1ull << 5));
  EXPECT_FALSE(child.enemyBits & (1ull << 7));
  unmakeMove(&child);
  makeMove(&gamePosition, makeMoveCode(0x04, 0x02), &child);
  EXPECT_EQ(mainBoard.at(0x03)->kindCopy.code, 10);
  EXPECT_EQ(mainBoard.at(0x00), &mainBoard.nonePiece);
  unmakeMove(&child);
  EXPECT_EQ(mainBoard.at(0x00)->kindCopy.code, 10);
}

// Knights out and back: the sixth counting move ends the line as a draw.
TEST_F(MakeMove, SixthBackAndForthMoveIsTerminal) {
  ASSERT_EQ(setUpGame("4k1n1/8/8/8/8/8/8/4K1N1 w - -"), 0);
  const Move cycle[4] = {makeMoveCode(0x06, 0x25), makeMoveCode(0x76, 0x55), makeMoveCode(0x25, 0x06),
                         makeMoveCode(0x55, 0x76)};
  Position plies[12];
  Position* parent = &gamePosition;
  gamePosition.parent = nullptr;
  int terminalAt = -1;
  for (int i = 0; i < 12; i++) {
    makeMove(parent, cycle[i % 4], &plies[i]);
    if (isTerminal(&plies[i])) {
      terminalAt = i;
      EXPECT_EQ(plies[i].evaluation, 0);
      EXPECT_EQ(plies[i].backAndForth, 6);
      break;
    }
    parent = &plies[i];
  }
  EXPECT_EQ(terminalAt, 7);  // plies 3..8 count: the first return is the third ply
  for (int i = terminalAt; i >= 0; i--) unmakeMove(&plies[i]);
  EXPECT_EQ(mainBoard.at(0x06)->kindCopy.code, 8);
  EXPECT_EQ(mainBoard.at(0x76)->kindCopy.code, 4);
}

TEST_F(MakeMove, CaptureOrPawnMoveResetsTheReversibleCount) {
  ASSERT_EQ(setUpGame("4k3/8/8/8/3p4/8/4P3/4K3 w - -"), 0);
  gameRecord.reversiblePlies = 0;
  Position a, b;
  makeMove(&gamePosition, makeMoveCode(0x04, 0x05), &a);  // Kf1
  EXPECT_EQ(a.reversiblePlies, 1);
  makeMove(&a, makeMoveCode(0x33, 0x23), &b);  // d3, a pawn move
  EXPECT_EQ(b.reversiblePlies, 0);
  unmakeMove(&b);
  unmakeMove(&a);
}

TEST_F(MakeMove, CannotWinBitsAfterCaptures) {
  struct Case {
    const char* fen;
    Move capture;
    int bits;
  };
  const Case cases[] = {
      // Black takes White's last pawn: a lone bishop remains.
      {"4k3/8/8/8/8/3b4/4P3/4KB2 b - -", makeMoveCode(0x23, 0x14), PF_WHITE_CANNOT_WIN},
      // Two knights remain, but Black still has a pawn.
      {"4k3/p7/8/8/8/3b4/4P3/1N2KN2 b - -", makeMoveCode(0x23, 0x14), 0},
      // Two knights remain and Black has no pawn.
      {"4k3/8/8/8/8/3b4/4P3/1N2KN2 b - -", makeMoveCode(0x23, 0x14), PF_WHITE_CANNOT_WIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(setUpGame(c.fen), 0);
    gamePosition.positionFlags &= ~(PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN);
    Position child;
    makeMove(&gamePosition, c.capture, &child);
    EXPECT_EQ(child.positionFlags & PF_WHITE_CANNOT_WIN, c.bits);
    unmakeMove(&child);
  }
}

TEST_F(MakeMove, HundredReversiblePliesMarkTheSideToMoveOnly) {
  ASSERT_EQ(setUpGame("4k3/8/8/8/8/8/8/RN2K3 w - -"), 0);
  gamePosition.reversiblePlies = 99;
  gamePosition.positionFlags &= ~(PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN);
  Position child;
  makeMove(&gamePosition, makeMoveCode(0x01, 0x22), &child);  // Nc3
  EXPECT_EQ(child.reversiblePlies, 100);
  EXPECT_EQ(child.positionFlags & (PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN), PF_BLACK_CANNOT_WIN);
  unmakeMove(&child);
}

TEST_F(MakeMove, CapturedKingEndsTheLine) {
  // White to move with the Black king en prise: a line the searches reject.
  ASSERT_EQ(setUpGame("4k3/8/8/8/8/8/8/4RK2 w - -"), 0);
  seedEvaluation(&mainBoard, 7);
  std::vector<unsigned char> before = boardBytes(&mainBoard);
  Position child;
  makeMove(&gamePosition, makeMoveCode(0x04, 0x74), &child);  // Rxe8
  EXPECT_TRUE(isTerminal(&child));
  EXPECT_EQ(child.evaluation, -9999);
  EXPECT_EQ(mainBoard.kinds[0].count, 0);
  unmakeMove(&child);
  EXPECT_TRUE(boardBytes(&mainBoard) == before);
}

// The null-move child as the threat search builds it: the same position with
// the other side to move, no last move, its parent the node.
void makeNullChild(Position* parent, Position* child) {
  initPosition(child, parent->pg);
  child->sideBits = parent->enemyBits;
  child->enemyBits = parent->sideBits;
  child->allBits = parent->allBits;
  child->sidePawns = parent->enemyPawns;
  child->enemyPawns = parent->sidePawns;
  child->positionFlags = parent->positionFlags | PF_NULL_CHILD | PF_PROBE_CHILD;
  child->nodeFlags = 0;
  child->evaluation = tempo - parent->evaluation;
  child->moverValue = 0;
  child->capturedPiece = &parent->pg->nonePiece;
  child->sideInfo = parent->sideInfo->opposing;
  child->pieceCursor = &child->sideInfo->listHead;
  child->key = parent->key ^ sideKey;
  child->side = parent->opponent;
  child->opponent = parent->side;
  child->backAndForth = 0;
  child->reversiblePlies = parent->reversiblePlies + 1;
  child->inheritedThreat = NO_MOVE;
  child->lastMove = NO_MOVE;
  child->parent = parent;
  resetMoveStack(child);
}

// A piece that goes back after a null move: the move in between is NO_MOVE,
// whose squares are off the board; the count still follows the step rule.
TEST_F(MakeMove, ReturnAfterANullMoveCounts) {
  ASSERT_EQ(setUpGame("4k1n1/8/8/8/8/8/8/4K1N1 w - -"), 0);
  gamePosition.parent = nullptr;
  gamePosition.reversiblePlies = 10;
  Position out, null, back;
  makeMove(&gamePosition, makeMoveCode(0x06, 0x25), &out);  // Nf3
  makeNullChild(&out, &null);
  makeMove(&null, makeMoveCode(0x25, 0x06), &back);  // Ng1
  EXPECT_FALSE(isTerminal(&back));
  // The steps from the no-square 12 to g1 and back lie on a rank, the step of NO_MOVE is 0.
  EXPECT_EQ(back.backAndForth, 1);
  unmakeMove(&back);
  unmakeMove(&out);
  EXPECT_EQ(mainBoard.at(0x06)->kindCopy.code, 8);
}

namespace {

// What a made move leaves in the child beside the Board, in the colour-neutral
// terms that the mirrored move must reproduce.
struct ChildFacts {
  int evaluation, moverValue, positionFlags, nodeFlags, reversiblePlies, epSquare, capturedCode;
  bool operator==(const ChildFacts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ChildFacts& f) {
  return out << "eval " << f.evaluation << " mover " << f.moverValue << " pf " << std::hex << f.positionFlags
             << " nf " << f.nodeFlags << std::dec << " plies " << f.reversiblePlies << " ep " << f.epSquare
             << " captured " << f.capturedCode;
}

// Every pseudo-legal move of gamePosition with what its child holds, keyed by
// the move as the original position names it.
std::map<Move, ChildFacts> childFacts(bool mirrored) {
  std::map<Move, ChildFacts> facts;
  Position* pos = &gamePosition;
  pos->evaluation = 37;
  pos->positionFlags |= PF_PLY_TERM;
  rootSide = pos->side;
  resetMoveStack(pos);
  Position child;
  initPosition(&child, pos->pg);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, &child);
    ChildFacts f{child.evaluation,
                 child.moverValue,
                 mirrored ? mirrorPositionFlags(child.positionFlags) : child.positionFlags,
                 child.nodeFlags,
                 child.reversiblePlies,
                 child.nodeFlags & NF_EP_POSSIBLE ? (mirrored ? mirrorSquare(child.epSquare) : child.epSquare) : -1,
                 isNone(child.capturedPiece, pos->pg) ? -1 : child.capturedPiece->kindCopy.code};
    if (mirrored && f.capturedCode >= 0) f.capturedCode = 12 - f.capturedCode;
    unmakeMove(&child);
    facts[mirrored ? mirrorMove(m) : m] = f;
  }
  return facts;
}

}  // namespace

// The colour-mirrored position with colour-mirrored tables makes the same
// evaluation, values and flags move by move: the incremental terms, the
// pawn-file steps, the ply term and the cannot-win rule keep no colour bias.
TEST_F(MakeMove, MirroredMovesMakeMirroredChildren) {
  std::vector<std::string> fens = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
      "4k3/8/8/8/8/3b4/4P3/1N2KN2 b - -",
      "1r2k3/2P5/8/8/2pP4/8/1p6/R3K3 b - d3",
      "r3k3/8/p7/1P6/8/8/8/R3K3 w - -",
      "4k3/2r5/8/3p4/2P1P3/8/8/2R1K3 w - -",
  };
  std::ifstream epd(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(epd, line); n++)
    if (n % 10 == 0) fens.push_back(line.substr(0, line.find(" c0 ")));
  int moves = compareMirroredFacts<ChildFacts>(fens, 11, childFacts);
  EXPECT_GT(moves, 5000);
}

namespace {

// The value a preparation gives a piece, with the pawn files as they stand.
int preparedValue(const Board* b, const Piece* p) {
  int v = p->kindCopy.squareBonus[p->square] + p->kind->currentValue;
  int f = fileOf(p->square) + 1;
  if (p->kindCopy.type == TYPE_ROOK && b->white.pawnsOnFile[f] == 0 && b->black.pawnsOnFile[f] == 0)
    v += b->prepared.openFileRookBonus;
  return v;
}

bool isSlotRook(const Board* b, const Piece* p) {
  for (int slot : {2, 3, 29, 30})
    if (p == &b->pieces[slot]) return true;
  return false;
}

}  // namespace

// Below a prepared position every made child keeps each piece's value as a
// preparation of the same tables would give it: the mover's, the castling
// rook's and the rooks of every file that a pawn opened or closed. A rook
// outside the rook slots is refreshed only when it moves: one that stays put
// keeps its old value, and a promotion to a rook takes no open-file bonus.
TEST_F(MakeMove, ChildPieceValuesAreThePreparedValues) {
  std::ifstream epd(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  int children = 0;
  for (int n = 0; std::getline(epd, line); n++) {
    if (n % 4 != 0) continue;
    std::string fen = line.substr(0, line.find(" c0 "));
    SCOPED_TRACE(fen);
    ASSERT_EQ(setUpGame(fen.c_str()), 0);
    seedEvaluation(&mainBoard, uint32_t(n));
    Position* pos = &gamePosition;
    resetMoveStack(pos);
    Position child;
    initPosition(&child, pos->pg);
    for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
      const Piece* mover = mainBoard.at(moveFrom(m));
      const bool rookMoves = mover->kindCopy.type == TYPE_ROOK;
      makeMove(pos, m, &child);
      if (!isTerminal(&child)) {
        for (const SideInfo* s : {&mainBoard.white, &mainBoard.black})
          for (const Piece* p = s->listHead.next; !isNone(p, &mainBoard); p = p->next) {
            if (p->kindCopy.type == TYPE_ROOK && !isSlotRook(&mainBoard, p) && !(p == mover && rookMoves)) continue;
            ASSERT_EQ(p->value, preparedValue(&mainBoard, p)) << std::hex << m << " piece on " << p->square;
          }
        children++;
      }
      unmakeMove(&child);
    }
  }
  EXPECT_GT(children, 10000);
}
