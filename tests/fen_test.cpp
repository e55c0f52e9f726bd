#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "game.h"
#include "keys.h"
#include "moves.h"
#include "perft.h"

namespace {

class Fen : public ::testing::Test {
 protected:
  void SetUp() override { initMoveTestTables(); }
};

struct FenCase {
  const char* fen;
  int result;
  int side;
  int castling;
  int epSquare;
};

constexpr int ALL = 0x1E;
constexpr int NONE = NO_SQUARE;

// The whole Board and game Position as a slot-5 failure must leave them.
struct Snapshot {
  std::vector<unsigned char> board;
  uint64_t key;
  int side, flags, nodeFlags, epSquare;
  explicit Snapshot(const Position* pos)
      : board(reinterpret_cast<const unsigned char*>(pos->pg),
              reinterpret_cast<const unsigned char*>(pos->pg) + sizeof(Board)),
        key(pos->key),
        side(pos->side),
        flags(pos->positionFlags),
        nodeFlags(pos->nodeFlags),
        epSquare(pos->epSquare) {}
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

TEST_F(Fen, StartPositionRecord) {
  ASSERT_EQ(parseFen(nullptr), 0);
  EXPECT_EQ(gameRecord.startPosition, 1);
  EXPECT_EQ(gameRecord.side, WHITE);
  EXPECT_EQ(gameRecord.castling, ALL);
  EXPECT_EQ(gameRecord.epSquare, NONE);
  EXPECT_EQ(gameRecord.moveNumber, 1);
  EXPECT_EQ(gameRecord.text, START_FEN);
  EXPECT_EQ(gameWinner, GAME_UNDECIDED);
  ASSERT_EQ(parseFen("8/8/8/8/8/8/8/K6k w"), 0);
  EXPECT_EQ(gameRecord.startPosition, 0);
  EXPECT_EQ(gameRecord.moveNumber, 21);
}

TEST_F(Fen, FieldsTable) {
  const std::vector<FenCase> cases = {
      {"8/8/8/8/8/8/8/K6k w", 0, WHITE, ALL, NONE},
      {"8/8/8/8/8/8/8/K6k b", 0, BLACK, ALL, NONE},
      {"8/8/8/8/8/8/8/K6k W  KQkq", 0, WHITE, ALL, NONE},
      {"8/8/8/8/8/8/8/K6k x", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k wb", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k   ", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - -", 0, WHITE, 0, NONE},
      {"8/8/8/8/8/8/8/K6k w nil nil", 0, WHITE, 0, NONE},
      {"8/8/8/8/8/8/8/K6k w KQkq -", 0, WHITE, ALL, NONE},
      {"8/8/8/8/8/8/8/K6k w KQkx -", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w KK -", 0, WHITE, 0x2, NONE},
      {"8/8/8/8/8/8/8/K6k w qk", 0, WHITE, 0x14, NONE},
      {"8/8/8/8/8/8/8/K6k w -x", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - i9", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - e33", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - E6", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - -x", -1, 0, 0, 0},
      {"8/8/8/8/8/8/8/K6k w - - 0 1 anything at all", 0, WHITE, 0, NONE},
      // A square on the wrong rank, or without an enemy pawn in front of it, sets none.
      {"8/8/8/4p3/8/8/8/K6k w - e3", 0, WHITE, 0, NONE},
      {"8/8/8/8/8/8/8/K6k w - e6", 0, WHITE, 0, NONE},
      {"8/8/4p3/4p3/8/8/8/K6k w - e6", 0, WHITE, 0, NONE},
      {"8/8/8/4P3/8/8/8/K6k w - e6", 0, WHITE, 0, NONE},
      {"8/8/8/4p3/8/8/8/K6k w - e6", 0, WHITE, 0, 0x54},
      {"8/8/8/8/4P3/8/8/K6k b - e3", 0, BLACK, 0, 0x24},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0, BLACK, ALL, 0x24},
  };
  for (const FenCase& c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(setUpGame(nullptr), 0);
    ASSERT_EQ(parseFen(c.fen), c.result);
    if (c.result != 0) {
      EXPECT_EQ(gameRecord.text, START_FEN);  // a rejected text leaves the record as it was
      continue;
    }
    EXPECT_EQ(gameRecord.text, c.fen);
    EXPECT_EQ(gameRecord.side, c.side);
    EXPECT_EQ(gameRecord.castling, c.castling);
    EXPECT_EQ(gameRecord.epSquare, c.epSquare);
  }
}

// En-passant fields no double step can have left: each is refused by one
// check alone (the rank for the side to move, the enemy pawn in front, the
// empty square), and the position plays as with "-".
TEST_F(Fen, ImpossibleEnPassantFieldsSetNone) {
  struct Case {
    const char* why;
    const char* fen;
  };
  const Case cases[] = {
      {"Black's rank with White to move", "4k3/8/8/8/8/8/3Pp3/4K3 w - e3"},
      {"a middle rank with White to move", "4k3/8/8/8/3P4/4p3/8/4K3 w - e4"},
      {"White's rank with Black to move", "4k3/3pP3/8/8/8/8/8/4K3 b - e6"},
      {"a middle rank with Black to move", "4k3/8/4P3/3p4/8/8/8/4K3 b - e5"},
      {"no pawn in front", "4k3/8/8/3P4/8/8/8/4K3 w - e6"},
      {"the mover's own pawn in front", "4k3/8/8/3PP3/8/8/8/4K3 w - e6"},
      {"no Black pawn in front", "4k3/8/8/8/3p4/8/8/4K3 b - e3"},
      {"the square occupied", "4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6"},
      {"the square occupied, Black to move", "4k3/8/8/8/3pP3/4N3/8/4K3 b - e3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(setUpGame(c.fen), 0);
    EXPECT_EQ(gameRecord.epSquare, NONE);
    EXPECT_EQ(gamePosition.epSquare, NONE);
    EXPECT_EQ(gamePosition.nodeFlags & NF_EP_POSSIBLE, 0);
    uint64_t leaves = perft(&gamePosition, 2);
    std::string fen = c.fen;
    std::string plain = fen.substr(0, fen.rfind(' ')) + " -";
    ASSERT_EQ(setUpGame(plain.c_str()), 0);
    EXPECT_EQ(perft(&gamePosition, 2), leaves);
  }
}

TEST_F(Fen, SetupAfterDoubleStep) {
  ASSERT_EQ(setUpGame("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  EXPECT_EQ(gamePosition.epSquare, 0x24);
  EXPECT_EQ(gamePosition.nodeFlags, NF_EP_POSSIBLE);
  EXPECT_EQ(gamePosition.side, BLACK);
  EXPECT_EQ(gameMoveNumber, 21);
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, ALL);
}

TEST_F(Fen, CastlingNeedsTheKingAtHome) {
  ASSERT_EQ(setUpGame("8/8/8/8/8/8/8/K6k w"), 0);
  EXPECT_EQ(gameRecord.castling, ALL);
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, 0);
  ASSERT_EQ(setUpGame("4k3/8/8/8/8/8/8/R3K2R w KQkq -"), 0);
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, PF_WHITE_SHORT | PF_WHITE_LONG | PF_BLACK_SHORT | PF_BLACK_LONG);
  ASSERT_EQ(setUpGame("3k4/8/8/8/8/8/8/R3K2R w KQkq -"), 0);
  EXPECT_EQ(gamePosition.positionFlags & 0x1E, PF_WHITE_SHORT | PF_WHITE_LONG);
}

TEST_F(Fen, StartPositionBoard) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  const Board* b = &mainBoard;
  std::vector<int> white, black;
  for (const Piece* p = b->white.listHead.next; !isNone(p, b); p = p->next) white.push_back(int(p - b->pieces));
  for (const Piece* p = b->black.listHead.next; !isNone(p, b); p = p->next) black.push_back(int(p - b->pieces));
  std::vector<int> expectWhite, expectBlack;
  for (int i = 17; i <= 32; i++) expectWhite.push_back(i);
  for (int i = 15; i >= 0; i--) expectBlack.push_back(i);
  EXPECT_EQ(white, expectWhite);
  EXPECT_EQ(black, expectBlack);
  EXPECT_EQ(b->pieces[17].square, 0x10);  // a2
  EXPECT_EQ(b->pieces[32].square, 0x04);  // e1
  EXPECT_EQ(b->pieces[0].square, 0x74);   // e8
  EXPECT_EQ(b->pieceCount, 32);
  EXPECT_EQ(b->nonPawnMaterial, 2 * (720 + 2 * 350 + 2 * 247 + 2 * 225));
  EXPECT_EQ(b->kinds[7].count, 8);
  EXPECT_EQ(b->white.pawnsOnFile[1], 1);
  EXPECT_EQ(b->black.pawnsOnFile[8], 1);
  EXPECT_EQ(b->white.pawnsOnFile[0], 0);
  EXPECT_EQ(gamePosition.sideBits, 0xFFFFull);
  EXPECT_EQ(gamePosition.enemyBits, 0xFFFFull << 48);
  EXPECT_EQ(gamePosition.sidePawns, 0xFF00ull);
  EXPECT_EQ(gamePosition.enemyPawns, 0xFFull << 48);
  EXPECT_EQ(b->at(0x44), &b->nonePiece);
  EXPECT_EQ(b->at(NO_SQUARE), &b->nonePiece);
  EXPECT_EQ(b->at(0x08), &b->offBoardPiece);
  EXPECT_EQ(b->at(-100), &b->offBoardPiece);
  EXPECT_EQ(b->at(250), &b->offBoardPiece);
  EXPECT_EQ(b->nonePiece.kindCopy.code, EMPTY_CODE);
  EXPECT_EQ(gamePosition.positionFlags & (PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN), 0);
  EXPECT_EQ(gameKeyCount, 1);
  EXPECT_EQ(gameKeys[0], gamePosition.key);
}

TEST_F(Fen, ExtraPiecesTakePawnSlots) {
  ASSERT_EQ(setUpGame("QQQQQQQQ/Q7/8/8/8/8/8/K6k w - -"), 0);
  int queensInPawnSlots = 0;
  for (int i = 17; i <= 24; i++)
    if (mainBoard.pieces[i].kindCopy.code == 11 && mainBoard.pieces[i].colour == WHITE) queensInPawnSlots++;
  EXPECT_EQ(queensInPawnSlots, 8);
  EXPECT_EQ(mainBoard.kinds[11].count, 9);
  EXPECT_EQ(setUpGame("QQQQQQQQ/QQ6/8/8/8/8/8/K6k w - -"), -1);
  EXPECT_EQ(setUpGame("8/8/8/8/8/8/PPPPPPPP/KN1NN2k w - -"), -1);  // a third knight finds no pawn slot
  EXPECT_EQ(setUpGame("8/8/8/8/8/8/PPPPPPP1/KN1NN2k w - -"), 0);
}

TEST_F(Fen, CannotWinBitsAtSetup) {
  struct Case {
    const char* fen;
    int bits;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/2N1KN2 w - -", PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN},
      {"4k3/8/8/8/8/8/8/2N1KB2 w - -", PF_BLACK_CANNOT_WIN},
      {"4k3/8/8/8/8/8/8/4KB2 w - -", PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN},
      {"4k3/p7/8/8/8/8/8/2N1KN2 w - -", PF_WHITE_CANNOT_WIN},
      {"4k3/8/8/8/8/8/8/3RK3 w - -", PF_BLACK_CANNOT_WIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    ASSERT_EQ(setUpGame(c.fen), 0);
    EXPECT_EQ(gamePosition.positionFlags & (PF_WHITE_CANNOT_WIN | PF_BLACK_CANNOT_WIN), c.bits);
  }
}

// Placements that are not eight ranks of eight known squares with one king a
// side are refused, and the position set before stays whole.
TEST_F(Fen, BadTextsKeepThePreviousPosition) {
  std::string longRun = "8/8/8/8/8/8/8/K6k";
  longRun.insert(0, 5000, '1');
  std::string longJunk(5000, 'p');
  std::string tooManyRanks = "8/8/8/8/8/8/8/8/8/8/8/K6k w";
  const std::vector<std::string> bad = {
      "ppppppppp/8/8/8/8/8/8/K6k w",     // nine squares on a rank
      "8/8/8/8/8/8/8/K5k w",             // a first rank of seven squares
      "8/8/8/8/8/8/8/K6k7 w",            // a run past h1
      "8/8/8/8/8/8/8/K6k/ w",            // a ninth rank begun
      "8/8/8/8/8/8/8 w",                 // seven ranks
      "99/8/8/8/8/8/8/K6k w",            // digits past the rank
      "8/8/8/8/8/8/8/K0000006k w",       // zero is no square count
      "44444444/8/8/8/8/8/8/K6k w",      // a digit run past the board
      "8/8/8/8/8/8/8/K6x w",             // unknown letter
      "8/8/8/8/8/8/8/K6E w",             // the empty kind's letter
      "8/8/8/8/8/8/8/7k w",              // no White king
      "8/8/8/8/8/8/8/K7 w",              // no Black king
      "8/8/8/8/8/8/8/KK5k w",            // two White kings
      "k7/8/8/8/8/8/8/K6k w",            // two Black kings
      tooManyRanks,
      longRun + " w",
      longJunk + " w",
      "",
  };
  const char* known = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
  ASSERT_EQ(setUpGame(known), 0);
  Snapshot before(&gamePosition);
  std::string textBefore = gameRecord.text;
  for (const std::string& fen : bad) {
    SCOPED_TRACE(fen.substr(0, 80));
    EXPECT_EQ(setUpGame(fen.c_str()), -1);
    EXPECT_TRUE(Snapshot(&gamePosition) == before);
    EXPECT_EQ(gameRecord.text, textBefore);
  }
  EXPECT_EQ(perft(&gamePosition, 2), 2039u);  // the position still plays
}

TEST_F(Fen, SetupRejectsABadRecordWithoutTouchingTheBoard) {
  ASSERT_EQ(setUpGame(nullptr), 0);
  Snapshot before(&gamePosition);
  GameRecord bad;
  bad.text = "8/8/8/8/8/8/8/K6k/8 w";
  bad.side = WHITE;
  EXPECT_EQ(setupPosition(&gamePosition, &bad), -1);
  EXPECT_TRUE(Snapshot(&gamePosition) == before);
}

TEST_F(Fen, LongTextIsKeptWhole) {
  std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  fen += std::string(300, ' ') + "and a long tail";
  ASSERT_EQ(setUpGame(fen.c_str()), 0);
  EXPECT_EQ(gameRecord.text, fen);
  EXPECT_EQ(gamePosition.key, 0x8A728BF864136298ull);
}

namespace {

// The side to move can take the other king: the side not to move is in check.
// Such a position is set up (the search scores the capture), but it is no
// position of a game, so perft does not walk it.
bool canTakeTheKing(Position* pos) {
  auto child = std::make_unique<Position>();
  resetMoveStack(pos);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, child.get());
    bool taken = isTerminal(child.get());
    unmakeMove(child.get());
    if (taken) return true;
  }
  return false;
}

}  // namespace

// Random edits of real FEN texts: a text is either set up whole, into a
// position that plays, or refused with the previous position untouched.
TEST_F(Fen, MutatedTextsAreSetUpWholeOrRefused) {
  std::vector<std::string> fens;
  std::ifstream epd(VARNEL_DATA_DIR "/positions.epd");
  std::string line;
  for (int n = 0; std::getline(epd, line); n++)
    if (n % 20 == 0) fens.push_back(line.substr(0, line.find(" c0 ")));
  ASSERT_FALSE(fens.empty());
  const std::string alphabet = "pnbrqkPNBRQKE0123456789/ -wbKQkqacdefgh\t\r";
  std::mt19937 rng(20261214);
  const int rounds = sanitizedBuild() ? 4000 : 40000;
  int accepted = 0;
  for (int i = 0; i < rounds; i++) {
    std::string fen = fens[rng() % fens.size()];
    for (int edits = 1 + rng() % 3; edits > 0 && !fen.empty(); edits--) {
      size_t at = rng() % fen.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: fen[at] = c; break;
        case 1: fen.erase(at, 1); break;
        default: fen.insert(at, 1, c); break;
      }
    }
    ASSERT_EQ(setUpGame(fens[i % fens.size()].c_str()), 0);
    Snapshot before(&gamePosition);
    if (setUpGame(fen.c_str()) == 0) {
      accepted++;
      ASSERT_EQ(gamePosition.key, computePositionKey(&gamePosition)) << fen;
      if (!canTakeTheKing(&gamePosition)) perft(&gamePosition, 2);
    } else {
      ASSERT_TRUE(Snapshot(&gamePosition) == before) << fen;
    }
  }
  EXPECT_GT(accepted, rounds / 20);
}
