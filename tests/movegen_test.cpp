#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bitboard.h"
#include "game.h"
#include "history.h"
#include "moves.h"
#include "mirror_facts.h"
#include "perft.h"

namespace {

class MoveGen : public ::testing::Test {
 protected:
  void SetUp() override { initMoveTestTables(); }
};

struct Picked {
  Move move;
  int stage;  // the stage the picker was in when it returned the move
  bool operator==(const Picked&) const = default;
};

std::vector<Picked> pickAll(Position* pos) {
  std::vector<Picked> picked;
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) picked.push_back({m, pos->stage});
  return picked;
}

std::vector<Picked> pickAllFrom(const char* fen, int nodeFlags = 0) {
  EXPECT_EQ(setUpGame(fen), 0);
  gamePosition.nodeFlags |= nodeFlags;
  resetMoveStack(&gamePosition);
  return pickAll(&gamePosition);
}

std::vector<Move> movesOf(const std::vector<Picked>& picked, int from) {
  std::vector<Move> moves;
  for (const Picked& p : picked)
    if (moveFrom(p.move) == from) moves.push_back(p.move);
  return moves;
}

bool contains(const std::vector<Picked>& picked, Move m) {
  for (const Picked& p : picked)
    if (p.move == m) return true;
  return false;
}

Move mv(int from, int to, int offset = 0) { return Move(makeMoveCode(from, to) + offset); }

void setValuesToMaterial(Board* b) {
  for (SideInfo* s : {&b->white, &b->black})
    for (Piece* p = s->listHead.next; !isNone(p, b); p = p->next) p->value = p->kind->valueA;
}

}  // namespace

TEST_F(MoveGen, PawnOnTheSixthPushesInTheCaptureStage) {
  auto picked = pickAllFrom("4k3/8/4P3/8/8/8/8/4K3 w - -");
  EXPECT_EQ(movesOf(picked, 0x54), std::vector<Move>{mv(0x54, 0x64)});
  EXPECT_EQ(picked[0], (Picked{mv(0x54, 0x64), STAGE_CAPTURES}));
}

TEST_F(MoveGen, PromotionsByStage) {
  auto picked = pickAllFrom("k7/4P3/8/8/8/8/8/4K3 w - -");
  std::vector<Picked> pawn;
  for (const Picked& p : picked)
    if (moveFrom(p.move) == 0x64) pawn.push_back(p);
  const std::vector<Picked> expected = {
      {mv(0x64, 0x74), STAGE_CAPTURES},  // the queen promotion is the plain move
      {mv(0x64, 0x74, PROMOTE_KNIGHT), STAGE_QUIETS},
      {mv(0x64, 0x74, PROMOTE_BISHOP), STAGE_QUIETS},
      {mv(0x64, 0x74, PROMOTE_ROOK), STAGE_QUIETS},
  };
  EXPECT_EQ(pawn, expected);
  EXPECT_EQ(moveTo(mv(0x64, 0x74, PROMOTE_KNIGHT)), 0xA4);
}

TEST_F(MoveGen, BlackUnderPromotionsIncludingCaptures) {
  auto picked = pickAllFrom("4k3/8/8/8/8/8/4p3/3RKR2 b - -");
  std::vector<Move> quiet, captures;
  for (const Picked& p : picked)
    if (moveFrom(p.move) == 0x14) (p.stage == STAGE_QUIETS ? quiet : captures).push_back(p.move);
  // Generated as push, then f1 (e2 - 15), then d1 (e2 - 17), each rook, bishop, knight; returned in reverse.
  const std::vector<Move> expected = {
      mv(0x14, 0x03, -PROMOTE_KNIGHT), mv(0x14, 0x03, -PROMOTE_BISHOP), mv(0x14, 0x03, -PROMOTE_ROOK),
      mv(0x14, 0x05, -PROMOTE_KNIGHT), mv(0x14, 0x05, -PROMOTE_BISHOP), mv(0x14, 0x05, -PROMOTE_ROOK),
  };
  EXPECT_EQ(quiet, expected);  // e1 holds the king: no push
  EXPECT_EQ(captures.size(), 2u);
  for (Move m : quiet) EXPECT_GE(moveTo(m), 0xD0);
}

TEST_F(MoveGen, AllAtOnceModeKeepsUnderPromotionsInTheQuietStage) {
  auto picked = pickAllFrom("k7/4P3/8/8/8/8/8/4K3 w - -", NF_ALL_QUIETS);
  for (const Picked& p : picked) {
    if (moveTo(p.move) >= 0x80) {
      EXPECT_EQ(p.stage, STAGE_DONE);
    }
  }
  EXPECT_TRUE(contains(picked, mv(0x64, 0x74, PROMOTE_KNIGHT)));
}

TEST_F(MoveGen, CastlingConditions) {
  struct Case {
    const char* fen;
    bool kingSide, queenSide;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", true, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq -", false, false},
      {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq -", false, true},      // f1 occupied
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq -", true, false},      // b1 occupied
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq -", false, true},        // no rook on h1
      {"r3k2r/8/8/8/8/8/8/R3K2n w KQkq -", false, true},       // h1 holds a Black piece
      {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq -", false, true},      // g1 occupied
      {"r3k2r/8/8/4r3/8/8/8/R3K2R w KQkq -", false, false},    // e1 attacked
      {"r3k2r/8/8/5r2/8/8/8/R3K2R w KQkq -", false, true},     // f1 attacked
      {"r3k2r/8/8/6r1/8/8/8/R3K2R w KQkq -", true, true},      // g1 attacked: castling into it is generated
      {"r3k2r/8/8/3r4/8/8/8/R3K2R w KQkq -", true, false},     // d1 attacked
      {"r3k2r/8/8/2r5/8/8/8/R3K2R w KQkq -", true, true},      // c1 attacked
      {"r3k2r/8/8/1r6/8/8/8/R3K2R w KQkq -", true, true},      // b1 attacked
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", true, true},        // Black's own castlings
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQ -", false, false},
      {"r3k2r/8/6N1/8/8/8/8/R3K2R b KQkq -", false, true},     // f8 attacked by a knight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    auto picked = pickAllFrom(c.fen);
    int home = gamePosition.side == WHITE ? 0x04 : 0x74;
    EXPECT_EQ(contains(picked, mv(home, home + 2)), c.kingSide);
    EXPECT_EQ(contains(picked, mv(home, home - 2)), c.queenSide);
  }
}

TEST_F(MoveGen, EnPassantCapturesOncePerPawn) {
  auto picked = pickAllFrom("4k3/8/8/3PpP2/8/8/8/4K3 w - e6");
  std::vector<Move> toE6;
  for (const Picked& p : picked)
    if (moveTo(p.move) == 0x54) {
      toE6.push_back(p.move);
      EXPECT_EQ(p.stage, STAGE_CAPTURES);
    }
  EXPECT_EQ(toE6.size(), 2u);
  Position child;
  makeMove(&gamePosition, mv(0x43, 0x54), &child);  // dxe6 takes the pawn on e5
  EXPECT_EQ(mainBoard.at(0x44), &mainBoard.nonePiece);
  EXPECT_EQ(child.capturedPiece->kindCopy.code, 5);
  EXPECT_EQ(mainBoard.kinds[5].count, 0);
  EXPECT_EQ(child.sideBits, 1ull << 60);  // the Black king alone
  unmakeMove(&child);
  EXPECT_EQ(mainBoard.at(0x44)->kindCopy.code, 5);
  EXPECT_EQ(perft(&gamePosition, 1), 9u);  // five king moves, two pushes, two en-passant captures
}

TEST_F(MoveGen, CaptureKeys) {
  // Pawn b4 and queen e3 against a queen on c5 and a pawn on e6.
  ASSERT_EQ(setUpGame("4k3/8/4p3/2q5/1P6/4Q3/8/4K3 w - -"), 0);
  setValuesToMaterial(&mainBoard);
  Position* pos = &gamePosition;
  pos->inheritedThreat = NO_MOVE;
  pos->lastMove = NO_MOVE;
  Move pxq = mv(0x31, 0x42), qxp = mv(0x24, 0x54), qxq = mv(0x24, 0x42);
  EXPECT_EQ(captureKey(pos, pxq), 720 - 7);
  EXPECT_EQ(captureKey(pos, qxp), 52 - 11);
  EXPECT_EQ(captureKey(pos, qxq), 720 - 11);
  pos->lastMove = mv(0x62, 0x42);  // the queen just came to c5
  EXPECT_EQ(captureKey(pos, qxq), 720 - 11 + 500);
  pos->inheritedThreat = mv(0x24, 0x42);
  EXPECT_EQ(captureKey(pos, qxq), 720 - 11 + 1000);  // never both
  pos->inheritedThreat = NO_MOVE;

  pos->lastMove = NO_MOVE;
  resetMoveStack(pos);
  auto picked = pickAll(pos);
  ASSERT_GE(picked.size(), 3u);
  EXPECT_EQ(picked[0].move, pxq);
  EXPECT_EQ(picked[1].move, qxq);
  EXPECT_EQ(picked[2].move, qxp);
}

TEST_F(MoveGen, EqualCaptureKeysComeInGenerationOrder) {
  // Two knights take two pawns of equal value: the first generated comes first.
  ASSERT_EQ(setUpGame("4k3/8/8/3p1p2/8/4N3/8/4K3 w - -"), 0);
  setValuesToMaterial(&mainBoard);
  gamePosition.inheritedThreat = NO_MOVE;
  resetMoveStack(&gamePosition);
  auto picked = pickAll(&gamePosition);
  ASSERT_GE(picked.size(), 2u);
  EXPECT_EQ(picked[0].move, mv(0x24, 0x43));
  EXPECT_EQ(picked[1].move, mv(0x24, 0x45));
}

TEST_F(MoveGen, CapturesOnlyStopsAfterTheCaptures) {
  auto picked = pickAllFrom("4k3/8/8/3p4/4P3/8/8/4K3 w - -", NF_CAPTURES_ONLY);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].move, mv(0x34, 0x43));
  EXPECT_EQ(nextMove(&gamePosition), NO_MOVE);
  EXPECT_EQ(gamePosition.stage, STAGE_DONE);
}

TEST_F(MoveGen, QuietOrderByModes) {
  ASSERT_EQ(setUpGame("4k3/8/8/8/8/8/8/4K3 w - -"), 0);
  int16_t* king = mainBoard.prepared.pieceSquareTables[PST_WHITE][PST_KING];
  king[0x04] = 0;
  king[0x03] = -10;  // d1: key -5
  king[0x05] = 4;    // f1: 2
  king[0x13] = 0;    // d2: 0
  king[0x14] = 4;    // e2: 2
  king[0x15] = -4;   // f2: -2
  const Move d1 = mv(4, 0x03), f1 = mv(4, 0x05), d2 = mv(4, 0x13), e2 = mv(4, 0x14), f2 = mv(4, 0x15);
  EXPECT_EQ(quietKey(&gamePosition, d1), -5);
  EXPECT_EQ(quietKey(&gamePosition, f2), -2);

  gamePosition.nodeFlags = NF_ALL_QUIETS;
  resetMoveStack(&gamePosition);
  std::vector<Move> all;
  for (const Picked& p : pickAll(&gamePosition)) all.push_back(p.move);
  // Keys of 0 or more highest first, ties in generation order; then the negative ones, last generated first.
  EXPECT_EQ(all, (std::vector<Move>{f1, e2, d2, f2, d1}));

  gamePosition.nodeFlags = 0;
  resetMoveStack(&gamePosition);
  std::vector<Move> perPiece;
  for (const Picked& p : pickAll(&gamePosition)) perPiece.push_back(p.move);
  EXPECT_EQ(perPiece, (std::vector<Move>{f2, e2, d2, f1, d1}));  // the reverse of generation
}

TEST_F(MoveGen, ThreatenedPieceMovesFirst) {
  ASSERT_EQ(setUpGame("4k3/8/8/8/8/8/P7/N3K3 w - -"), 0);
  for (int flags : {NF_THREAT_FOUND, NF_THREAT_FOUND | NF_ALL_QUIETS}) {
    SCOPED_TRACE(flags);
    gamePosition.nodeFlags = flags;
    gamePosition.threatenedPiece = mainBoard.at(0x00);  // the knight
    resetMoveStack(&gamePosition);
    auto picked = pickAll(&gamePosition);
    ASSERT_EQ(picked.size(), 2u + 2u + 5u);  // Nb3, Nc2, a3, a4 and five king moves
    EXPECT_EQ(moveFrom(picked[0].move), 0x00);
    EXPECT_EQ(moveFrom(picked[1].move), 0x00);
    int knightMoves = 0;
    for (const Picked& p : picked) knightMoves += moveFrom(p.move) == 0x00;
    EXPECT_EQ(knightMoves, 2);  // generated once only
  }
}

TEST_F(MoveGen, CallerMovesComeFirst) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  resetMoveStack(&gamePosition);
  pushMove(&gamePosition, mv(0x06, 0x25));
  EXPECT_EQ(nextMove(&gamePosition), mv(0x06, 0x25));
  EXPECT_EQ(gamePosition.stage, STAGE_CAPTURES_PENDING);
}

TEST_F(MoveGen, MaximalMovePositionFitsTheStack) {
  const char* fen = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -";
  ASSERT_EQ(setUpGame(fen), 0);
  EXPECT_EQ(perft(&gamePosition, 1), 218u);
  EXPECT_EQ(perft(&gamePosition, 1, QuietMode::allAtOnce), 218u);
}

TEST_F(MoveGen, APushPastTheStackIsRefused) {
  Position pos;
  pos.cur = pos.moveStack + MOVE_STACK_SIZE;
  EXPECT_DEBUG_DEATH(pushMove(&pos, mv(0x06, 0x25)), "");
#ifdef NDEBUG
  EXPECT_EQ(pos.cur, pos.moveStack + MOVE_STACK_SIZE);
#endif
}

TEST_F(MoveGen, FindThreat) {
  struct Case {
    const char* fen;
    int square;
    int limit;
    int expected;
  };
  const Case cases[] = {
      // A knight on d5 attacks a rook on c7: returned whether defended or not.
      {"4k3/2r5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_HIGHER_CLASS, 0x62},
      {"4k3/1qr5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_HIGHER_CLASS, 0x62},
      {"4k3/1qr5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_ANY_PIECE, 0x62},
      // A knight attacking a bishop: only with limit 7 and only when undefended.
      {"4k3/2b5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_HIGHER_CLASS, NO_SQUARE},
      {"4k3/2b5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_ANY_PIECE, 0x62},
      {"4k3/1qb5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_ANY_PIECE, NO_SQUARE},
      // Limit 11: only the king counts.
      {"8/2r5/4k3/3N4/8/8/8/4K3 w - -", 0x43, THREAT_KING_ONLY, NO_SQUARE},
      {"8/2r5/5k2/3N4/8/8/8/4K3 w - -", 0x43, THREAT_KING_ONLY, 0x55},
      // Pawns are never targets of the piece walk.
      {"4k3/2p5/8/3N4/8/8/8/4K3 w - -", 0x43, THREAT_ANY_PIECE, NO_SQUARE},
      // A line is tested over the occupancy: a blocked rook threatens nothing.
      {"3k4/8/8/8/8/8/8/q2NR1K1 w - -", 0x04, THREAT_ANY_PIECE, NO_SQUARE},
      {"3k4/8/8/8/8/8/8/q3R1K1 w - -", 0x04, THREAT_ANY_PIECE, 0x00},
      // Pawns: the more valuable of two targets, then the free promotion square.
      {"4k3/8/8/8/3n1q2/4P3/8/4K3 w - -", 0x24, THREAT_ANY_PIECE, 0x35},
      {"4k3/8/8/8/3q1n2/4P3/8/4K3 w - -", 0x24, THREAT_ANY_PIECE, 0x33},
      {"4k3/8/8/8/3p1p2/4P3/8/4K3 w - -", 0x24, THREAT_ANY_PIECE, NO_SQUARE},
      {"8/8/8/8/3n1k2/4P3/8/4K3 w - -", 0x24, THREAT_KING_ONLY, 0x35},
      {"4k3/8/8/8/3n4/4P3/8/4K3 w - -", 0x24, THREAT_KING_ONLY, NO_SQUARE},
      {"3k4/P7/8/8/8/8/8/4K3 w - -", 0x60, THREAT_ANY_PIECE, 0x70},
      {"n2k4/P7/8/8/8/8/8/4K3 w - -", 0x60, THREAT_ANY_PIECE, NO_SQUARE},
      {"1n1k4/7P/8/8/8/8/8/4K3 w - -", 0x67, THREAT_ANY_PIECE, 0x77},
      {"4k3/8/8/8/8/4p3/3N1R2/4K3 b - -", 0x24, THREAT_ANY_PIECE, 0x15},
      {"4k3/8/8/8/8/4p3/3R1N2/4K3 b - -", 0x24, THREAT_ANY_PIECE, 0x13},
      {"4k3/8/8/8/8/8/p7/1N2K3 b - -", 0x10, THREAT_ANY_PIECE, 0x01},
      {"4k3/8/8/8/8/8/p7/N3K3 b - -", 0x10, THREAT_ANY_PIECE, NO_SQUARE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(setUpGame(c.fen), 0);
    const Piece* piece = mainBoard.at(c.square);
    ASSERT_NE(piece->colour, 0);
    EXPECT_EQ(findThreat(c.square, piece, gamePosition.allBits, c.limit), c.expected);
  }
}

TEST_F(MoveGen, PawnOnItsLastRankThreatensAsAQueen) {
  // Considered on c8, the pawn attacks the rook on a6 along the diagonal as a queen would.
  ASSERT_EQ(setUpGame("8/8/r7/8/8/8/4P3/k3K3 w - -"), 0);
  const Piece* pawn = mainBoard.at(0x14);
  EXPECT_EQ(findThreat(0x72, pawn, gamePosition.allBits, THREAT_ANY_PIECE), 0x50);
  EXPECT_EQ(findThreat(0x72, pawn, gamePosition.allBits, THREAT_HIGHER_CLASS), NO_SQUARE);
}

TEST_F(MoveGen, IsSquareAttacked) {
  ASSERT_EQ(setUpGame("4k3/8/8/8/1b6/8/3P4/4K2r w - -"), 0);
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x05, 0), 1);  // f1 by the rook
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x14, 0), 0);  // e2
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x04, 0), 1);  // e1 by the rook over f1 and g1
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x13, 0), 1);  // d2 by the bishop
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x02, 0), 0);  // c1: the king on e1 stops the rook
  // With the bishop's line blocked in the occupancy passed.
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x04, gamePosition.allBits | (1ull << 5)), 0);
  EXPECT_EQ(isSquareAttacked(&gamePosition, 0x33, 0), 0);  // d4: the bishop's b4 is a rank away
}

namespace {

// Capture key, quiet key and the threat of the mover from its to-square under
// each limit (the code of the target, 6 for an empty promotion square), by
// move as the original position names it.
struct MoveFacts {
  int captureKey, quietKey, threats[3];
  bool operator==(const MoveFacts&) const = default;
};

// No piece beyond a side's own slots: an extra piece takes a pawn slot in
// reading order, so a position and its mirror would list pieces unlike.
bool fitsOwnSlots(const std::string& fen) {
  std::map<char, int> count;
  for (char c : fen.substr(0, fen.find(' '))) count[c]++;
  for (const char* limits : {"Q1R2B2N2", "q1r2b2n2"})
    for (int i = 0; i < 8; i += 2)
      if (count[limits[i]] > limits[i + 1] - '0') return false;
  return true;
}

std::map<Move, MoveFacts> moveFacts(bool mirrored) {
  std::map<Move, MoveFacts> facts;
  Position* pos = &gamePosition;
  pos->lastMove = mv(0x00, 0x44);  // recaptures on e5 (e4 mirrored) get their bonus
  pos->inheritedThreat = mv(0x00, 0x43);
  if (mirrored) {
    pos->lastMove = mv(0x70, 0x34);
    pos->inheritedThreat = mv(0x70, 0x33);
  }
  resetMoveStack(pos);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    int from = moveFrom(m), to = moveToSquare(m);
    const Piece* mover = mainBoard.at(from);
    uint64_t occupancy = (pos->allBits & ~(1ull << sq88To64[from])) | (1ull << sq88To64[to]);
    MoveFacts f{captureKey(pos, m), quietKey(pos, m), {}};
    const int limits[3] = {THREAT_HIGHER_CLASS, THREAT_ANY_PIECE, THREAT_KING_ONLY};
    // The target's code, not its square: of two equal targets the first in
    // list order wins, and the lists of the two colours run unlike (the
    // a-side rook leads White's rooks, the h-side rook Black's).
    for (int i = 0; i < 3; i++) {
      int target = findThreat(to, mover, occupancy, limits[i]);
      int code = target == NO_SQUARE ? -1 : mainBoard.at(target)->kindCopy.code;
      f.threats[i] = mirrored && code >= 0 ? 12 - code : code;
    }
    facts[mirrored ? mirrorMove(m) : m] = f;
  }
  return facts;
}

}  // namespace

// The colour-mirrored position with mirrored tables orders and threatens
// alike: capture keys (promotion gains, recapture and threat bonuses), quiet
// keys, and the targets of findThreat for every mover on its to-square.
TEST_F(MoveGen, MirroredPositionGivesMirroredKeysAndThreats) {
  std::vector<std::string> fens = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
      "1r2k3/2P5/8/4q3/2pP4/8/1p6/R3K3 b - d3",
      "4k3/8/2n1q3/3P1b2/4N3/1r6/6p1/4K2R w - -",
  };
  std::ifstream epd(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(epd, line); n++)
    if (n % 10 == 0 && fitsOwnSlots(line)) fens.push_back(line.substr(0, line.find(" c0 ")));
  clearHistory(&historyTable);
  int moves = compareMirroredFacts<MoveFacts>(fens, 5, moveFacts);
  EXPECT_GT(moves, 5000);
}
