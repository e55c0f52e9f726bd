#include "squareterms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "middlegame_fixture.h"

using namespace mgtest;

namespace {

enum { WKt, WQt, WRt, WBt, WNt, WPt, BKt, BQt, BRt, BBt, BNt, BPt };

constexpr int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

// Prepares a position for its sets, then runs the square pass alone on cleared
// tables, so that only the square terms stand in them.
struct SquarePass {
  Prepared p;
  MiddlegameFacts facts{};

  explicit SquarePass(const std::string& fen) {
    EXPECT_NE(prepareFen(p, fen), -99999) << fen;
    facts.castling = p.flags & PF_CASTLING;
    facts.kingCentre = 0;
    facts.full = p.pe().centreSquares != 0;  // set exactly at full material with a queen
    facts.whiteBishopColour = facts.blackBishopColour = -1;
  }
  void run() {
    std::memset(p.pe().pieceSquareTables, 0, sizeof p.pe().pieceSquareTables);
    std::memset(p->white.sqFlags, 0, sizeof p->white.sqFlags);
    std::memset(p->black.sqFlags, 0, sizeof p->black.sqFlags);
    addMiddlegameSquareTerms(p.board.get(), facts);
  }
  int at(int table, const char* square) { return p.entry(table, sq(square)); }
  // Runs the pass, changes the facts and runs it again; returns the tables of the first run.
  template <class Change>
  PreparedEval runAround(Change change) {
    run();
    PreparedEval before = p.pe();
    change();
    run();
    return before;
  }
  // What a change of the facts moved: the entry now less the entry in before.
  int moved(const PreparedEval& before, int table, const char* square) {
    return at(table, square) - before.pieceSquareTables[table / 6][table % 6][sq(square)];
  }
};

}  // namespace

TEST(SquareTerms, KingTable) {
  const int rows[8][8] = {{2, 2, 3, 4, 4, 3, 2, 2}, {2, 3, 4, 5, 5, 4, 3, 2}, {3, 4, 5, 6, 6, 5, 4, 3},
                          {4, 5, 6, 7, 7, 6, 5, 4}, {4, 5, 6, 7, 7, 6, 5, 4}, {3, 4, 5, 6, 6, 5, 4, 3},
                          {2, 3, 4, 5, 5, 4, 3, 2}, {2, 2, 3, 4, 4, 3, 2, 2}};
  for (int r = 0; r < 8; r++)
    for (int f = 0; f < 8; f++) EXPECT_EQ(kingTable(r * 16 + f), rows[r][f]) << r << f;
  // The four corners of the diamond are raised to 2; 7 only at -1 and 0.
  EXPECT_EQ(kingCloseness(3, 3), 2);
  EXPECT_EQ(kingCloseness(3, -4), 2);
  EXPECT_EQ(kingCloseness(-4, 3), 2);
  EXPECT_EQ(kingCloseness(-4, -4), 2);
  EXPECT_EQ(kingCloseness(4, 2), 1);
  EXPECT_EQ(kingCloseness(-7, -7), 0);
  for (int dr = -7; dr <= 7; dr++)
    for (int df = -7; df <= 7; df++)
      EXPECT_EQ(kingCloseness(dr, df) == 7, (dr == 0 || dr == -1) && (df == 0 || df == -1));
}

TEST(SquareTerms, KingCentralisation) {
  SquarePass pass("r3k3/8/8/8/8/8/8/R3K3 w -");  // no pawns: nothing else writes the king tables
  pass.facts.kingCentre = 3;
  pass.p->thinMaterial = 0;
  pass.run();
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    EXPECT_EQ(pass.p.entry(WKt, s), 3 * kingTable(s));
    EXPECT_EQ(pass.p.entry(BKt, s), 3 * kingTable(s));
  }
  // Thin material moves each side's table one rank into the opponent's half.
  pass.p->thinMaterial = 1;
  pass.run();
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    EXPECT_EQ(pass.p.entry(WKt, s), 3 * kingCloseness(rankOf(s) - 5, fileOf(s) - 4));
    EXPECT_EQ(pass.p.entry(BKt, s), 3 * kingCloseness(rankOf(s) - 3, fileOf(s) - 4));
  }
}

// The zone and file tests let b1's far corner in: h1 and h2 (df = -6); for
// Black's g8, a8 and a7. Queen tables get nothing but the zone bonus.
TEST(SquareTerms, KingZoneFarSquares) {
  SquarePass pass("r2qk2r/pppppppp/8/8/8/8/PPPPPPPP/R2QK2R w -");
  PreparedEval& pe = pass.p.pe();
  pe.whiteKingSquare = sq("b1");
  pe.blackKingSquare = sq("g8");
  pass.run();
  EXPECT_EQ(pass.at(BQt, "h1"), 8);
  EXPECT_EQ(pass.at(BQt, "h2"), 8);
  EXPECT_EQ(pass.at(BQt, "h3"), 0);
  EXPECT_EQ(pass.at(WQt, "a8"), 8);
  EXPECT_EQ(pass.at(WQt, "a7"), 8);
  EXPECT_EQ(pass.at(WQt, "a6"), 0);
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    int dfWhite = std::abs(fileOf(pe.whiteKingSquare) - fileOf(s));
    int dfBlack = std::abs(fileOf(pe.blackKingSquare) - fileOf(s));
    if (dfWhite >= 3 && dfWhite <= 5) { EXPECT_EQ(pass.p.entry(BQt, s), 0) << s; }
    if (dfBlack >= 3 && dfBlack <= 5) { EXPECT_EQ(pass.p.entry(WQt, s), 0) << s; }
  }
  // The mirrored kings do not reach the mirrored corners: the zones differ on purpose.
  pe.whiteKingSquare = sq("g1");
  pe.blackKingSquare = sq("b8");
  pass.run();
  EXPECT_EQ(pass.at(BQt, "a1"), 0);
  EXPECT_EQ(pass.at(BQt, "a2"), 0);
  EXPECT_EQ(pass.at(WQt, "h8"), 0);
  EXPECT_EQ(pass.at(WQt, "h7"), 0);
}

TEST(SquareTerms, NoKingZoneWithoutQueens) {
  SquarePass pass("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w -");
  PreparedEval& pe = pass.p.pe();
  ASSERT_EQ(pe.whiteKingSquare, sq("e1"));
  ASSERT_EQ(pe.queensOn, 0);
  pass.run();
  int16_t pawnsWithout[2][120];
  std::memcpy(pawnsWithout[0], pe.pieceSquareTables[PST_WHITE][PST_PAWN], sizeof pawnsWithout[0]);
  std::memcpy(pawnsWithout[1], pe.pieceSquareTables[PST_BLACK][PST_PAWN], sizeof pawnsWithout[1]);
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    EXPECT_EQ(pass.p.entry(WQt, s), 0);
    EXPECT_EQ(pass.p.entry(BQt, s), 0);
  }
  // The same sets with a queen said to be on: the zones appear.
  pe.queensOn = 1;
  pass.run();
  EXPECT_EQ(pass.at(BQt, "e2"), 8);
  EXPECT_EQ(pass.at(WQt, "e7"), 8);
  EXPECT_NE(std::memcmp(pawnsWithout[0], pe.pieceSquareTables[PST_WHITE][PST_PAWN], sizeof pawnsWithout[0]), 0);
}

TEST(SquareTerms, KnightsOnTheRim) {
  SquarePass pass("r3k3/8/8/8/8/8/8/R3K3 w -");
  pass.run();  // no castling right: 17 per edge
  EXPECT_EQ(pass.at(WNt, "a1"), -34);
  EXPECT_EQ(pass.at(BNt, "h8"), -34);
  EXPECT_EQ(pass.at(WNt, "a4"), -17);
  EXPECT_EQ(pass.at(BNt, "d1"), -17);
  EXPECT_EQ(pass.at(WNt, "c3"), 0);
  pass.facts.castling = PF_BLACK_LONG;  // any right left: 8
  pass.run();
  EXPECT_EQ(pass.at(WNt, "h1"), -16);
  EXPECT_EQ(pass.at(BNt, "h5"), -8);
}

TEST(SquareTerms, LeversOnlyWithoutDrawishness) {
  // White e4 and Black d6: e5 is in Black's pawn zone and d5 in White's.
  SquarePass pass("r2qk3/8/3p4/8/4P3/8/8/R2QK3 w -");
  pass.p.pe().drawishness = 0;
  pass.run();
  int white = pass.at(WPt, "e4"), black = pass.at(BPt, "d6"), quiet = pass.at(WPt, "a4");
  for (int level : {1, 2}) {
    pass.p.pe().drawishness = level;
    pass.run();
    EXPECT_EQ(pass.at(WPt, "e4"), white - 3) << level;
    EXPECT_EQ(pass.at(BPt, "d6"), black - 3) << level;
    EXPECT_EQ(pass.at(WPt, "a4"), quiet) << level;
  }
}

// The promotion square copies the queen table as it stands when the square is reached: a
// zone bonus added to WQ on that square later is not in WP.
TEST(SquareTerms, PromotionSquareCopiesTheQueen) {
  SquarePass pass("6k1/5ppp/8/8/8/8/4PP2/3QK2q w -");
  PreparedEval& pe = pass.p.pe();
  ASSERT_EQ(pe.blackKingSquare, sq("g8"));
  ASSERT_EQ(pe.queensOn, 1);
  pass.run();
  int queen = pass.p->kinds[kindCode(WHITE, TYPE_QUEEN)].currentValue;
  EXPECT_EQ(pass.at(WQt, "a8"), 8);
  EXPECT_EQ(pass.at(WPt, "a8"), queen);
  EXPECT_EQ(pass.at(BQt, "d1"), 8);  // White's zone around e1
  EXPECT_EQ(pass.at(BPt, "d1"), pass.p->kinds[kindCode(BLACK, TYPE_QUEEN)].currentValue);
}

// The deliberate asymmetry of the single-bishop pawn terms: White's pawns gain 3 off their single
// bishop's colour, Black's gain 4 and cost White's pawns 1.
TEST(SquareTerms, SingleBishopPawnsPinned) {
  SquarePass white("4k3/8/8/8/8/8/8/2B1K3 w -");
  white.facts.whiteBishopColour = 0;
  white.run();
  int wpOn = white.at(WPt, "c3"), bpOn = white.at(BPt, "c3");  // c3 is dark
  int wpOff = white.at(WPt, "b3"), bpOff = white.at(BPt, "b3");
  int edge = white.at(WPt, "a3");
  white.facts.whiteBishopColour = 1;
  white.run();
  EXPECT_EQ(wpOn - white.at(WPt, "c3"), -4 - 3);
  EXPECT_EQ(bpOn - white.at(BPt, "c3"), 1);
  EXPECT_EQ(wpOff - white.at(WPt, "b3"), 3 + 4);
  EXPECT_EQ(bpOff - white.at(BPt, "b3"), -1);
  EXPECT_EQ(white.at(WPt, "a3"), edge);  // files a and h are left out

  SquarePass black("2b1k3/8/8/8/8/8/8/4K3 w -");
  black.facts.blackBishopColour = 1;
  black.run();
  bpOn = black.at(BPt, "c6");  // c6 is light
  wpOn = black.at(WPt, "c6");
  bpOff = black.at(BPt, "b6");
  wpOff = black.at(WPt, "b6");
  black.facts.blackBishopColour = 0;
  black.run();
  EXPECT_EQ(bpOn - black.at(BPt, "c6"), -4 - 4);
  EXPECT_EQ(wpOn - black.at(WPt, "c6"), 1 + 1);
  EXPECT_EQ(bpOff - black.at(BPt, "b6"), 4 + 4);
  EXPECT_EQ(wpOff - black.at(WPt, "b6"), -1 - 1);
}

// A passed pawn on e5 without queens: the enemy king pays outside the pawn's
// square, gains in front of it; the own king escorts.
TEST(SquareTerms, PassedPawnKingDuties) {
  SquarePass pass("4k3/8/8/4P3/8/8/8/R3K2R w -");
  pass.run();
  int e = (pass.p.pe().passerBonus[4] * 25 + 32) >> 6;
  EXPECT_EQ(e, 18);
  EXPECT_EQ(pass.at(BKt, "e6"), e);
  EXPECT_EQ(pass.at(BKt, "d8"), e);
  EXPECT_EQ(pass.at(WKt, "f7"), 23);
  EXPECT_EQ(pass.at(BKt, "c6"), 0);
  EXPECT_EQ(pass.at(BKt, "a6"), -14);  // four files away
  EXPECT_EQ(pass.at(BKt, "e3"), -14);  // two ranks behind
  EXPECT_EQ(pass.at(BKt, "e4"), 0);
  EXPECT_EQ(pass.p->white.sqFlags[sq("e5")], 8);
  EXPECT_EQ(pass.p->white.sqFlags[sq("e6")], 8);
  EXPECT_EQ(pass.p->white.sqFlags[sq("e4")], 0);  // behind its own pawn: not a passer's square
  EXPECT_EQ(pass.p->white.sqFlags[sq("d4")], 8);
  EXPECT_EQ(pass.p->white.sqFlags[sq("d3")], 0);

  // Black's mirror on d4: the king terms reach White's king tables.
  SquarePass black("r3k2r/8/8/8/3p4/8/8/4K3 w -");
  black.run();
  EXPECT_EQ(black.at(WKt, "d3"), e);
  EXPECT_EQ(black.at(BKt, "c2"), 23);
  EXPECT_EQ(black.at(WKt, "h3"), -14);
  EXPECT_EQ(black.at(WKt, "d6"), -14);
  EXPECT_EQ(black.p->black.sqFlags[sq("d4")], 8);
  EXPECT_EQ(black.p->black.sqFlags[sq("d3")], 8);
  EXPECT_EQ(black.p->black.sqFlags[sq("d5")], 0);
  EXPECT_EQ(black.p->black.sqFlags[sq("c5")], 8);
  EXPECT_EQ(black.p->black.sqFlags[sq("c6")], 0);

  // With full material the enemy king pays half outside the square, and the own king escorts for nothing.
  pass.facts.full = 1;
  pass.run();
  EXPECT_EQ(pass.at(BKt, "a6"), -7);
  EXPECT_EQ(pass.at(BKt, "e3"), -7);
  EXPECT_EQ(pass.at(BKt, "e6"), e);
  EXPECT_EQ(pass.at(WKt, "f7"), 0);
}

// Kings and pawns on the edges: no term reaches past the board (the checked
// accessor asserts in debug builds; the off-board entries stay 0 in any build).
TEST(SquareTerms, EdgesStayOnTheBoard) {
  const char* fens[] = {
      "K6k/P6p/8/8/8/8/p6P/Q6q w -",  "k6K/p6P/8/8/8/8/P6p/q6Q w -",  "7K/q7/8/8/8/8/7Q/k7 w -",
      "Q6k/1p4pp/8/8/8/8/PP4P1/K6q w -", "r1q4k/p6p/8/K7/8/8/P6P/R1Q5 w -",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
  };
  for (const char* fen : fens) {
    Prepared p;
    prepareFen(p, fen);
    for (int t = 0; t < 12; t++)
      for (int s = 0; s < 120; s++)
        if (!onBoard(s)) { EXPECT_EQ(p.entry(t, s), 0) << fen << " table " << t << " square " << s; }
    // Kings moved by hand to every edge square, with queens on and no thin material.
    for (int k = 0; k < 120; k++) {
      if (!onBoard(k) || (rankOf(k) != 0 && rankOf(k) != 7 && fileOf(k) != 0 && fileOf(k) != 7)) continue;
      SquarePass pass(fen);
      pass.p->thinMaterial = 0;
      pass.p.pe().queensOn = 1;
      pass.p.pe().whiteKingSquare = k;
      pass.p.pe().blackKingSquare = k ^ 0x77;
      pass.run();
      for (int t = 0; t < 12; t++)
        for (int s = 0; s < 120; s++)
          if (!onBoard(s)) { ASSERT_EQ(pass.p.entry(t, s), 0) << fen << " king " << k << " table " << t; }
    }
  }
}

// Outposts: a square the own pawns guard and enemy pawns can never contest.
// On the wing, a bishop in front of its own fixed pawn gets nothing.
TEST(SquareTerms, Outposts) {
  SquarePass white("4k3/8/8/8/3P4/8/8/4K3 w -");  // d4 guards c5 and e5
  white.run();
  EXPECT_EQ(white.at(WNt, "e5"), 13);
  EXPECT_EQ(white.at(WBt, "e5"), 27);
  EXPECT_EQ(white.at(WNt, "c5"), 13);
  EXPECT_EQ(white.at(WBt, "c5"), 0);  // in front of the fixed pawn d4, on files a..c

  SquarePass black("4k3/8/8/3p4/8/8/8/4K3 w -");  // d5 guards c4 and e4
  black.run();
  EXPECT_EQ(black.at(BNt, "e4"), 13);
  EXPECT_EQ(black.at(BBt, "e4"), 27);
  EXPECT_EQ(black.at(BNt, "c4"), 13);
  EXPECT_EQ(black.at(BBt, "c4"), 0);

  SquarePass low("4k3/8/8/8/8/8/3P4/4K3 w -");  // d2 guards e3: too far back for a knight
  low.run();
  EXPECT_EQ(low.at(WNt, "e3"), 0);
  EXPECT_EQ(low.at(WBt, "e3"), 27);
}

// On a crowded board a bishop's outpost is worth 13, not 27; a knight's stays 13.
TEST(SquareTerms, OutpostsOnACrowdedBoard) {
  SquarePass white("4k3/8/8/8/3P4/8/8/4K3 w -");
  white.p.pe().crowdedBoard = 1;
  white.run();
  EXPECT_EQ(white.at(WBt, "e5"), 13);
  EXPECT_EQ(white.at(WNt, "e5"), 13);
  SquarePass black("4k3/8/8/3p4/8/8/8/4K3 w -");
  black.p.pe().crowdedBoard = 1;
  black.run();
  EXPECT_EQ(black.at(BBt, "e4"), 13);
  EXPECT_EQ(black.at(BNt, "e4"), 13);
}

// Rooks on the seventh: 24 a square while the enemy king stands on its back rank.
TEST(SquareTerms, RooksOnTheSeventh) {
  SquarePass home("4k3/8/8/8/8/8/8/4K3 w -");
  home.run();
  for (const char* s : {"a7", "d7", "h7"}) EXPECT_EQ(home.at(WRt, s), 24) << s;
  for (const char* s : {"a2", "d2", "h2"}) EXPECT_EQ(home.at(BRt, s), 24) << s;
  EXPECT_EQ(home.at(WRt, "d6"), 0);
  EXPECT_EQ(home.at(BRt, "d3"), 0);
  SquarePass away("8/4k3/8/8/8/8/4K3/8 w -");
  away.run();
  EXPECT_EQ(away.at(WRt, "d7"), 0);
  EXPECT_EQ(away.at(BRt, "d2"), 0);
}

// The back-rank squares between the king's file and a boxed-in rook: minor
// pieces there lose 12, and the king 70 once its side has no castling right.
TEST(SquareTerms, BoxedInRookRanges) {
  SquarePass pass("4k2r/8/8/8/8/8/8/4K2R w -");
  for (const char* s : {"e1", "f1", "g1"}) pass.facts.whiteRookRanges |= squareBit[sq(s)];
  for (const char* s : {"e8", "f8", "g8"}) pass.facts.blackRookRanges |= squareBit[sq(s)];
  pass.run();  // no castling right: the rim costs 17
  EXPECT_EQ(pass.at(WKt, "f1"), -70);
  EXPECT_EQ(pass.at(WNt, "f1"), -12 - 17);
  EXPECT_EQ(pass.at(WBt, "f1"), -12);
  EXPECT_EQ(pass.at(WKt, "d1"), 0);
  EXPECT_EQ(pass.at(BKt, "f8"), -70);
  EXPECT_EQ(pass.at(BNt, "f8"), -12 - 17);
  EXPECT_EQ(pass.at(BBt, "f8"), -12);
  EXPECT_EQ(pass.at(BKt, "d8"), 0);
  pass.facts.castling = PF_WHITE_LONG | PF_BLACK_SHORT;  // a right left to each side: the rim costs 8
  pass.run();
  EXPECT_EQ(pass.at(WKt, "f1"), 0);
  EXPECT_EQ(pass.at(WNt, "f1"), -12 - 8);
  EXPECT_EQ(pass.at(BKt, "f8"), 0);
  EXPECT_EQ(pass.at(BBt, "f8"), -12);
}

// Blockade and outpost together: Black's d6 guards e5 in front of White's e4.
TEST(SquareTerms, BlockadeSquare) {
  SquarePass pass("4k3/8/3p4/8/4P3/8/8/4K3 w -");
  pass.run();
  EXPECT_EQ(pass.at(BNt, "e5"), 19 + 13);
  EXPECT_EQ(pass.at(BBt, "e5"), 19 + 27);
}

// Duo squares beside an advanced pawn: 16, or 32 on the fifth rank's d and e
// files with full material.
TEST(SquareTerms, PawnDuo) {
  SquarePass pass("4k3/8/8/4P3/8/8/8/4K3 w -");
  pass.run();
  PreparedEval before = pass.p.pe();
  pass.facts.full = 1;
  pass.run();
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    int expected = (s == sq("d5") || s == sq("f5")) ? 16 : 0;
    EXPECT_EQ(pass.p.entry(WPt, s) - before.pieceSquareTables[PST_WHITE][PST_PAWN][s], expected) << s;
  }
}

// The advance step by rank: 8 a rank in quarters, 18 with thin material, 9
// with thin material and opposite bishops. A passer on the a-file (White) or
// h-file (Black) stands alone, so its squares hold advance and bonus only.
TEST(SquareTerms, PawnAdvanceSteps) {
  struct Case {
    int thin, opposite;
    int fifth, seventh;  // the advance on the fifth and seventh ranks
  };
  for (Case c : {Case{0, 0, 3 * 8 / 4, 5 * 8 / 4}, Case{1, 0, 3 * 18 / 4, 5 * 18 / 4}, Case{1, 1, 3 * 9 / 4, 5 * 9 / 4}}) {
    for (int colour : {WHITE, BLACK}) {
      SquarePass pass(colour == WHITE ? "4k3/8/8/3P4/8/8/8/4K3 w -" : "4k3/8/8/8/3p4/8/8/4K3 w -");
      pass.p->thinMaterial = c.thin;
      pass.p.pe().oppositeBishops = c.opposite;
      pass.run();
      const int* bonus = pass.p.pe().passerBonus;
      int table = colour == WHITE ? WPt : BPt;
      EXPECT_EQ(pass.at(table, colour == WHITE ? "a5" : "h4"), c.fifth + bonus[4]) << c.thin << c.opposite;
      EXPECT_EQ(pass.at(table, colour == WHITE ? "a7" : "h2"), c.seventh + bonus[6]) << c.thin << c.opposite;
    }
  }
}

// A pawn's guard makes the square behind the guarded one worse for a pawn: 3.
TEST(SquareTerms, PawnGuards) {
  SquarePass pass("4k3/1p6/8/8/8/8/1P6/4K3 w -");  // b2 guards a3 and c3, b7 guards a6 and c6
  PreparedEval guarded = pass.runAround([&] {
    pass.p.pe().whitePawnAttacks &= ~squareBit[sq("a3")];
    pass.p.pe().blackPawnAttacks &= ~squareBit[sq("c6")];
  });
  EXPECT_EQ(pass.moved(guarded, WPt, "a2"), 3);
  EXPECT_EQ(pass.moved(guarded, WPt, "c2"), 0);
  EXPECT_EQ(pass.moved(guarded, BPt, "c7"), 3);
  EXPECT_EQ(pass.moved(guarded, BPt, "a7"), 0);
}

// Doubled pawns cost 7 on every square of their file, outside the queens phase.
TEST(SquareTerms, DoubledPawns) {
  SquarePass pass("4k3/2p5/2p5/8/8/5P2/5P2/4K3 w -");
  pass.p.pe().queensPhase = 1;
  PreparedEval queensPhase = pass.runAround([&] { pass.p.pe().queensPhase = 0; });
  for (int s = 0; s < 120; s++) {
    if (!onBoard(s)) continue;
    int white = pass.p.entry(WPt, s) - queensPhase.pieceSquareTables[PST_WHITE][PST_PAWN][s];
    int black = pass.p.entry(BPt, s) - queensPhase.pieceSquareTables[PST_BLACK][PST_PAWN][s];
    EXPECT_EQ(white, fileOf(s) == 5 ? -7 : 0) << s;
    EXPECT_EQ(black, fileOf(s) == 2 ? -7 : 0) << s;
  }
}

// With at most two open files the central knight squares gain 17 for both colours.
TEST(SquareTerms, CentralKnights) {
  SquarePass pass("4k3/8/8/8/8/8/8/4K3 w -");
  pass.p.pe().openFileCount = 3;
  PreparedEval open = pass.runAround([&] { pass.p.pe().openFileCount = 2; });
  for (const char* s : {"d3", "e3", "c4", "f4", "c5", "f5", "d6", "e6"}) {
    EXPECT_EQ(pass.moved(open, WNt, s), 17) << s;
    EXPECT_EQ(pass.moved(open, BNt, s), 17) << s;
  }
  EXPECT_EQ(pass.moved(open, WNt, "c3"), 0);
  EXPECT_EQ(pass.moved(open, BNt, "f6"), 0);
}

// Centre pawns: every centre square makes the squares diagonally behind it
// better for a pawn by 5; with no open file, a fixed centre pawn adds 13
// behind the square in front of it (26 while its side may castle).
TEST(SquareTerms, CentrePawns) {
  SquarePass pass("4k3/8/8/3p4/3P4/8/8/4K3 w -");
  uint64_t centre = 0;
  for (const char* s : {"d4", "e4", "d5", "e5"}) centre |= squareBit[sq(s)];
  pass.p.pe().openFileCount = 0;
  PreparedEval without = pass.runAround([&] { pass.p.pe().centreSquares = centre; });
  for (const char* s : {"c3", "d3", "e3", "f3", "d4", "f4"}) EXPECT_EQ(pass.moved(without, WPt, s), 5) << s;
  for (const char* s : {"c4", "e4"}) EXPECT_EQ(pass.moved(without, WPt, s), 5 + 13) << s;
  for (const char* s : {"c6", "d6", "e6", "f6", "d5", "f5"}) EXPECT_EQ(pass.moved(without, BPt, s), 5) << s;
  for (const char* s : {"c5", "e5"}) EXPECT_EQ(pass.moved(without, BPt, s), 5 + 13) << s;
  EXPECT_EQ(pass.moved(without, WPt, "c5"), 0);
  pass.facts.castling = PF_WHITE_LONG | PF_BLACK_SHORT;
  pass.p.pe().centreSquares = 0;
  without = pass.runAround([&] { pass.p.pe().centreSquares = centre; });
  EXPECT_EQ(pass.moved(without, WPt, "e4"), 5 + 26);
  EXPECT_EQ(pass.moved(without, BPt, "c5"), 5 + 26);
}

// Pawns guarding the squares in front of a king castled on g1 or g8 gain 5
// with full material once their side has no castling right.
TEST(SquareTerms, AdvancedShieldPawns) {
  SquarePass pass("6k1/6pp/8/8/8/8/6PP/6K1 w -");
  pass.p.pe().whiteKingSquare = sq("g1");
  pass.p.pe().blackKingSquare = sq("g8");
  pass.p.pe().queensOn = 0;
  PreparedEval partial = pass.runAround([&] { pass.facts.full = 1; });
  for (const char* s : {"g3", "h3"}) EXPECT_EQ(pass.moved(partial, WPt, s), 5) << s;
  for (const char* s : {"g6", "h6"}) EXPECT_EQ(pass.moved(partial, BPt, s), 5) << s;
  EXPECT_EQ(pass.moved(partial, WPt, "f3"), 0);
  EXPECT_EQ(pass.moved(partial, BPt, "f6"), 0);
}

// A rook behind a lone passed pawn, below reduced material.
TEST(SquareTerms, RookBehindLonePasser) {
  SquarePass pass("4k3/8/8/3P4/8/8/8/R3K3 w -");
  pass.run();
  EXPECT_EQ(pass.at(WRt, "d4"), 2);
  EXPECT_EQ(pass.at(WRt, "d1"), 2);
  EXPECT_EQ(pass.at(WRt, "d5"), 0);
  EXPECT_EQ(pass.at(WRt, "e4"), 0);
  EXPECT_EQ(pass.at(BRt, "d6"), 0);
}

// A White pawn on d5, no Black pawns, no queens: advance 6, passer 45, and
// -14 on the central files; a Black knight in front of an empty passed square
// costs e; a pawn guarding the square adds 3; with full material an enemy
// pawn on the file takes 15/64 of the bonus.
TEST(SquareTerms, PassedPawnSquares) {
  // Thin material would make the advance 13 on this rank; these read 6.
  SquarePass plain("4k3/8/8/3P4/8/8/8/4K3 w -");
  plain.p->thinMaterial = 0;
  plain.run();
  EXPECT_EQ(plain.at(WPt, "d5"), 6 + 45 - 14);
  EXPECT_EQ(plain.at(WPt, "a5"), 6 + 45);
  EXPECT_EQ(plain.at(WPt, "c5"), 6 + 45 - 14 + 16 + 3);  // a duo square, covered from c6 back

  SquarePass blocked("4k3/8/n7/3P4/8/8/8/4K3 w -");
  blocked.p->thinMaterial = 0;
  blocked.run();
  EXPECT_EQ(blocked.at(WPt, "a5"), 6 + 45 - 18);

  SquarePass supported("4k3/8/8/3P4/1P6/8/8/4K3 w -");
  supported.p->thinMaterial = 0;
  supported.run();
  EXPECT_EQ(supported.at(WPt, "a5"), 6 + 45 + 3);

  SquarePass behind("4k3/8/8/3P4/8/3p4/8/4K3 w -");
  behind.run();
  int open = behind.at(WPt, "d5");
  behind.facts.full = 1;
  behind.run();
  EXPECT_EQ(behind.at(WPt, "d5"), open - ((45 * 15 + 32) >> 6));
}

// The king-front and shelter terms of both kings: the pawn tables with
// queens on less the same without, kings on g1 and g8.
TEST(SquareTerms, KingFrontAndShelter) {
  SquarePass pass("3q2k1/8/8/8/8/8/5PPP/3Q2K1 w -");
  pass.p->thinMaterial = 0;
  PreparedEval& pe = pass.p.pe();
  ASSERT_EQ(pe.whiteKingSquare, sq("g1"));
  ASSERT_EQ(pe.blackKingSquare, sq("g8"));
  pe.queensOn = 0;
  pass.run();
  PreparedEval without = pe;
  pe.queensOn = 1;
  pass.run();
  struct Change {
    const char* square;
    int amount;
  };
  const Change white[] = {{"d1", 9},  {"f1", 18}, {"d2", 9},  {"f2", 18}, {"e1", 9},  {"g1", 18}, {"e2", 18}, {"g2", 18},
                          {"h1", 9},  {"h2", 9},  {"e3", 9},  {"f3", 9},  {"g3", 9},  {"h3", 9},  {"d5", 10}, {"d6", 10},
                          {"d7", 10}, {"e5", 10}, {"e6", 10}, {"e7", 10}, {"f5", 20}, {"f6", 20}, {"f7", 20}, {"g5", 10},
                          {"g6", 10}, {"g7", 10}, {"h5", 10}, {"h6", 10}, {"h7", 10}};
  const Change black[] = {{"d2", 10}, {"d3", 10}, {"d4", 10}, {"f2", 20}, {"f3", 27}, {"f4", 20}, {"e2", 10}, {"e3", 10},
                          {"e4", 10}, {"h2", 10}, {"h3", 27}, {"h4", 10}, {"g2", 10}, {"g3", 27}, {"g4", 10}, {"d7", 9},
                          {"f7", 18}, {"d8", 9},  {"f8", 18}, {"g7", 18}, {"e7", 18}, {"g8", 18}, {"e8", 9},  {"h7", 9},
                          {"h8", 9},  {"e6", 9},  {"f6", 9},  {"g6", 9},  {"h6", 9}};
  for (int colour : {WHITE, BLACK}) {
    int expected[120] = {};
    const Change* first = colour == WHITE ? std::begin(white) : std::begin(black);
    const Change* last = colour == WHITE ? std::end(white) : std::end(black);
    for (const Change* c = first; c != last; ++c) expected[sq(c->square)] = c->amount;
    int table = colour == WHITE ? PST_WHITE : PST_BLACK;
    for (int s = 0; s < 120; s++) {
      if (!onBoard(s)) continue;
      int change = pe.pieceSquareTables[table][PST_PAWN][s] - without.pieceSquareTables[table][PST_PAWN][s];
      EXPECT_EQ(change, expected[s]) << (colour == WHITE ? "white " : "black ") << s;
    }
  }

  // With full material on an open board a pawn beside the king's file is worth 55 to the storm, not 27.
  PreparedEval partial = pe;
  pass.facts.full = 1;
  pass.run();
  for (const char* s : {"f3", "g3", "h3"}) EXPECT_EQ(pass.moved(partial, BPt, s), 55 - 27) << s;
  pe.crowdedBoard = 1;
  pass.run();
  for (const char* s : {"f3", "g3", "h3"}) EXPECT_EQ(pass.moved(partial, BPt, s), 0) << s;

  // A Black pawn on f3 stands where g2's left-hand amount goes: g2's right-hand amount (to h3) is skipped.
  SquarePass skip("3q2k1/8/8/8/8/5p2/5PPP/3Q2K1 w -");
  skip.p->thinMaterial = 0;
  skip.p.pe().queensOn = 0;
  skip.run();
  int h3 = skip.at(BPt, "h3");
  skip.p.pe().queensOn = 1;
  skip.run();
  EXPECT_EQ(skip.at(BPt, "h3") - h3, 0);
}
