// The leaf and frontier searches: the exchange search worked by hand from the
// prepared values, quiescence, the shallow search and the threat search on
// small positions whose outcome shows each rule, a mate in one at the
// frontier, and a sweep over real-game positions that every search leaves
// the Board and the Position as it found them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "engine.h"
#include "game.h"
#include "gamepositions.h"
#include "hash.h"
#include "keys.h"
#include "mates.h"
#include "moves.h"
#include "perft.h"
#include "rootsearch.h"
#include "search.h"
#include "searchtools.h"

namespace {

int squareOf(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }
// A move from its coordinate text (a plain move or a queen promotion).
Move moveOf(const char* text) { return makeMoveCode(squareOf(text), squareOf(text + 2)); }

Position* rootOf(const char* fen) {
  Position* root = setUpSearchRoot(fen);
  EXPECT_NE(root, nullptr) << fen;
  return root;
}

// Makes move from parent into child as a search does before searching the
// child: a complete key, no killers, no threat handed down.
void playInto(Position* parent, Move move, Position* child) {
  child->inheritedThreat = NO_MOVE;
  makeMove(parent, move, child);
  updateMoveKey(child);
  child->killers[0] = child->killers[1] = NO_MOVE;
  child->matedScore = parent->matedScore + 1;
  child->threatClass = 0;
  child->futilityGap = -INFINITE_SCORE;
}

struct Found {
  int score;
  uint64_t nodes;
  Move first;  // the first capture, or the line's first move
};

Found runExchange(Position* pos, int beta, int alpha) {
  Found f{0, 0, NO_MOVE};
  pos->pg->nodes = 0;
  f.score = exchangeSearch(pos, beta, alpha, &f.first);
  f.nodes = pos->pg->nodes;
  return f;
}

Found runQuiesce(Position* pos, int beta, int alpha, Move* killers = nullptr) {
  Move none[2] = {NO_MOVE, NO_MOVE};
  Move line[2] = {NO_MOVE, NO_MOVE};
  resetMoveStack(pos);
  pos->pg->nodes = 0;
  Found f{quiesce(pos, beta, alpha, killers ? killers : none, line), 0, line[0]};
  f.nodes = pos->pg->nodes;
  return f;
}

Found runShallow(Position* pos, int depth, int beta, int alpha, Move* killers = nullptr) {
  Move none[2] = {NO_MOVE, NO_MOVE};
  Move line[MAX_PV] = {NO_MOVE};
  resetMoveStack(pos);
  pos->pg->nodes = 0;
  Found f{searchShallow(pos, depth, beta, alpha, killers ? killers : none, line), 0, line[0]};
  f.nodes = pos->pg->nodes;
  return f;
}

// The gain that the futility tests weigh for a move: the mover's square
// bonus on the target less on its square, plus what stands on the target.
int futilityGain(const Position* pos, Move m) {
  const Board* b = pos->pg;
  const Piece* mover = b->at(moveFrom(m));
  const int16_t* bonus = mover->kindCopy.squareBonus;
  return bonus[moveToSquare(m)] - bonus[moveFrom(m)] + b->at(moveToSquare(m))->value;
}

// ---------------------------------------------------------------------------
// What a search must leave as it found it

// The fields of a kind record that the engine reads from a piece's copy.
void expectSameKindCopy(const PieceKind& a, const PieceKind& b, const std::string& what) {
  EXPECT_EQ(a.code, b.code) << what;
  EXPECT_EQ(a.type, b.type) << what;
  EXPECT_EQ(a.pieceClass, b.pieceClass) << what;
  EXPECT_EQ(a.letter, b.letter) << what;
  EXPECT_EQ(a.colour, b.colour) << what;
  EXPECT_EQ(a.kindBit, b.kindBit) << what;
  EXPECT_EQ(a.valueA, b.valueA) << what;
  EXPECT_EQ(a.valueB, b.valueB) << what;
  EXPECT_EQ(a.firstDirection, b.firstDirection) << what;
  EXPECT_EQ(a.lastDirection, b.lastDirection) << what;
  EXPECT_EQ(a.squareBonus, b.squareBonus) << what;
  EXPECT_EQ(a.zobrist, b.zobrist) << what;
}

void expectSameKind(const PieceKind& a, const PieceKind& b, const std::string& what) {
  expectSameKindCopy(a, b, what);
  EXPECT_EQ(a.next, b.next) << what;
  EXPECT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.currentValue, b.currentValue) << what;
}

// A piece's copy of its kind also holds the kind's chain link, count and
// current value as they were when the kind was last set; those are read from
// the kind itself, and a promotion taken back refreshes them.
void expectSamePiece(const Piece& a, const Piece& b, const std::string& what) {
  EXPECT_EQ(a.next, b.next) << what;
  EXPECT_EQ(a.prev, b.prev) << what;
  EXPECT_EQ(a.square, b.square) << what;
  EXPECT_EQ(a.value, b.value) << what;
  EXPECT_EQ(a.colour, b.colour) << what;
  EXPECT_EQ(a.kind, b.kind) << what;
  EXPECT_EQ(a.ownerBoard, b.ownerBoard) << what;
  expectSameKindCopy(a.kindCopy, b.kindCopy, what + " kindCopy");
}

void expectSameSide(const SideInfo& a, const SideInfo& b, bool answersKept, const std::string& what) {
  expectSamePiece(a.listHead, b.listHead, what + " list head");
  EXPECT_EQ(a.opposing, b.opposing) << what;
  if (answersKept) {
    EXPECT_EQ(std::memcmp(a.threatAnswer, b.threatAnswer, sizeof a.threatAnswer), 0) << what << " threat answers";
  }
  EXPECT_EQ(std::memcmp(a.pawnsOnFile, b.pawnsOnFile, sizeof a.pawnsOnFile), 0) << what;
  EXPECT_EQ(std::memcmp(a.sqBonus, b.sqBonus, sizeof a.sqBonus), 0) << what;
  EXPECT_EQ(std::memcmp(a.sqFlags, b.sqFlags, sizeof a.sqFlags), 0) << what;
  EXPECT_EQ(a.nullChildMask, b.nullChildMask) << what;
  EXPECT_EQ(a.cannotWinBit, b.cannotWinBit) << what;
}

// Everything a search may not change: the whole Board but its node count,
// and the Position's placement, evaluation and key.
struct Snapshot {
  std::unique_ptr<Board> board = std::make_unique<Board>();
  Position pos{};

  explicit Snapshot(const Position* p) {
    *board = *p->pg;
    copyPosition(&pos, p);
  }

  // The threat answers are the search's memory, like the table and the
  // history: the node search below a deep threat search writes them.
  void expectUnchanged(const Position* p, bool answersKept, const std::string& what) const {
    const Board& a = *board;
    const Board& b = *p->pg;
    // Every list ends at nonePiece: its prev is scratch that unlinking the
    // last piece of a list writes and nothing reads.
    Piece noneBefore = a.nonePiece;
    noneBefore.prev = b.nonePiece.prev;
    expectSamePiece(noneBefore, b.nonePiece, what + " nonePiece");
    for (int i = 0; i < PIECE_SLOTS; i++) expectSamePiece(a.pieces[i], b.pieces[i], what + " slot " + std::to_string(i));
    expectSamePiece(a.offBoardPiece, b.offBoardPiece, what + " offBoardPiece");
    EXPECT_EQ(std::memcmp(a.squareTable, b.squareTable, sizeof a.squareTable), 0) << what << " squares";
    EXPECT_EQ(std::memcmp(a.sideInfoOf, b.sideInfoOf, sizeof a.sideInfoOf), 0) << what;
    EXPECT_EQ(std::memcmp(a.kingOf, b.kingOf, sizeof a.kingOf), 0) << what;
    EXPECT_EQ(a.nonPawnMaterial, b.nonPawnMaterial) << what;
    EXPECT_EQ(a.pieceCount, b.pieceCount) << what;
    expectSameSide(a.white, b.white, answersKept, what + " White");
    expectSameSide(a.black, b.black, answersKept, what + " Black");
    for (int i = 0; i < 13; i++) expectSameKind(a.kinds[i], b.kinds[i], what + " kind " + std::to_string(i));
    EXPECT_EQ(a.plyTerm, b.plyTerm) << what;
    EXPECT_EQ(a.thinMaterial, b.thinMaterial) << what;
    EXPECT_EQ(a.kingRegionMap, b.kingRegionMap) << what;
    EXPECT_EQ(a.generation, b.generation) << what;
    EXPECT_EQ(a.threadId, b.threadId) << what;
    EXPECT_EQ(a.parentBoard, b.parentBoard) << what;
    EXPECT_EQ(a.splitPoint, b.splitPoint) << what;
    EXPECT_EQ(std::memcmp(&a.prepared, &b.prepared, sizeof a.prepared), 0) << what << " prepared tables";
    EXPECT_EQ(pos.evaluation, p->evaluation) << what;
    EXPECT_EQ(pos.key, p->key) << what;
    EXPECT_EQ(pos.sideBits, p->sideBits) << what;
    EXPECT_EQ(pos.enemyBits, p->enemyBits) << what;
    EXPECT_EQ(pos.allBits, p->allBits) << what;
    EXPECT_EQ(pos.sidePawns, p->sidePawns) << what;
    EXPECT_EQ(pos.enemyPawns, p->enemyPawns) << what;
    EXPECT_EQ(pos.positionFlags, p->positionFlags) << what;
    EXPECT_EQ(pos.side, p->side) << what;
    EXPECT_EQ(pos.lastMove, p->lastMove) << what;
    EXPECT_EQ(pos.capturedPiece, p->capturedPiece) << what;
    EXPECT_EQ(pos.reversiblePlies, p->reversiblePlies) << what;
  }
};

// ---------------------------------------------------------------------------
// Exchange search

// The exchange on the last move's square over captures in a given order
// (side to move first, then alternating), with the window kept as the
// exchange search keeps it: each side may stop instead of capturing.
int exchangeByHand(const Position* pos, const std::vector<const char*>& order, int beta, int alpha) {
  const Board* b = pos->pg;
  const int m = moveToSquare(pos->lastMove);
  const int e = pos->evaluation;
  if (e > alpha) {
    if (e >= beta) return e;
    alpha = e;
  }
  const int victim = b->at(m)->value;
  if (tempo + alpha - e - victim >= 8) return alpha;
  int score = e + victim;
  int last = 0;
  for (size_t k = 0; k < order.size(); k++) {
    const Piece* p = b->at(squareOf(order[k]));
    const int gain = p->kindCopy.squareBonus[m] - p->kindCopy.squareBonus[p->square];
    if (k % 2 == 0) {
      last = score + gain;  // what the side to move holds if the opponent stops now
      if (last < beta) beta = last;
      if (last <= alpha) return alpha;
      score -= p->value;
    } else {
      last = score - gain;  // what it holds if it stops now
      if (last > alpha) alpha = last;
      if (last >= beta) return beta;
      score += p->value;
    }
  }
  if (order.empty() || last <= alpha) return alpha;
  return std::min(last, beta);
}

struct ExchangeCase {
  const char* what;
  const char* fen;    // before the last move
  const char* last;   // the opponent's move onto the exchange square
  std::vector<const char*> order;  // the captures the exchange takes, in turn
  int betaOffset;     // the window, relative to the evaluation after the last move
  int alphaOffset;
  const char* first;  // the first capture reported, "" when none
};

// White to move after a Black piece came to d5 (or a Black rook to d5).
const char* const KNIGHT_TO_D5 = "1q4k1/5ppp/1n6/8/4P3/8/5PPP/Q2R2K1 b - - 0 1";
const char* const ROOK_FRONT = "1q4k1/5ppp/5n2/r7/8/8/3R1PPP/3Q2K1 b - - 0 1";
const char* const QUEEN_FRONT = "1q4k1/5ppp/5n2/r7/8/8/3Q1PPP/3R2K1 b - - 0 1";
const char* const ROOK_BEHIND_ENEMY = "1q4k1/5ppp/1n6/8/4P3/3r4/5PPP/Q2R2K1 b - - 0 1";
const char* const DEFENDED_KNIGHT = "1q4k1/5ppp/1np5/8/4P3/8/5PPP/Q2R2K1 b - - 0 1";

// The bound of a full window.
constexpr int FULL = INFINITE_SCORE;

TEST(ExchangeSearch, HandWorkedExchanges) {
  const ExchangeCase cases[] = {
      {"the pawn takes before the rook", KNIGHT_TO_D5, "b6d5", {"e4"}, FULL, -FULL, "e4d5"},
      {"pawn, pawn back, then the rook", DEFENDED_KNIGHT, "b6d5", {"e4", "c6", "d1"}, FULL, -FULL, "e4d5"},
      {"the queen behind the rook follows it", ROOK_FRONT, "a5d5", {"d2", "f6", "d1"}, FULL, -FULL, "d2d5"},
      {"the rook behind the queen waits for it", QUEEN_FRONT, "a5d5", {"d2", "f6", "d1"}, FULL, -FULL, ""},
      {"a rook behind an enemy rook", ROOK_BEHIND_ENEMY, "b6d5", {"e4", "d3", "d1"}, FULL, -FULL, "e4d5"},
      {"an enemy rook x-rayed, narrow window", ROOK_BEHIND_ENEMY, "b6d5", {"e4", "d3", "d1"}, 300, 200, "e4d5"},
      {"stand pat at beta", KNIGHT_TO_D5, "b6d5", {}, 0, -50, ""},
      {"stand pat above beta", KNIGHT_TO_D5, "b6d5", {}, -10, -50, ""},
      {"a capture past beta returns beta", KNIGHT_TO_D5, "b6d5", {"e4"}, 1, 0, "e4d5"},
  };
  for (const ExchangeCase& c : cases) {
    Position* root = rootOf(c.fen);
    Position child{};
    playInto(root, moveOf(c.last), &child);
    const int e = child.evaluation;
    const int beta = c.betaOffset == FULL ? FULL : e + c.betaOffset;
    const int alpha = c.alphaOffset == -FULL ? -FULL : e + c.alphaOffset;
    const int expected = exchangeByHand(&child, c.order, beta, alpha);
    Found f = runExchange(&child, beta, alpha);
    EXPECT_EQ(f.score, expected) << c.what;
    EXPECT_EQ(f.first, *c.first ? moveOf(c.first) : NO_MOVE) << c.what;
    EXPECT_EQ(f.nodes, 0u) << c.what << ": the exchange search makes no move";
    unmakeMove(&child);
  }
}

// The battery and x-ray cases above test the order of the captures only if
// their outcome hangs on it.
TEST(ExchangeSearch, BatteryCasesHangOnTheOrder) {
  for (const char* fen : {ROOK_FRONT, QUEEN_FRONT}) {
    Position* root = rootOf(fen);
    Position child{};
    playInto(root, moveOf("a5d5"), &child);
    int inOrder = exchangeByHand(&child, {"d2", "f6", "d1"}, FULL, -FULL);
    int swapped = exchangeByHand(&child, {"d1", "f6", "d2"}, FULL, -FULL);
    int rookOnly = exchangeByHand(&child, {"d2"}, FULL, -FULL);
    EXPECT_NE(inOrder, swapped) << fen;
    if (fen == ROOK_FRONT) {
      EXPECT_NE(inOrder, rookOnly) << fen;
    }
    unmakeMove(&child);
  }
  Position* root = rootOf(ROOK_BEHIND_ENEMY);
  Position child{};
  playInto(root, moveOf("b6d5"), &child);
  EXPECT_NE(exchangeByHand(&child, {"e4", "d3", "d1"}, FULL, -FULL), exchangeByHand(&child, {"e4", "d3"}, FULL, -FULL));
  unmakeMove(&child);
}

TEST(ExchangeSearch, CutOutAtEightNotSeven) {
  Position* root = rootOf(KNIGHT_TO_D5);
  Position child{};
  playInto(root, moveOf("b6d5"), &child);
  const Board* b = child.pg;
  const int e = child.evaluation;
  const int victim = b->at(squareOf("d5"))->value;
  // The alpha at which tempo + alpha - e - victim comes to gap.
  auto alphaFor = [&](int gap) { return gap - tempo + e + victim; };
  const int free = exchangeByHand(&child, {"e4"}, FULL, -FULL);
  ASSERT_GT(free, alphaFor(7)) << "the free pawn capture must beat alpha for the case to show";
  Found seven = runExchange(&child, FULL, alphaFor(7));
  EXPECT_EQ(seven.score, free);
  EXPECT_EQ(seven.first, moveOf("e4d5"));
  Found eight = runExchange(&child, FULL, alphaFor(8));
  EXPECT_EQ(eight.score, alphaFor(8));
  EXPECT_EQ(eight.first, NO_MOVE);
  unmakeMove(&child);
}

// ---------------------------------------------------------------------------
// Quiescence

TEST(QuiesceSearch, StandPat) {
  struct Case {
    const char* what;
    const char* fen;
    int betaOffset, alphaOffset;  // relative to the evaluation
    int expectedOffset;           // relative to the evaluation
  };
  const Case cases[] = {
      {"evaluation at beta", "1q4k1/5ppp/8/3n4/4P3/8/5PPP/Q2R2K1 w - - 0 1", 0, -40, 0},
      {"evaluation above beta", "1q4k1/5ppp/8/3n4/4P3/8/5PPP/Q2R2K1 w - - 0 1", -1, -40, 0},
      {"no capture, alpha below", "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", 40, -40, 0},
      {"no capture, alpha above", "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", 40, 20, 20},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    const int e = root->evaluation;
    Found f = runQuiesce(root, e + c.betaOffset, e + c.alphaOffset);
    EXPECT_EQ(f.score, e + c.expectedOffset) << c.what;
    EXPECT_EQ(f.nodes, 0u) << c.what;
  }
}

// White's e5 pawn may take d6 en passant; b4xc5 is an ordinary pawn capture.
const char* const EN_PASSANT = "4k3/8/8/2ppP3/1P6/8/8/4K3 w - d6 0 1";

TEST(QuiesceSearch, FutilitySkipsCapturesButNeverEnPassant) {
  Position* root = rootOf(EN_PASSANT);
  const int e = root->evaluation;
  const int plain = futilityGain(root, moveOf("b4c5"));
  // Both captures are weighed against a gap above the plain capture's gain.
  const int alpha = e + plain + 30 - futilityMargin;
  Found wide = runQuiesce(root, FULL, alpha);
  EXPECT_EQ(wide.nodes, 1u) << "only the en-passant capture is made";
  EXPECT_EQ(wide.score, alpha);
  Found narrow = runQuiesce(root, FULL, e - 200);
  EXPECT_GE(narrow.nodes, 2u) << "with a small gap both captures are made";
}

TEST(ShallowSearch, FutilitySkipsCapturesButNeverEnPassant) {
  Position* root = rootOf(EN_PASSANT);
  const int e = root->evaluation;
  const int alpha = e + futilityGain(root, moveOf("b4c5")) + 30 - futilityMargin;
  for (int depth : {0, 1}) {
    Found f = runShallow(root, depth, FULL, alpha);
    EXPECT_EQ(f.nodes, 1u) << "depth " << depth << ": only the en-passant capture is made";
    EXPECT_EQ(f.score, alpha) << "depth " << depth;
  }
}

// Black's d5xe4 is its only capture; after it White could take the bishop
// on a8, a capture away from e4 that only quiescence looks at.
TEST(QuiesceSearch, BothRootMarksGoneHandsOverToTheExchangeSearch) {
  struct Case {
    const char* what;
    int marks;
    bool exchangeAnswers;
  };
  const Case cases[] = {
      {"both marks: White may still capture", PF_WHITE_ROOT | PF_BLACK_ROOT, false},
      {"White's mark already gone", PF_BLACK_ROOT, true},
      {"Black's mark gone, White's left", PF_WHITE_ROOT, false},
  };
  for (const Case& c : cases) {
    Position* root = rootOf("b3k3/8/8/3p4/4P3/8/8/R3K3 b - - 0 1");
    root->positionFlags = (root->positionFlags & ~(PF_WHITE_ROOT | PF_BLACK_ROOT)) | c.marks;
    Found f = runQuiesce(root, FULL, -FULL);
    if (c.exchangeAnswers) {
      EXPECT_EQ(f.nodes, 1u) << c.what;
    } else {
      EXPECT_GT(f.nodes, 1u) << c.what;
    }
  }
}

// White is in check from the rook on h1; the threat search records it.
TEST(QuiesceSearch, InCheckACaptureElsewhereScoresMinusInfinityUnsearched) {
  struct Case {
    const char* what;
    const char* fen;
    bool searched;
  };
  const Case cases[] = {
      {"the pawn takes a knight elsewhere", "7k/8/8/2n5/1P6/8/8/K6r w - - 0 1", false},
      {"the knight takes the checking rook", "7k/8/8/8/8/6N1/8/K6r w - - 0 1", true},
      {"the king takes a knight", "7k/8/8/8/8/8/1n6/K6r w - - 0 1", true},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    searchThreat(root, -FULL, 0);
    ASSERT_TRUE(threatTakesKing(root)) << c.what;
    ASSERT_EQ(root->threatClass, 0) << c.what;
    const int e = root->evaluation;
    Found f = runQuiesce(root, FULL, -FULL);
    if (c.searched) {
      EXPECT_GT(f.score, e) << c.what;
    } else {
      EXPECT_EQ(f.score, e) << c.what;
      EXPECT_EQ(f.nodes, 1u) << c.what << ": made, but its child is not searched";
    }
  }
}

// White's knight takes the rook and is left alone: White cannot win.
const char* const LONE_KNIGHT = "4k3/p7/8/8/8/2r5/4N3/4K3 w - - 0 1";

// The same with the rook defended by a pawn, which the child may search.
const char* const LONE_KNIGHT_RETAKEN = "4k3/p7/8/8/1p6/2r5/4N3/4K3 w - - 0 1";

TEST(QuiesceSearch, CannotWinCaps) {
  Position* root = rootOf(LONE_KNIGHT);
  Position child{};
  playInto(root, moveOf("e2c3"), &child);
  ASSERT_TRUE(child.positionFlags & PF_WHITE_CANNOT_WIN);
  const int uncapped = -child.evaluation;  // Black has no capture: the child stands pat
  unmakeMove(&child);
  ASSERT_LT(root->evaluation, 0);
  ASSERT_GT(uncapped, 0);
  struct Case {
    const char* what;
    const char* fen;
    int beta, alpha;
    int expected;
    uint64_t nodes;  // 0: not checked
  };
  const Case cases[] = {
      {"alpha below 0: capped at 0", LONE_KNIGHT, FULL, -FULL, 0, 0},
      {"beta below 0: no cap, the capture fails high", LONE_KNIGHT, -10, -FULL, -10, 0},
      {"alpha at 0: 0 without a search", LONE_KNIGHT_RETAKEN, FULL, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Position* pos = rootOf(c.fen);
    ASSERT_LT(pos->evaluation, 0) << c.what;
    Found f = runQuiesce(pos, c.beta, c.alpha);
    EXPECT_EQ(f.score, c.expected) << c.what;
    if (c.nodes) {
      EXPECT_EQ(f.nodes, c.nodes) << c.what;
    }
  }
}

TEST(ShallowSearch, CannotWinCaps) {
  Position* root = rootOf(LONE_KNIGHT);
  EXPECT_EQ(runShallow(root, 0, FULL, -FULL).score, 0);
  EXPECT_EQ(runShallow(root, 0, -10, -FULL).score, -10);
  Position* retaken = rootOf(LONE_KNIGHT_RETAKEN);
  ASSERT_GT(futilityGain(retaken, moveOf("e2c3")), futilityMargin - retaken->evaluation)
      << "the capture must not be futile at alpha 0";
  Found f = runShallow(retaken, 0, FULL, 0);
  EXPECT_EQ(f.score, 0);
  EXPECT_EQ(f.nodes, 1u) << "the capture scores 0 without a search; the quiet moves are futile";
}

// Black's knight came to d5 where the e4 pawn takes it back. The rook on h5
// hangs to the knight on g3; the rook on c3 is defended by the d4 pawn, so
// the queen's capture is searched and loses.
const char* const RECAPTURE_AND_ROOK = "1q4k1/5ppp/1n6/7r/4P3/6N1/5PPP/Q5K1 b - - 0 1";
const char* const RECAPTURE_ONLY = "1q4k1/5ppp/1n6/8/4P3/8/5PPP/Q5K1 b - - 0 1";
const char* const RECAPTURE_AND_DEFENDED_ROOK = "1q4k1/5ppp/1n6/8/3pP3/2r5/5PPP/Q5K1 b - - 0 1";

TEST(QuiesceSearch, KillersShiftOnlyForAnAlphaRiseAwayFromTheLastSquare) {
  const Move old0 = moveOf("a1b2"), old1 = moveOf("a1c3");
  const Move rookCapture = moveOf("g3h5"), recapture = moveOf("e4d5");
  struct Case {
    const char* what;
    const char* fen;
    Move before[2];
    Move best;
    Move after[2];
  };
  const Case cases[] = {
      {"the rook capture raises alpha", RECAPTURE_AND_ROOK, {old0, old1}, rookCapture, {rookCapture, old0}},
      {"already the first killer", RECAPTURE_AND_ROOK, {rookCapture, old0}, rookCapture, {rookCapture, old0}},
      {"only the recapture raises alpha", RECAPTURE_ONLY, {old0, old1}, recapture, {old0, old1}},
      {"a losing capture is searched", RECAPTURE_AND_DEFENDED_ROOK, {old0, old1}, recapture, {old0, old1}},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    Position pos{};
    playInto(root, moveOf("b6d5"), &pos);
    Move killers[2] = {c.before[0], c.before[1]};
    Found f = runQuiesce(&pos, FULL, -FULL, killers);
    EXPECT_EQ(f.first, c.best) << c.what;
    EXPECT_EQ(killers[0], c.after[0]) << c.what;
    EXPECT_EQ(killers[1], c.after[1]) << c.what;
    unmakeMove(&pos);
  }
}

TEST(QuiesceSearch, TwoKillersEqualToTheRecaptureAreTriedOnce) {
  Position* root = rootOf(RECAPTURE_ONLY);
  Position pos{};
  playInto(root, moveOf("b6d5"), &pos);
  Found plain = runQuiesce(&pos, FULL, -FULL);
  Move killers[2] = {moveOf("e4d5"), moveOf("e4d5")};
  Found withKillers = runQuiesce(&pos, FULL, -FULL, killers);
  EXPECT_EQ(withKillers.nodes, plain.nodes);
  EXPECT_EQ(withKillers.score, plain.score);
  unmakeMove(&pos);
}

// ---------------------------------------------------------------------------
// Shallow search

TEST(ShallowSearch, KillersKeepTheRecaptureOnlyBelowTheRoot) {
  Position* root = rootOf(RECAPTURE_ONLY);
  Position pos{};
  playInto(root, moveOf("b6d5"), &pos);
  const Move old0 = moveOf("a1b2"), old1 = moveOf("a1c3");
  Move killers[2] = {old0, old1};
  Found below = runShallow(&pos, 0, FULL, -FULL, killers);
  EXPECT_EQ(below.first, moveOf("e4d5"));
  EXPECT_EQ(killers[0], old0);
  EXPECT_EQ(killers[1], old1);
  // A game root reached by the same move has no parent: the recapture is kept.
  pos.parent = nullptr;
  Found atRoot = runShallow(&pos, 0, FULL, -FULL, killers);
  EXPECT_EQ(atRoot.first, moveOf("e4d5"));
  EXPECT_EQ(killers[0], moveOf("e4d5"));
  EXPECT_EQ(killers[1], old0);
  pos.parent = root;
  unmakeMove(&pos);
}

TEST(ShallowSearch, QuickCutAtBetaPlusEight) {
  struct Case {
    const char* what;
    int betaBelowEvaluation;
    int width;  // beta - alpha
    bool cut;
  };
  const Case cases[] = {
      {"null window, evaluation beta + 8", 8, 1, true},
      {"null window, evaluation beta + 7", 7, 1, false},
      {"wider window, evaluation beta + 8", 8, 2, false},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(KNIGHT_TO_D5);
    Position pos{};
    playInto(root, moveOf("b6d5"), &pos);
    const int beta = pos.evaluation - c.betaBelowEvaluation;
    Found f = runShallow(&pos, 0, beta, beta - c.width);
    if (c.cut) {
      EXPECT_EQ(f.score, beta) << c.what;
      EXPECT_EQ(f.nodes, 0u) << c.what;
    } else {
      EXPECT_GT(f.nodes, 0u) << c.what;
    }
    unmakeMove(&pos);
  }
}

// Writes a table entry for key as a search would leave it (no owner).
void storeEntry(uint64_t key, int depthKey, uint32_t flags, int score, Move move) {
  uint32_t pre = 0;
  HashEntry* e = acquireHashEntry(&hashTable, key, uint8_t(depthKey), 2, &pre);
  ASSERT_NE(e, nullptr);
  setEntryDepthKey(e, depthKey);
  setEntryMove(e, move);
  releaseHashEntry(e, makeHashWord(flags, score));
}

TEST(ShallowSearch, TableEntriesFromDepthKeyThree) {
  for (int depthKey : {2, 3}) {
    Position* root = rootOf(KNIGHT_TO_D5);
    Position pos{};
    playInto(root, moveOf("b6d5"), &pos);
    storeEntry(pos.key, depthKey, boundExact, 1234, moveOf("d1d5"));
    Found f = runShallow(&pos, 1, FULL, -FULL);
    if (depthKey == 2) {
      EXPECT_NE(f.score, 1234);
      EXPECT_GT(f.nodes, 0u);
      EXPECT_EQ(pos.hashMove, NO_MOVE);
    } else {
      EXPECT_EQ(f.score, 1234);
      EXPECT_EQ(f.nodes, 0u);
      EXPECT_EQ(f.first, moveOf("d1d5"));
      EXPECT_EQ(pos.hashMove, moveOf("d1d5"));
    }
    unmakeMove(&pos);
  }
}

// From the start, Ng1-f3 Ng8-f6: a table move f3-g1 takes White's knight back.
TEST(ShallowSearch, AReturningTableMoveIsDistrusted) {
  struct Case {
    const char* what;
    const char* move;
    int score;
    int reversiblePlies;
    uint32_t owner;  // 1 with the on-path mark: an entry of the game's history
    bool used;
  };
  const Case cases[] = {
      {"returns, scored above 0", "f3g1", 50, 2, 0, false},
      {"returns, scored 0 or below", "f3g1", -50, 2, 0, true},
      {"returns after one reversible ply", "f3g1", 50, 1, 0, true},
      {"another move", "f3e5", 50, 2, 0, true},
      {"returns, on the path", "f3g1", 50, 2, 1, true},
  };
  for (const Case& c : cases) {
    Position* root = rootOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Position mid{}, pos{};
    playInto(root, moveOf("g1f3"), &mid);
    playInto(&mid, moveOf("g8f6"), &pos);
    pos.reversiblePlies = c.reversiblePlies;
    const uint32_t flags = boundExact | (c.owner ? onPath | c.owner : 0);
    storeEntry(pos.key, 8, flags, c.score, moveOf(c.move));
    Found f = runShallow(&pos, 1, FULL, -FULL);
    if (c.used) {
      EXPECT_EQ(f.score, c.owner ? 0 : c.score) << c.what;
      EXPECT_EQ(f.nodes, 0u) << c.what;
      EXPECT_EQ(pos.hashMove, moveOf(c.move)) << c.what;
    } else {
      EXPECT_GT(f.nodes, 0u) << c.what;
      EXPECT_EQ(pos.hashMove, NO_MOVE) << c.what;
    }
    unmakeMove(&pos);
    unmakeMove(&mid);
  }
}

// White is in check from the rook on h1 (found by the threat search). The
// gap lets only the captures through; quiet moves are counted as futile.
TEST(ShallowSearch, InCheckACaptureElsewhereIsSkippedUncounted) {
  struct Case {
    const char* what;
    const char* fen;
    const char* capture;
    bool made;
    int counted;  // when not made: the futile quiet moves
    bool takesKing;
  };
  const Case cases[] = {
      // Ka1-a2, -b1, -b2 and b4-b5 are futile; b4xc5 is skipped uncounted.
      {"a pawn takes a knight elsewhere", "7k/8/8/2n5/1P6/8/8/K6r w - - 0 1", "b4c5", false, 4, false},
      {"the knight takes the checking rook", "7k/8/8/8/8/6N1/8/K6r w - - 0 1", "g3h1", true, 0, false},
      {"a rook takes the opponent's king", "7k/8/8/8/8/8/7R/K6r w - - 0 1", "h2h8", true, 0, true},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    searchThreat(root, -FULL, 0);
    ASSERT_TRUE(threatTakesKing(root)) << c.what;
    const int e = root->evaluation;
    const int gap = std::min(futilityGain(root, moveOf(c.capture)) - 30, 300);
    ASSERT_GT(gap, 60) << c.what << ": the gap must hold every quiet move";
    const int alpha = e + gap - futilityMargin;
    Found f = runShallow(root, 0, FULL, alpha);
    if (c.made) {
      EXPECT_GT(f.nodes, 0u) << c.what;
    } else {
      EXPECT_EQ(f.nodes, 0u) << c.what;
      EXPECT_EQ(root->movesSearched, c.counted) << c.what;
      EXPECT_EQ(f.score, alpha) << c.what;
    }
    if (c.takesKing) {
      EXPECT_EQ(f.score, INFINITE_SCORE) << c.what;
    }
  }
}

// The rook's quiet checks (Ra8+, Rh2+) are within the gap like its other moves.
TEST(ShallowSearch, AQuietCheckWithinTheGapIsSearchedAtDepthOneOnly) {
  Position* root = rootOf("7k/8/8/8/8/8/R7/K7 w - - 0 1");
  const int alpha = root->evaluation + 100;
  Found one = runShallow(root, 1, FULL, alpha);
  EXPECT_GT(one.nodes, 0u);
  EXPECT_GT(root->movesSearched, 0);
  Found zero = runShallow(root, 0, FULL, alpha);
  EXPECT_EQ(zero.nodes, 0u);
  EXPECT_EQ(zero.score, alpha);
}

// White's b7 pawn threatens to take the rook on a8 and promote; Black's long
// castling takes the rook away. Handing the threat down all the same had
// the child play b7-a8 onto an empty square, a diagonal step that make and
// unmake count on different files.
TEST(ShallowSearch, CastlingTheThreatenedRookAwayEndsTheThreat) {
  for (int depth : {0, 1}) {
    Position* root = rootOf("r3k3/1P6/8/8/8/8/8/4K3 b q - 0 1");
    searchThreat(root, -FULL, 0);
    ASSERT_EQ(root->threatMove, moveOf("b7a8"));
    Snapshot before(root);
    runShallow(root, depth, FULL, -FULL);
    before.expectUnchanged(root, true, "depth " + std::to_string(depth));
  }
}

TEST(ShallowSearch, MateAndStalemateWhenEveryMoveLosesTheKing) {
  struct Case {
    const char* fen;
    bool mate;
  };
  const Case cases[] = {
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", true},
      {"k7/8/1Q6/8/8/8/8/K7 b - - 0 1", false},
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", true},
      {"7k/8/6Q1/8/8/8/8/K7 b - - 0 1", false},
  };
  for (const Case& c : cases)
    for (int depth : {0, 1}) {
      Position* root = rootOf(c.fen);
      Found f = runShallow(root, depth, FULL, -FULL);
      EXPECT_EQ(f.score, c.mate ? root->matedScore : 0) << c.fen << " depth " << depth;
      EXPECT_EQ(root->movesSearched, 0) << c.fen << " depth " << depth;
    }
}

// The knight on f6 guards g8 and h7, which the king tries first; Kg7, the
// one legal move, comes last and is what the node returns.
TEST(ShallowSearch, TheOneLegalMoveIsCounted) {
  for (int depth : {0, 1}) {
    Position* root = rootOf("7k/8/5N2/8/8/8/8/K7 b - - 0 1");
    Position child{};
    playInto(root, moveOf("h8g7"), &child);
    const int expected = -child.evaluation;  // White has no capture: the child stands pat
    unmakeMove(&child);
    ASSERT_NE(expected, 0);
    Found f = runShallow(root, depth, FULL, -FULL);
    EXPECT_EQ(f.score, expected) << "depth " << depth;
    EXPECT_EQ(f.first, moveOf("h8g7")) << "depth " << depth;
    EXPECT_EQ(root->movesSearched, 1) << "depth " << depth;
  }
}

TEST(ShallowSearch, MateInOneAtDepthOneScores9997) {
  int cases = 0;
  for (const MateCase& c : loadMates()) {
    if (c.distance != 1) continue;
    cases++;
    Position* root = rootOf(c.fen.c_str());
    Found f = runShallow(root, 1, FULL, -FULL);
    EXPECT_EQ(f.score, 9997) << c.fen;
    EXPECT_EQ(moveText(f.first), c.best) << c.fen;
  }
  EXPECT_EQ(cases, 8);
}

// Black is in check from the bishop on h8; Nf5-g7, its one legal move,
// blocks with a double check that mates. Searched again without its
// reduction, the evasion's child takes its stand pat as alpha, which from
// an alpha here of minus that stand pat on reaches the child's beta: the
// child has no legal move all the same, and the mate stands in every window.
TEST(ShallowSearch, AnEvasionThatMatesIsFoundWhateverTheWindow) {
  const char* const fen = "7B/4pp2/4pk1p/r4n1K/6PP/8/8/2q5 b - - 0 1";
  Position* root = rootOf(fen);
  Position child{};
  playInto(root, moveOf("f5g7"), &child);
  const int standPat = child.evaluation;
  unmakeMove(&child);
  for (int alpha : {-FULL, -standPat - 1, -standPat, -standPat + 100}) {
    root = rootOf(fen);
    searchThreat(root, -FULL, 0);
    ASSERT_TRUE(threatTakesKing(root));
    Found f = runShallow(root, 1, FULL, alpha);
    EXPECT_EQ(f.score, -(root->matedScore + 1)) << "alpha " << alpha;
    EXPECT_EQ(f.first, moveOf("f5g7")) << "alpha " << alpha;
  }
}

// ---------------------------------------------------------------------------
// Threat search

struct ThreatRecord {
  Move move;
  const Piece* target;
  int threatClass;
  int flags;  // nodeFlags 0x8 and 0x80
  uint64_t key;
};

ThreatRecord threatOf(const Position* p) {
  return {p->threatMove, p->threatenedPiece, p->threatClass, p->nodeFlags & (NF_THREAT_FOUND | NF_MATE_THREAT),
          p->key};
}

TEST(ThreatSearch, ATakenKingChangesNothing) {
  for (int depth : {0, 1, 2}) {
    Position* root = rootOf("7k/8/8/8/8/8/7R/K6r w - - 0 1");
    Position child{};
    playInto(root, moveOf("h2h8"), &child);
    ASSERT_TRUE(isTerminal(&child));
    child.threatMove = moveOf("a1b1");
    child.threatenedPiece = nullptr;
    child.threatClass = 3;
    child.nodeFlags |= NF_THREAT_FOUND;
    child.key = 0x1234;
    const ThreatRecord before = threatOf(&child);
    root->pg->nodes = 0;
    searchThreat(&child, -FULL, depth);
    const ThreatRecord after = threatOf(&child);
    EXPECT_EQ(after.move, before.move) << depth;
    EXPECT_EQ(after.target, before.target) << depth;
    EXPECT_EQ(after.threatClass, before.threatClass) << depth;
    EXPECT_EQ(after.flags, before.flags) << depth;
    EXPECT_EQ(after.key, before.key) << depth;
    EXPECT_EQ(root->pg->nodes, 0u) << depth;
    unmakeMove(&child);
  }
}

TEST(ThreatSearch, RecordsTheBestReplyWithItsClass) {
  struct Case {
    const char* what;
    const char* fen;
    int depth;
    const char* reply;
    int threatClass;
    int flags;
  };
  const Case cases[] = {
      {"in check: the king can be taken", "7k/8/8/8/8/8/8/K6r w - - 0 1", 0, "h1a1", 0,
       NF_THREAT_FOUND | NF_MATE_THREAT},
      {"a back-rank mate in one", "r5k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", 1, "a8a1", 1,
       NF_THREAT_FOUND | NF_MATE_THREAT},
      {"a knight takes a rook", "6k1/5ppp/8/8/8/2n5/5PPP/3R2K1 w - - 0 1", 0, "c3d1", 0, NF_THREAT_FOUND},
      {"a knight takes a bishop", "6k1/5ppp/8/8/2n5/8/3B1PPP/6K1 w - - 0 1", 0, "c4d2", 0, NF_THREAT_FOUND},
      {"a bishop takes a knight", "6k1/5ppp/8/8/2b5/8/5PPP/5N1K w - - 0 1", 0, "c4f1", 1, NF_THREAT_FOUND},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    searchThreat(root, -FULL, c.depth);
    EXPECT_EQ(root->nodeFlags & (NF_THREAT_FOUND | NF_MATE_THREAT), c.flags) << c.what;
    EXPECT_EQ(root->threatMove, moveOf(c.reply)) << c.what;
    EXPECT_EQ(root->threatenedPiece, root->pg->at(squareOf(c.reply + 2))) << c.what;
    EXPECT_EQ(root->threatClass, c.threatClass) << c.what;
  }
}

// The null-move search's line comes from the table here, so that the reply
// is exactly the stored move. Each node starts with an earlier threat, the
// rook's capture on a7 (or the pawn's on c1), that a reply which is no
// threat must clear.
const char* const CASTLING = "r3k2r/P7/8/8/8/8/8/4K3 w kq - 0 1";

TEST(ThreatSearch, StoredRepliesThatAreNoThreat) {
  const Move underPromotion = Move(moveOf("b2b1") - PROMOTE_KNIGHT);
  struct Case {
    const char* what;
    const char* fen;
    const char* earlier;
    Move reply;
    int score;
    int flags;
  };
  const Case cases[] = {
      {"castling", CASTLING, "a8a7", moveOf("e8g8"), 30, 0},
      {"long castling", CASTLING, "a8a7", moveOf("e8c8"), 30, 0},
      {"an under-promotion", "4k3/8/8/8/8/8/1p6/2N1K3 w - - 0 1", "b2c1", underPromotion, 30, 0},
      {"a rook move", CASTLING, "a8a7", moveOf("a8d8"), 30, NF_THREAT_FOUND},
      {"a rook move scored as mate", CASTLING, "a8a7", moveOf("a8d8"), 9950, NF_THREAT_FOUND | NF_MATE_THREAT},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    storeEntry(root->key ^ sideKey, 6, boundExact, c.score, c.reply);
    root->threatMove = moveOf(c.earlier);
    root->threatenedPiece = root->pg->at(squareOf(c.earlier + 2));
    root->threatClass = 0;
    root->nodeFlags |= NF_THREAT_FOUND;
    searchThreat(root, -FULL, 1);
    EXPECT_EQ(root->nodeFlags & (NF_THREAT_FOUND | NF_MATE_THREAT), c.flags) << c.what;
    if (c.flags) {
      EXPECT_EQ(root->threatMove, c.reply) << c.what;
      EXPECT_EQ(root->threatClass, 1) << c.what << ": a quiet reply threatens nothing of a higher type";
    }
  }
}

// A knight taking a bishop ranks below it by type but equal by class.
TEST(ThreatSearch, AHandedDownThreatIsClassedByPieceClass) {
  struct Case {
    const char* fen;  // Black to move, its capture handed down
    const char* threat;
    int nullChildClass;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/2n5/8/3B1PPP/6K1 b - - 0 1", "c4d2", 1},
      {"6k1/5ppp/8/8/2b5/8/5PPP/5N1K b - - 0 1", "c4f1", 1},
      {"6k1/5ppp/8/8/8/2n5/5PPP/3R2K1 b - - 0 1", "c3d1", 0},
  };
  for (const Case& c : cases) {
    Position* root = rootOf(c.fen);
    root->inheritedThreat = moveOf(c.threat);
    Position n{};
    makeNullChild(root, &n);
    EXPECT_TRUE(n.nodeFlags & NF_THREAT_FOUND) << c.threat;
    EXPECT_EQ(n.threatMove, moveOf(c.threat)) << c.threat;
    EXPECT_EQ(n.threatenedPiece, root->pg->at(squareOf(c.threat + 2))) << c.threat;
    EXPECT_EQ(n.threatClass, c.nullChildClass) << c.threat;
  }
}

// ---------------------------------------------------------------------------
// Every search leaves the Board and the Position as it found them

// One search call on a node with the window (beta, alpha).
struct SweptSearch {
  const char* name;
  void (*run)(Position* p, int beta, int alpha);
  bool answersKept = true;
};

// Runs each search on p with a full window and a null window at the
// evaluation, each time on a fresh node, and checks what it leaves.
void sweepNode(Position* p, const std::vector<SweptSearch>& searches, const std::string& where) {
  Position kept{};
  copyPosition(&kept, p);
  const int e = p->evaluation;
  const int windows[2][2] = {{FULL, -FULL}, {e + 1, e}};
  for (const SweptSearch& s : searches)
    for (const auto& w : windows) {
      Snapshot before(p);
      resetMoveStack(p);
      p->nodeFlags = kept.nodeFlags;
      p->threatMove = kept.threatMove;
      p->threatenedPiece = kept.threatenedPiece;
      p->threatClass = kept.threatClass;
      p->killers[0] = p->killers[1] = NO_MOVE;
      s.run(p, w[0], w[1]);
      before.expectUnchanged(p, s.answersKept, where + " " + s.name + " alpha " + std::to_string(w[1]));
    }
  resetMoveStack(p);
  p->nodeFlags = kept.nodeFlags;
}

// About a thousand real-game positions (fewer under sanitizers): each root
// as prepared for a search, and the child of its first move (a capture when
// it has one) with the exchange square that a move gives.
void sweepGamePositions(const std::vector<SweptSearch>& searches, bool atRoot) {
  int nodes = 0;
  initSearchTestEngine();
  const std::vector<GamePosition> games = readGamePositions();
  ASSERT_GE(games.size(), 2000u);
  const size_t stride = sanitizedBuild() ? 40 : 2;
  for (size_t i = 0; i < games.size() && !::testing::Test::HasFailure(); i += stride) {
    const std::string& fen = games[i].fen;
    ASSERT_EQ(parseFen(fen.c_str()), 0) << fen;
    ASSERT_EQ(setupPosition(&gamePosition, &gameRecord), 0) << fen;
    Position* root = &gamePosition;
    rootSide = root->side;
    prepareSearchRoot(root);
    if (atRoot) {
      sweepNode(root, searches, fen + " root");
      nodes++;
    }
    resetMoveStack(root);
    const Move m = nextMove(root);
    resetMoveStack(root);
    if (!hasFrom(m)) continue;
    Position child{};
    playInto(root, m, &child);
    if (!isTerminal(&child)) {
      sweepNode(&child, searches, fen + " after " + moveText(m));
      nodes++;
    }
    unmakeMove(&child);
  }
  if (!::testing::Test::HasFailure()) {
    EXPECT_GE(nodes, sanitizedBuild() ? 45 : 900);
  }
}

Move noKillers[2];
Move sweptLine[MAX_PV];

Move* clearedKillers() {
  noKillers[0] = noKillers[1] = NO_MOVE;
  sweptLine[0] = NO_MOVE;
  return noKillers;
}

TEST(ExchangeSearch, LeavesBoardAndPositionAsFound) {
  sweepGamePositions({{"exchangeSearch", [](Position* p, int beta, int alpha) { exchangeSearch(p, beta, alpha, nullptr); }}},
                     false);
}

TEST(QuiesceSearch, LeavesBoardAndPositionAsFound) {
  sweepGamePositions(
      {{"quiesce", [](Position* p, int beta, int alpha) { quiesce(p, beta, alpha, clearedKillers(), sweptLine); }}},
      true);
}

TEST(ShallowSearch, LeavesBoardAndPositionAsFound) {
  sweepGamePositions(
      {{"searchShallow 0",
        [](Position* p, int beta, int alpha) { searchShallow(p, 0, beta, alpha, clearedKillers(), sweptLine); }},
       {"searchShallow 1",
        [](Position* p, int beta, int alpha) { searchShallow(p, 1, beta, alpha, clearedKillers(), sweptLine); }}},
      true);
}

TEST(ThreatSearch, LeavesBoardAndPositionAsFound) {
  sweepGamePositions({{"searchThreat 0", [](Position* p, int, int alpha) { searchThreat(p, alpha, 0); }},
                      {"searchThreat 1", [](Position* p, int, int alpha) { searchThreat(p, alpha, 1); }},
                      {"searchThreat 2", [](Position* p, int, int alpha) { searchThreat(p, alpha, 2); }, false}},
                     true);
}

}  // namespace
