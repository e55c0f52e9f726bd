#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "middlegame_fixture.h"
#include "prepared_leftovers.h"
#include "moves.h"
#include "squareterms.h"

using namespace mgtest;

namespace {

enum { WKt, WQt, WRt, WBt, WNt, WPt, BKt, BQt, BRt, BBt, BNt, BPt };

constexpr int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

int kindValue(Prepared& p, int colour, int type) { return p->kinds[kindCode(colour, type)].currentValue; }

int tableIndexOf(const Piece* q) { return tableOfCode(q->kindCopy.code); }

// Sum of stored piece values, White minus Black.
int valueBalance(Prepared& p) {
  int sum = 0;
  for (int colour : {WHITE, BLACK})
    for (Piece* q = p->side(colour)->listHead.next; !isNone(q, p.board.get()); q = q->next) sum += colour * q->value;
  return sum;
}

std::vector<std::string> epdFens() {
  std::vector<std::string> fens;
  std::ifstream in(std::string(VARNEL_DATA_DIR) + "/positions.epd");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string placement, side, castling;
    fields >> placement >> side >> castling;
    fens.push_back(placement + " " + side + " " + castling);
  }
  return fens;
}

bool isMiddlegame(Prepared& p) { return p->nonPawnMaterial > 967; }

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";

}  // namespace

TEST(Middlegame, StartPositionScoresZero) {
  Prepared p;
  EXPECT_EQ(prepareFen(p, START), 0);
  PreparedEval& pe = p.pe();
  EXPECT_EQ(pe.queensOn, 1);
  EXPECT_EQ(pe.queensPhase, 1);
  EXPECT_EQ(pe.crowdedBoard, 1);
  EXPECT_EQ(pe.openFileCount, 0);
  EXPECT_EQ(pe.openFileRookBonus, 4);
  EXPECT_EQ(pe.pawnFileSpan, 7);
  EXPECT_EQ(pe.whiteKingSquare, sq("g1"));
  EXPECT_EQ(pe.blackKingSquare, sq("g8"));
  EXPECT_EQ(pe.drawishness, 0);
  EXPECT_EQ(pe.oppositeBishops, 0);
  EXPECT_EQ(pe.centreSquares, 0x0000001818000000ULL);
  EXPECT_EQ(p->thinMaterial, 0);
  EXPECT_EQ(p->plyTerm, 0);
  EXPECT_EQ(p.flags & PF_PLY_TERM, 0);
  EXPECT_EQ(p->kingRegionMap, KING_REGION_FOLDED);
  EXPECT_EQ(kindValue(p, WHITE, TYPE_PAWN), 52);
  EXPECT_EQ(kindValue(p, BLACK, TYPE_KNIGHT), 225);
  EXPECT_EQ(kindValue(p, WHITE, TYPE_BISHOP), 247 + 23);  // the pair, at full material in the queens phase
  EXPECT_EQ(kindValue(p, BLACK, TYPE_BISHOP), 247 + 23);
  EXPECT_EQ(kindValue(p, WHITE, TYPE_ROOK), 350);
  EXPECT_EQ(kindValue(p, BLACK, TYPE_QUEEN), 720);
  EXPECT_EQ(kindValue(p, WHITE, TYPE_KING), 14000);
  EXPECT_EQ(kindValue(p, BLACK, TYPE_KING), 14000);
  // No ply term while both queens and full material are on, however long the sequence.
  p.plies = 40;
  EXPECT_EQ(prepare(p), 0);
  EXPECT_EQ(p.flags & PF_PLY_TERM, 0);
}

// Every on-board piece is worth its table entry plus its kind's value (and the
// open-file bonus for a rook); squares off the board and row 1 stay untouched.
TEST(Middlegame, PieceValuesComeFromTables) {
  int prepared = 0;
  for (const std::string& fen : epdFens()) {
    Prepared p;
    ASSERT_TRUE(setUp(p, fen)) << fen;
    if (!isMiddlegame(p)) continue;
    prepare(p);
    prepared++;
    PreparedEval& pe = p.pe();
    for (int colour : {WHITE, BLACK}) {
      for (Piece* q = p->side(colour)->listHead.next; !isNone(q, p.board.get()); q = q->next) {
        int f = fileOf(q->square);
        bool openFile = p->white.pawnsOnFile[f + 1] == 0 && p->black.pawnsOnFile[f + 1] == 0;
        int expected = p.entry(tableIndexOf(q), q->square) + q->kind->currentValue;
        if (q->kindCopy.type == TYPE_ROOK && openFile) expected += pe.openFileRookBonus;
        ASSERT_EQ(q->value, expected) << fen << " square " << q->square;
      }
    }
    for (int t = 0; t < 12; t++)
      for (int s = 0; s < 120; s++)
        if (!onBoard(s)) { ASSERT_EQ(p.entry(t, s), 0) << fen << " table " << t << " square " << s; }
    for (int f = 0; f < 8; f++) {
      ASSERT_EQ(pe.backwardPawnByFile[1][f], 0);
      ASSERT_EQ(pe.isolatedPawnByFile[1][f], 0);
      ASSERT_EQ(pe.doubledIsolatedByFile[1][f], 0);
    }
  }
  EXPECT_GT(prepared, 1000);
}

namespace {

void expectSamePreparation(Prepared& a, Prepared& b, const std::string& what) {
  EXPECT_EQ(a.score, b.score) << what;
  EXPECT_EQ(a.flags, b.flags) << what;
  expectSameBoards(a.board.get(), b.board.get(), what);
}

}  // namespace

// Preparing A and then B on one Board gives what a fresh preparation of B gives.
TEST(Middlegame, NothingLeaksBetweenPreparations) {
  std::vector<std::string> fens;
  for (const std::string& fen : epdFens()) {
    Prepared probe;
    setUp(probe, fen);
    if (isMiddlegame(probe)) fens.push_back(fen);
    if (fens.size() == 60) break;
  }
  fens.push_back("r2qk3/8/8/8/8/8/8/R2QK3 w -");  // no pawns, drawish
  fens.push_back("3qk3/ppp5/8/8/8/8/PPP5/R2QK3 w -");
  for (size_t i = 0; i + 1 < fens.size(); i++) {
    Prepared first, second, fresh;
    first.plies = int(i % 7) * 9;
    prepareFen(first, fens[i], first.plies);
    Leftovers left = takeLeftovers(first.board.get());
    setUp(second, fens[i + 1]);
    putLeftovers(second.board.get(), left);
    second.flags |= first.flags & PF_PLY_TERM;
    second.plies = int(i % 5) * 11;
    prepare(second);
    prepareFen(fresh, fens[i + 1], second.plies);
    expectSamePreparation(second, fresh, fens[i] + " then " + fens[i + 1]);

    // The same with every leftover byte poisoned.
    Prepared poisoned;
    setUp(poisoned, fens[i + 1]);
    std::memset(static_cast<void*>(&left), 0x5A, sizeof left);
    left.regionMap = KING_REGION_IDENTITY;
    putLeftovers(poisoned.board.get(), left);
    poisoned.flags |= PF_PLY_TERM;
    poisoned.plies = second.plies;
    prepare(poisoned);
    expectSamePreparation(poisoned, fresh, "poisoned " + fens[i + 1]);
  }
}

// Preparing a position, making a move on the same Board and preparing the
// child gives what the child's preparation gives on a Board that never
// prepared the parent.
TEST(Middlegame, NothingLeaksThroughAMove) {
  std::vector<std::string> fens = epdFens();
  int compared = 0;
  for (size_t i = 0; i < fens.size(); i += 9) {
    Prepared probe;
    setUp(probe, fens[i]);
    if (!isMiddlegame(probe)) continue;
    std::vector<Move> moves;
    for (Move m = nextMove(probe.pos.get()); m != NO_MOVE && moves.size() < 5; m = nextMove(probe.pos.get()))
      moves.push_back(m);
    for (Move m : moves) {
      Prepared used, fresh;
      auto usedChild = std::make_unique<Position>(), freshChild = std::make_unique<Position>();
      prepareFen(used, fens[i], 9);
      used.pos->positionFlags = used.flags;
      used.pos->reversiblePlies = 9;
      makeMove(used.pos.get(), m, usedChild.get());
      int32_t usedFlags = withoutLostRights(usedChild.get());
      int usedScore = prepareOn(used.board.get(), &usedFlags, usedChild->allBits, usedChild->reversiblePlies,
                                usedChild->side);

      setUp(fresh, fens[i]);
      fresh.pos->reversiblePlies = 9;
      makeMove(fresh.pos.get(), m, freshChild.get());
      int32_t freshFlags = withoutLostRights(freshChild.get());
      int freshScore = prepareOn(fresh.board.get(), &freshFlags, freshChild->allBits, freshChild->reversiblePlies,
                                 freshChild->side);
      std::string what = fens[i] + " move " + std::to_string(m);
      EXPECT_EQ(usedScore, freshScore) << what;
      EXPECT_EQ(usedFlags, freshFlags) << what;
      expectSameBoards(used.board.get(), fresh.board.get(), what);
      compared++;
    }
  }
  EXPECT_GT(compared, 500);
}

TEST(Middlegame, ThinMaterialAndRegionMap) {
  struct Case {
    const char* fen;
    int thin;
    const uint8_t* map;
  };
  const Case cases[] = {
      {"r3k3/8/8/8/8/8/8/3QK3 w -", 1, nullptr},             // a lone queen beside nothing
      {"3qk3/8/8/8/8/8/8/2BRK3 w -", 1, nullptr},            // Black's lone queen
      {"r3kb2/8/8/8/8/8/8/2NRK3 w -", 1, nullptr},           // no queens, below full material
      {"r3k3/8/8/8/8/8/8/2NQK3 w -", 0, KING_REGION_FOLDED},  // a queen beside a knight
      {"2bqk3/8/8/8/8/8/8/3RK3 w -", 0, KING_REGION_FOLDED},  // a queen beside a bishop
      {"rnb1kbnr/8/8/8/8/8/8/RNB1KBNR w -", 0, KING_REGION_IDENTITY},  // full material, no queens
      {"r2qk2r/8/8/8/8/8/8/R2QK2R w -", 0, KING_REGION_FOLDED},        // queens phase
  };
  for (const Case& c : cases) {
    Prepared p;
    prepareFen(p, c.fen);
    EXPECT_EQ(p->thinMaterial, c.thin) << c.fen;
    EXPECT_EQ(p->kingRegionMap, c.map) << c.fen;
  }
}

TEST(Middlegame, RegionMapsFoldTheCastledCorners) {
  EXPECT_EQ(KING_REGION_FOLDED[sq("a2")], sq("b1"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("c1")], sq("b1"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("h2")], sq("g1"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("f1")], sq("g1"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("c7")], sq("b8"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("f8")], sq("g8"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("d1")], sq("d1"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("e8")], sq("e8"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("a3")], sq("a3"));
  EXPECT_EQ(KING_REGION_FOLDED[sq("h6")], sq("h6"));
  for (int s = 0; s < 120; s++)
    if (onBoard(s)) { EXPECT_EQ(KING_REGION_IDENTITY[s], s); }
}

TEST(Middlegame, KingSquaresFoldAndNeedMaterial) {
  struct Case {
    const char* fen;
    int white, black;
  };
  const Case cases[] = {
      {START, sq("g1"), sq("g8")},                                            // short rights: g1 and g8
      {"r1bq1rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR1BNR w -", sq("b1"), sq("g8")},  // c1 folds to b1
      {"rnbq1bnr/pppppkpp/8/8/8/8/PPPPPPPP/RNBQ1BKR w -", sq("g1"), sq("g8")},  // f7 folds to g8
      {"rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/RNBQ1BKR w -", sq("g1"), sq("e7")},  // e7 does not fold
      {"rnbq1bnr/ppppppkp/8/8/8/8/PPPPPPPP/RNBQKBNR w Q", sq("e1"), sq("g8")},  // g7 folds; e1 stays
      {"r3k3/8/8/8/8/8/8/2BQK3 w -", 12, 12},  // material 1317: no king safety at or below it
      {"r3k3/8/8/8/8/8/8/R2QK3 w -", sq("e1"), sq("e8")},  // 1420
  };
  for (const Case& c : cases) {
    Prepared p;
    prepareFen(p, c.fen);
    EXPECT_EQ(p.pe().whiteKingSquare, c.white) << c.fen;
    EXPECT_EQ(p.pe().blackKingSquare, c.black) << c.fen;
  }
}

TEST(Middlegame, PositionWithoutPawns) {
  Prepared p;
  prepareFen(p, "r2qk3/8/8/8/8/8/8/R2QK3 w -", 12);
  PreparedEval& pe = p.pe();
  EXPECT_EQ(pe.pawnFileSpan, -9);
  EXPECT_EQ(pe.openFileCount, 8);
  EXPECT_EQ(pe.openFileRookBonus, 0);
  EXPECT_EQ(p->plyTerm, 0);
  EXPECT_EQ(p.flags & PF_PLY_TERM, 0);
  for (int s = 0; s < 128; s++) {
    EXPECT_EQ(p->white.sqBonus[s], 0);
    EXPECT_EQ(p->black.sqBonus[s], 0);
  }
  // Both sides have fewer than 2 pawns and level material: very drawish.
  EXPECT_EQ(pe.drawishness, 2);
  // Queens phase values scaled by 17/64.
  EXPECT_EQ(kindValue(p, WHITE, TYPE_QUEEN), (720 * 17 + 32) >> 6);
  EXPECT_EQ(kindValue(p, BLACK, TYPE_ROOK), (350 * 17 + 32) >> 6);
  EXPECT_EQ(kindValue(p, BLACK, TYPE_KING), 14000);
  EXPECT_EQ(p.score, valueBalance(p));  // nothing in the offset
}

// A White pawn on a2 and Black pawns ahead on one neighbouring file.
TEST(Middlegame, PassedPawnSpans) {
  struct Case {
    const char* fen;
    int slotOffset;  // 0: slot sq, 8: slot sq + 8; -1: nothing
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"r2qk3/8/8/8/1p6/8/P7/R2QK3 w -", 0, "b3", "b7"},
      {"r2qk3/8/8/p7/8/8/P7/R2QK3 w -", 8, "a3", "a7"},
      {"r2qk3/8/8/p7/1p6/8/P7/R2QK3 w -", -1, "a1", "a1"},
  };
  for (const Case& c : cases) {
    Prepared p;
    prepareFen(p, c.fen);
    int a = (p.pe().passerBonus[1] * 49 + 32) >> 6;
    EXPECT_EQ(a, 2);
    for (int s = 0; s < 128; s++) {
      if (!onBoard(s & ~8)) continue;
      int base = s & ~8, offset = s & 8;
      bool inSpan = c.slotOffset == offset && fileOf(base) == fileOf(sq(c.first)) && rankOf(base) >= rankOf(sq(c.first)) &&
                    rankOf(base) <= rankOf(sq(c.last));
      EXPECT_EQ(p->black.sqBonus[s], inSpan ? a : 0) << c.fen << " slot " << s;
    }
  }
}

// One position per drawishness rule; the rule named is the one that decides the level.
TEST(Middlegame, DrawishnessRules) {
  struct Case {
    const char* rule;
    const char* fen;
    int level;
    int opposite;
  };
  const Case cases[] = {
      {"White without pawns, not behind", "r3k1n1/pp6/8/8/8/8/8/RBN1K3 w -", 2, 0},
      {"Black without pawns, not behind", "rbn1k3/8/8/8/8/8/PP6/R3K1N1 w -", 2, 0},
      {"Black's one pawn, level", "r3kb2/7p/8/8/8/8/8/R3K1N1 w -", 2, 0},
      {"White's one pawn, level", "r3k1n1/8/8/8/8/8/7P/R3KB2 w -", 2, 0},
      {"opposite bishops, narrow pawns", "r4bk1/ppp5/8/8/8/8/PPP5/R4BK1 w -", 2, 1},
      {"opposite bishops, wide pawns", "r4bk1/p3p2p/8/8/8/8/P3P2P/R4BK1 w -", 1, 1},
      {"wrong rook pawns, White", "4k3/8/8/8/8/P7/P7/2B1K3 w -", 2, 0},
      {"wrong rook pawns, Black", "2b1k3/p7/p7/8/8/8/8/4K3 w -", 2, 0},
      {"the right bishop, White", "4k3/8/8/8/8/P7/P7/3BK3 w -", 0, 0},
      {"queen against rook and pawn", "r3k3/p7/8/8/8/8/8/3QK3 w -", 2, 0},
      {"level pieces, pawns on few files", "r3k1n1/pppp4/8/8/8/8/PPPP4/R3K1N1 w -", 1, 0},
      {"level pieces, pawns wide apart", "r3k1n1/pppp3p/8/8/8/8/PPPP3P/R3K1N1 w -", 0, 0},
      {"two pawns each", "r3k1n1/p6p/8/8/8/8/P6P/R3K1N1 w -", 1, 0},
  };
  for (const Case& c : cases) {
    Prepared p;
    prepareFen(p, c.fen);
    EXPECT_EQ(p.pe().drawishness, c.level) << c.rule;
    EXPECT_EQ(p.pe().oppositeBishops, c.opposite) << c.rule;
  }
}

// The score corrections of a side with fewer than two pawns (unscaled with drawish scaling off).
TEST(Middlegame, DrawishPawnCorrections) {
  int saved = currentOptions.drawishScaling;
  currentOptions.drawishScaling = 0;
  Prepared white, black;
  // White: rook, bishop, knight and a pawn against rook, knight and three pawns.
  prepareFen(white, "r3k1n1/ppp5/8/8/8/8/P7/RBN1K3 w -");
  prepareFen(black, "rbn1k3/p7/8/8/8/8/PPP5/R3K1N1 w -");
  currentOptions.drawishScaling = saved;
  EXPECT_EQ(white.pe().drawishness, 0);
  EXPECT_EQ(kindValue(white, WHITE, TYPE_PAWN), 84 + 47);
  EXPECT_EQ(kindValue(white, BLACK, TYPE_PAWN), 84);
  EXPECT_EQ(kindValue(black, BLACK, TYPE_PAWN), 84 + 47);
  EXPECT_EQ(kindValue(black, WHITE, TYPE_PAWN), 84);
}

TEST(Middlegame, DrawishScalingOffRemovesEveryLevel) {
  const char* fen = "r3k1n1/pp6/8/8/8/8/8/RBN1K3 w -";
  Prepared on, off;
  prepareFen(on, fen);
  int saved = currentOptions.drawishScaling;
  currentOptions.drawishScaling = 0;
  prepareFen(off, fen);
  currentOptions.drawishScaling = saved;
  EXPECT_EQ(on.pe().drawishness, 2);
  EXPECT_EQ(off.pe().drawishness, 0);
  EXPECT_EQ(kindValue(on, WHITE, TYPE_ROOK), (511 * 17 + 32) >> 6);
  EXPECT_EQ(kindValue(off, WHITE, TYPE_ROOK), 511);
  // The correction still applies: 2/3 of White's lead of 155, taken off.
  EXPECT_EQ(off.score - valueBalance(off), -103);
}

// A rook on an open file keeps the bonus in its value; an isolated pawn's
// penalty lands in the score only.
TEST(Middlegame, OpenFileRookAndIsolatedPawns) {
  Prepared p;
  prepareFen(p, "1nqrr1k1/pp3ppn/8/8/8/8/P1P2PPN/1NQRR1K1 w -");
  EXPECT_EQ(p.pe().openFileCount, 3);
  EXPECT_EQ(p.pe().openFileRookBonus, 4);
  Piece* rook = p->at(sq("d1"));
  EXPECT_EQ(rook->value, p.entry(WRt, sq("d1")) + kindValue(p, WHITE, TYPE_ROOK) + 4);
  Piece* pawn = p->at(sq("a2"));
  EXPECT_EQ(pawn->value, p.entry(WPt, sq("a2")) + kindValue(p, WHITE, TYPE_PAWN));
  // a2 pays 6; c2 pays 6 + 8, its file being half open to Black's rooks.
  EXPECT_EQ(p.pe().isolatedPawnByFile[2][0], 6);
  EXPECT_EQ(p.pe().isolatedPawnByFile[2][2], 14);
  EXPECT_EQ(p.score, valueBalance(p) - 20);

  // Two isolated pawns on c each pay half the doubled penalty, 2 + 2 x 8.
  prepareFen(p, "1nqrr1k1/pp3ppn/8/8/8/2P5/P1P2PPN/1NQRR1K1 w -");
  EXPECT_EQ(p.score, valueBalance(p) - 6 - 2 * 9);
}

// The reversible-ply factor: 18/64 at 50 plies, 1/64 at 100 and 101, then 0;
// where the formula turns negative (108 plies on) it is held at 0.
TEST(Middlegame, PlyTermScaling) {
  const char* fen = "3qk3/ppp5/8/8/8/8/PPP5/R2QK3 w -";
  struct Case {
    int plies, factor;
  };
  for (Case c : {Case{0, 64}, Case{50, 18}, Case{99, 1}, Case{100, 1}, Case{101, 1}, Case{102, 0},
                 Case{107, 0}, Case{108, 0}, Case{140, 0}}) {
    Prepared p;
    prepareFen(p, fen, c.plies);
    EXPECT_EQ(p->plyTerm, 100 * c.plies * 8 / 100) << c.plies;
    EXPECT_EQ((p.flags & PF_PLY_TERM) != 0, c.plies > 0) << c.plies;
    auto scaled = [&](int v) { return (v * c.factor + 32) >> 6; };
    EXPECT_EQ(kindValue(p, WHITE, TYPE_QUEEN), scaled(992)) << c.plies;
    EXPECT_EQ(kindValue(p, WHITE, TYPE_ROOK), scaled(511)) << c.plies;
    EXPECT_EQ(kindValue(p, WHITE, TYPE_PAWN), scaled(84)) << c.plies;
    EXPECT_EQ(kindValue(p, WHITE, TYPE_KING), 14000) << c.plies;
    // The isolated-pawn tables shrink with the rest; the backward table does not.
    // Black's row is half open on files d..h to White's rook.
    EXPECT_EQ(p.pe().isolatedPawnByFile[2][0], scaled(6)) << c.plies;
    EXPECT_EQ(p.pe().isolatedPawnByFile[0][4], scaled(6 + 8)) << c.plies;
    EXPECT_EQ(p.pe().doubledIsolatedByFile[0][4], scaled(2 + 16)) << c.plies;
    EXPECT_EQ(p.pe().backwardPawnByFile[0][4], 3 + 8) << c.plies;
    if (c.factor == 0) {
      EXPECT_EQ(p.score, 0);
      for (int t = 0; t < 12; t++)
        for (int s = 0; s < 120; s++)
          if (onBoard(s)) { ASSERT_EQ(p.entry(t, s), 0); }
    }
  }
}

TEST(Middlegame, FindBlockedRook) {
  struct Case {
    const char* fen;
    int from, to, colour;
    int low, high;
  };
  const Case cases[] = {
      {"4k2r/7p/8/8/8/8/8/4K3 w -", sq("h8"), sq("e8"), BLACK, sq("e8"), sq("h8")},      // boxed in on h8
      {"4kr1r/5p1p/8/8/8/8/8/4K3 w -", sq("h8"), sq("e8"), BLACK, sq("e8"), sq("f8")},   // the nearer one counts
      {"4k1rr/7p/8/8/8/8/8/4K3 w -", sq("h8"), sq("e8"), BLACK, sq("e8"), sq("e8")},     // g8's file is free
      {"4k2r/8/8/8/8/8/8/4K3 w -", sq("h8"), sq("e8"), BLACK, sq("e8"), sq("e8")},       // free file
      {"4k3/8/8/8/8/8/P7/R3K3 w -", sq("a1"), sq("e1"), WHITE, sq("e1"), sq("a1")},
      {"4k3/8/8/8/8/8/8/4K3 w -", sq("a1"), sq("e1"), WHITE, sq("e1"), sq("e1")},        // no rook
      {"4k3/8/8/8/8/8/7p/4K2r w -", sq("h1"), sq("e1"), WHITE, sq("e1"), sq("e1")},      // a rook of the other colour
      {"4k3/8/8/8/8/8/8/4K3 w -", sq("e1"), sq("e1"), WHITE, sq("e1"), sq("e1")},
  };
  for (const Case& c : cases) {
    Prepared p;
    setUp(p, c.fen);
    int low = -1, high = -1;
    findBlockedRook(p.board.get(), c.from, c.to, c.colour, &low, &high);
    EXPECT_EQ(low, c.low) << c.fen;
    EXPECT_EQ(high, c.high) << c.fen;
  }
}

TEST(Middlegame, TrappedPieces) {
  // White b3 (fixed) traps a Black bishop on a2; White a3 and b2 trap White's rook on a2.
  Prepared p;
  setUp(p, "4k3/8/8/8/8/PP6/1P6/4K3 w -");
  std::memset(static_cast<void*>(&p->prepared), 0, sizeof p->prepared);
  p.pe().whiteFixedPawns = (1ULL << 16) | (1ULL << 17) | (1ULL << 9);
  penalizeTrappedPieces(p.board.get());
  EXPECT_EQ(p.entry(BBt, sq("a2")), -130);
  EXPECT_EQ(p.entry(WRt, sq("a2")), -130);
  EXPECT_EQ(p.entry(BBt, sq("h2")), 0);
  // An attacked pawn is not fixed and traps nothing.
  std::memset(static_cast<void*>(&p->prepared), 0, sizeof p->prepared);
  p.pe().whiteFixedPawns = (1ULL << 16) | (1ULL << 9);
  penalizeTrappedPieces(p.board.get());
  EXPECT_EQ(p.entry(BBt, sq("a2")), 0);
  EXPECT_EQ(p.entry(WRt, sq("a2")), -130);
  // Black: h6 and g7 trap the rook on h7; a7 traps a White knight on a8.
  std::memset(static_cast<void*>(&p->prepared), 0, sizeof p->prepared);
  p.pe().blackFixedPawns = (1ULL << 47) | (1ULL << 54) | (1ULL << 48);
  penalizeTrappedPieces(p.board.get());
  EXPECT_EQ(p.entry(BRt, sq("h7")), -130);
  EXPECT_EQ(p.entry(WNt, sq("a8")), -130);
  EXPECT_EQ(p.entry(WNt, sq("h8")), 0);
}

// The deliberate asymmetry of the spans: White's left-file span starts a rank
// later than Black's, so Black's gets one square more.
TEST(Middlegame, SpanAsymmetryPinned) {
  Prepared white, black;
  prepareFen(white, "r2qk3/8/8/1p6/8/2P5/8/R2QK3 w -");   // White c3, Black ahead on b5 only
  prepareFen(black, "r2qk3/8/2p5/8/1P6/8/8/R2QK3 w -");   // the mirror: Black c6, White b4
  for (const char* s : {"b5", "b6", "b7"}) EXPECT_EQ(white->black.sqBonus[sq(s)], 2) << s;
  EXPECT_EQ(white->black.sqBonus[sq("b4")], 0);
  for (const char* s : {"b2", "b3", "b4", "b5"}) EXPECT_EQ(black->white.sqBonus[sq(s)], 2) << s;
  EXPECT_EQ(black->white.sqBonus[sq("b6")], 0);
}

// The piece balance values Black's knights and bishops at White's values.
TEST(Middlegame, BalanceAsymmetryPinned) {
  Prepared white, black;
  // No pawns, so the score is the offset plus the stored values.
  prepareFen(white, "2b1kb2/8/8/8/8/8/8/r2QK1N1 w -");  // queen and knight against rook and two bishops
  prepareFen(black, mirrorFen("2b1kb2/8/8/8/8/8/8/r2QK1N1 w -"));
  // White: balance 155 (knight at 312 with White's queen), the few-pawns correction takes 103,
  // Black's pair adds 41: -62, scaled by 17/64.
  EXPECT_EQ(white.score - valueBalance(white), (-62 * 17 + 32) >> 6);
  // Mirror: balance -143 (White's rook makes its bishop 323, its knight 308),
  // Black's correction gives 95, White's pair takes 41: 54, scaled.
  EXPECT_EQ(black.score - valueBalance(black), (54 * 17 + 32) >> 6);
}

namespace {

bool avoidsDeliberateAsymmetries(Prepared& p) {
  auto count = [&](int colour, int type) { return p->kinds[kindCode(colour, type)].count; };
  for (int colour : {WHITE, BLACK})
    if (count(colour, TYPE_BISHOP) == 1) return false;
  return (count(WHITE, TYPE_QUEEN) > 0) == (count(BLACK, TYPE_QUEEN) > 0) &&
         (count(WHITE, TYPE_ROOK) > 0) == (count(BLACK, TYPE_ROOK) > 0);
}

// Squares whose zone bonus for the pieces of one colour differs from the bonus
// of the mirrored square in the mirrored position.
bool zoneDiffers(const PreparedEval& pe, int colour, int s) {
  int k = colour == WHITE ? pe.whiteKingSquare : pe.blackKingSquare;
  if (k == NO_SQUARE || !pe.queensOn) return false;
  int dr = rankOf(k) - rankOf(s), df = fileOf(k) - fileOf(s);
  if (colour == BLACK) dr = -dr;
  bool fileOk = std::abs(df) <= 2 || std::abs(df) >= 6;
  return fileOk && ((kingCloseness(dr, df) >= 2) != (kingCloseness(dr, -df) >= 2));
}

}  // namespace

// A position and its colour mirror prepare to opposite scores and mirrored
// tables, away from the deliberate asymmetries.
TEST(Middlegame, ColourSymmetry) {
  std::vector<std::string> fens = epdFens();
  fens.push_back(START);
  int compared = 0;
  for (size_t i = 0; i < fens.size(); i++) {
    Prepared p, m;
    setUp(p, fens[i]);
    if (!isMiddlegame(p) || !avoidsDeliberateAsymmetries(p)) continue;
    int plies = int(i % 4) * 13;
    prepareFen(p, fens[i], plies);
    prepareFen(m, mirrorFen(fens[i]), plies);
    bool piecesInDifferingZone = false;
    for (int t = 0; t < 12; t++) {
      int mt = t < 6 ? t + 6 : t - 6;
      int tableColour = t < 6 ? WHITE : BLACK;
      bool zoneKind = t % 6 >= 1 && t % 6 <= 4;
      for (int s = 0; s < 120; s++) {
        if (!onBoard(s)) continue;
        if (zoneKind && zoneDiffers(p.pe(), -tableColour, s)) {
          const Piece* q = p->at(s);
          if (q->colour == tableColour && tableOfCode(q->kindCopy.code) == t) piecesInDifferingZone = true;
          continue;
        }
        ASSERT_EQ(p.entry(t, s), m.entry(mt, mirrorSquare(s))) << fens[i] << " table " << t << " square " << s;
      }
    }
    ASSERT_EQ(p.pe().drawishness, m.pe().drawishness) << fens[i];
    if (!piecesInDifferingZone) { ASSERT_EQ(p.score, -m.score) << fens[i]; }
    compared++;
  }
  EXPECT_GT(compared, 200);
}

namespace {

// The pawn and king tables as the square pass alone leaves them.
PreparedEval squareTermsOnly(Prepared& p, int kingCentre) {
  Board* b = p.board.get();
  PreparedEval saved = b->prepared;
  MiddlegameFacts facts{};
  facts.castling = p.flags & PF_CASTLING;
  facts.kingCentre = kingCentre;
  facts.full = p.pe().centreSquares != 0;
  facts.whiteBishopColour = facts.blackBishopColour = -1;
  std::memset(b->prepared.pieceSquareTables, 0, sizeof b->prepared.pieceSquareTables);
  addMiddlegameSquareTerms(b, facts);
  PreparedEval terms = b->prepared;
  b->prepared = saved;
  return terms;
}

int pawnEntry(const PreparedEval& pe, int colour, int s) {
  return pe.pieceSquareTables[colour == WHITE ? PST_WHITE : PST_BLACK][PST_PAWN][s];
}

}  // namespace

// Shield and storm: in the queens phase the front pawn of each file around the
// own king gains, and around the enemy king (no open file) loses, wherever it stands.
TEST(Middlegame, ShieldAndStorm) {
  // Closed centre, castled kings on g1 and g8; both bishops each (no single bishop).
  Prepared p;
  prepareFen(p, "r1bq1rk1/pp1nbppp/2p1p3/3pP3/3P4/2PB1N2/PP3PPP/R1BQ1RK1 w -");
  ASSERT_EQ(p.pe().queensPhase, 1);
  ASSERT_EQ(p.pe().openFileCount, 0);
  PreparedEval terms = squareTermsOnly(p, -8);
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s) || rankOf(s) < 1 || rankOf(s) > 6) continue;
    int r = rankOf(s), f = fileOf(s);
    int white = 0, black = 0;
    if (f >= 5 && p.pe().whitePawnFiles[f + 1].frontRank <= r) white += 9 - 10;  // shield g1, storm g8
    if (f >= 5 && p.pe().blackPawnFiles[f + 1].frontRank >= r) black += 9 - 10;
    EXPECT_EQ(pawnEntry(p.pe(), WHITE, s) - pawnEntry(terms, WHITE, s), white) << s;
    EXPECT_EQ(pawnEntry(p.pe(), BLACK, s) - pawnEntry(terms, BLACK, s), black) << s;
  }
  // With a file open, only the shield.
  prepareFen(p, "r1bq1rk1/pp1nbppp/4p3/3pP3/3P4/3B1N2/PP3PPP/R1BQ1RK1 w -");
  ASSERT_EQ(p.pe().openFileCount, 1);
  terms = squareTermsOnly(p, -8);
  EXPECT_EQ(pawnEntry(p.pe(), WHITE, sq("g2")) - pawnEntry(terms, WHITE, sq("g2")), 9);
  EXPECT_EQ(pawnEntry(p.pe(), BLACK, sq("h7")) - pawnEntry(terms, BLACK, sq("h7")), 9);
  EXPECT_EQ(pawnEntry(p.pe(), WHITE, sq("g3")) - pawnEntry(terms, WHITE, sq("g3")), 9);
  EXPECT_EQ(pawnEntry(p.pe(), WHITE, sq("d3")) - pawnEntry(terms, WHITE, sq("d3")), 0);
}

// While a side may castle, its king on e1 is worth what the king table says
// the castled square is worth, less the uncastled deduction.
TEST(Middlegame, CastlingPotential) {
  int saved = currentOptions.drawishScaling;
  currentOptions.drawishScaling = 0;
  Prepared p;
  // Black has knights only, so no line piece changes White's king table.
  prepareFen(p, "1nn1k1n1/8/8/8/8/8/8/1N1QK1NR w K");
  currentOptions.drawishScaling = saved;
  ASSERT_EQ(p->thinMaterial, 0);
  ASSERT_EQ(p.pe().queensPhase, 0);
  ASSERT_EQ(p.pe().whiteKingSquare, sq("g1"));
  // K = 7: e1 holds 7 x 4 from the king table, then 7 x (2 - 4) - 7.
  EXPECT_EQ(p.entry(WKt, sq("e1")), 7 * 4 + 7 * (2 - 4) - 7);
  EXPECT_EQ(p.entry(WKt, sq("d4")), 7 * 7);
  EXPECT_EQ(p.entry(WKt, sq("g1")), 7 * 2);
}

// Outside full material, each pawn makes the squares around it better for the
// enemy king (by its value) and, when passed, for its own king (by its rank).
TEST(Middlegame, KingsNearPawns) {
  Prepared p;
  prepareFen(p, "1n2k1n1/pp3p2/8/6P1/8/8/1P3P2/1N2K1N1 w -");
  ASSERT_EQ(p.pe().drawishness, 0);
  ASSERT_EQ(p.flags & PF_PLY_TERM, 0);
  PreparedEval terms = squareTermsOnly(p, p->thinMaterial ? 10 : 7);
  int extra[2][120] = {};
  for (int colour : {WHITE, BLACK}) {
    for (Piece* q = p->side(colour)->listHead.next; !isNone(q, p.board.get()); q = q->next) {
      if (q->kindCopy.type != TYPE_PAWN) continue;
      int s = q->square, r = rankOf(s), f = fileOf(s);
      int e = ((pawnEntry(p.pe(), colour, s) + q->kind->currentValue) * 11 + 32) >> 6;
      bool passed = colour == WHITE ? r >= p.pe().whitePawnFiles[f + 1].passRank
                                    : r <= p.pe().blackPawnFiles[f + 1].passRank;
      for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
        if (!onBoard(s + step)) continue;
        extra[colour == WHITE ? 1 : 0][s + step] += e;
        if (passed) extra[colour == WHITE ? 0 : 1][s + step] += (colour == WHITE ? r : 7 - r) * 9;
      }
    }
  }
  EXPECT_NE(extra[0][sq("g6")], 0);  // g5 is passed
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    EXPECT_EQ(p.entry(WKt, s) - terms.pieceSquareTables[PST_WHITE][PST_KING][s], extra[0][s]) << s;
    EXPECT_EQ(p.entry(BKt, s) - terms.pieceSquareTables[PST_BLACK][PST_KING][s], extra[1][s]) << s;
  }
}

// Per-file pawn penalties: a file without enemy pawns, facing enemy rooks,
// costs more, twice as much with thin material.
TEST(Middlegame, FileTables) {
  struct Case {
    const char* fen;
    int h;
  };
  for (Case c : {Case{"r3k3/pppp4/8/8/8/8/4PPPP/R3K3 w -", 16}, Case{"rnb1kbnr/pppp4/8/8/8/8/4PPPP/RNB1KBNR w -", 8}}) {
    Prepared p;
    prepareFen(p, c.fen);
    ASSERT_EQ(p.pe().drawishness, 0) << c.fen;
    ASSERT_EQ(p->thinMaterial, c.h == 16) << c.fen;
    const PreparedEval& pe = p.pe();
    for (int row : {0, 2}) {
      for (int f = 0; f < 8; f++) {
        bool halfOpen = row == 2 ? f >= 4 : f < 4;  // no enemy pawn on the file
        int h = halfOpen ? c.h : 0;
        EXPECT_EQ(pe.backwardPawnByFile[row][f], 3 + h) << c.fen << " row " << row << " file " << f;
        EXPECT_EQ(pe.isolatedPawnByFile[row][f], 6 + h) << c.fen << " row " << row << " file " << f;
        EXPECT_EQ(pe.doubledIsolatedByFile[row][f], 2 + 2 * h) << c.fen << " row " << row << " file " << f;
      }
    }
  }
}

// The closed-centre storm pattern: Black pawns on e5 and f4 against a king on
// g1 cost White 30. In this position nothing else enters the offset: no space
// square counts, no bishop, no isolated pawn, level material.
TEST(Middlegame, PawnStormPattern) {
  const char* fen = "rnnq1rk1/pp4pp/2p5/3pp3/3PPp2/2P3P1/PP5P/RNNQ1RK1 w -";
  Prepared p, m;
  prepareFen(p, fen);
  ASSERT_EQ(p.pe().openFileCount, 0);
  EXPECT_EQ(p.score - valueBalance(p), -30);
  prepareFen(m, mirrorFen(fen));
  EXPECT_EQ(m.score - valueBalance(m), 30);
}
