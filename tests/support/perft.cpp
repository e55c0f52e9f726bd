/*
 * Test helpers on the main Board: table set-up, a perft that counts legal leaves by walking
 * nextMove with make and unmake, a seeded random evaluation, and colour mirroring of FENs, moves,
 * flags and tables. seedMirroredEvaluation draws exactly what seedEvaluation draws for the same
 * seed. It then exchanges each white entry with the black entry on the rank-mirrored square, so
 * the mirrored position sees the original's values. Both seeders end in setPieceValues, which
 * walks the piece lists, so the position must be set up first.
 */
#include "perft.h"

#include <cassert>
#include <cctype>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "bitboard.h"
#include "game.h"
#include "keys.h"
#include "moves.h"

void initMoveTestTables() {
  drawZobristKeys();
  initAttackTables();
  initBoard(&mainBoard);
}

int setUpGame(const char* fen) {
  if (parseFen(fen) != 0) return -1;
  return setupPosition(&gamePosition, &gameRecord);
}

bool leavesKingAttacked(const Position* parent, const Position* child) {
  const Piece* king = parent->pg->king(parent->side);
  return isSquareAttacked(parent, king->square, child->allBits) != 0;
}

namespace {

// One child is reused for every move. A move whose child leaves the mover's king attacked is
// skipped. Otherwise it counts as a leaf at depth 1, or is walked deeper with the child's castling
// rights updated and the mode flag set. unmakeMove restores pos before nextMove is asked again.
uint64_t perftNode(Position* pos, int depth, int modeFlag) {
  uint64_t leaves = 0;
  Position child{};
  initPosition(&child, pos->pg);
  for (Move m = nextMove(pos); m != NO_MOVE; m = nextMove(pos)) {
    makeMove(pos, m, &child);
    // Six back-and-forth moves need eight plies; the walks here are shallower.
    assert(!isTerminal(&child));
    if (!leavesKingAttacked(pos, &child)) {
      if (depth == 1) {
        leaves++;
      } else {
        updateCastlingRights(&child);
        child.nodeFlags |= modeFlag;
        leaves += perftNode(&child, depth - 1, modeFlag);
      }
    }
    unmakeMove(&child);
  }
  return leaves;
}

}  // namespace

uint64_t perft(const Position* pos, int depth, QuietMode mode) {
  // Depth 0 is the node itself, one leaf. The root is a copy, so pos keeps its stack. Only its
  // en-passant flag survives, plus NF_ALL_QUIETS under allAtOnce.
  if (depth == 0) return 1;
  Position root;
  copyPosition(&root, pos);
  int modeFlag = mode == QuietMode::allAtOnce ? NF_ALL_QUIETS : 0;
  root.nodeFlags = (pos->nodeFlags & NF_EP_POSSIBLE) | modeFlag;
  resetMoveStack(&root);
  return perftNode(&root, depth, modeFlag);
}

namespace {

// Each kind's current value restarts from valueA. Each listed piece of either side then gets its
// square bonus plus its kind's value, except rooks, which refreshRookValue sets.
void setPieceValues(Board* b) {
  for (PieceKind& k : b->kinds) k.currentValue = k.valueA;
  for (SideInfo* s : {&b->white, &b->black})
    for (Piece* p = s->listHead.next; !isNone(p, b); p = p->next) {
      if (p->kindCopy.type == TYPE_ROOK)
        refreshRookValue(p);
      else
        p->value = p->kindCopy.squareBonus[p->square] + p->kind->currentValue;
    }
}

}  // namespace

void seedEvaluation(Board* b, uint32_t seed) {
  // A fixed seed gives the same draws in the same order. Ranges: square tables -60..60; isolated
  // -30..0 and doubled -40..0 on rows 0 and 2 only; open-file bonus 1..9; square bonuses -20..20;
  // ply term -15..15.
  std::mt19937 random(seed);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  PreparedEval& e = b->prepared;
  for (auto& colour : e.pieceSquareTables)
    for (auto& table : colour)
      for (int16_t& v : table) v = static_cast<int16_t>(draw(-60, 60));
  for (int row : {0, 2})
    for (int f = 0; f < 8; f++) {
      e.isolatedPawnByFile[row][f] = static_cast<int16_t>(draw(-30, 0));
      e.doubledIsolatedByFile[row][f] = static_cast<int16_t>(draw(-40, 0));
    }
  e.openFileRookBonus = draw(1, 9);
  for (SideInfo* s : {&b->white, &b->black})
    for (int16_t& v : s->sqBonus) v = static_cast<int16_t>(draw(-20, 20));
  b->plyTerm = draw(-15, 15);
  setPieceValues(b);
}

void seedMirroredEvaluation(Board* b, uint32_t seed) {
  seedEvaluation(b, seed);
  PreparedEval& e = b->prepared;
  for (int kind = 0; kind < 6; kind++) {
    int16_t* white = e.pieceSquareTables[PST_WHITE][kind];
    int16_t* black = e.pieceSquareTables[PST_BLACK][kind];
    // Only on-board squares below their mirror are taken, so each pair is exchanged once. For
    // square 0x01 (mirror 0x71), white 0x01 takes black 0x71 and white 0x71 takes black 0x01.
    for (int sq = 0; sq < 0x78; sq++)
      if (onBoard(sq) && sq < (sq ^ 0x70)) {
        std::swap(white[sq], black[sq ^ 0x70]);
        std::swap(white[sq ^ 0x70], black[sq]);
      }
  }
  // Files keep their place under a rank mirror, so rows 0 and 2 are simply exchanged file by file.
  for (int f = 0; f < 8; f++) {
    std::swap(e.isolatedPawnByFile[0][f], e.isolatedPawnByFile[2][f]);
    std::swap(e.doubledIsolatedByFile[0][f], e.doubledIsolatedByFile[2][f]);
  }
  for (int i = 0; i < 128; i++)
    if (i < (i ^ 0x70)) {
      std::swap(b->white.sqBonus[i], b->black.sqBonus[i ^ 0x70]);
      std::swap(b->white.sqBonus[i ^ 0x70], b->black.sqBonus[i]);
    }
  // Piece values are derived again from the exchanged tables.
  setPieceValues(b);
}

// Missing castling or en-passant fields read as "-", and the move counters are dropped. Castling
// letters change case in their given order. An en-passant rank r becomes 9 - r, e.g. e3 gives '1'
// + '8' - '3', that is e6.
std::string mirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling = "-", ep = "-";
  in >> placement >> side >> castling >> ep;
  std::vector<std::string> ranks;
  std::string rank;
  // The appended slash flushes the last rank into the list.
  for (char c : placement + "/") {
    if (c == '/') {
      ranks.push_back(rank);
      rank.clear();
    } else {
      rank += std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    }
  }
  std::string out;
  for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) out += (out.empty() ? "" : "/") + *r;
  out += side == "w" || side == "W" ? " b " : " w ";
  std::string rights;
  for (char c : castling)
    rights += c == '-' ? '-' : std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
  out += rights + " ";
  if (ep == "-")
    out += "-";
  else
    out += std::string{ep[0], char('1' + '8' - ep[1])};
  return out;
}

Move mirrorMove(Move m) {
  int from = moveFrom(m), to = moveToSquare(m);
  // The offset is what the code holds beyond its plain from-to code. It is taken off the mirrored
  // code, so a move and its mirror carry opposite offsets.
  int offset = static_cast<int16_t>(Move(m - makeMoveCode(from, to)));
  return Move(makeMoveCode(from ^ 0x70, to ^ 0x70) - offset);
}

// Both bits of a pair are cleared, then each bit set in the input sets its partner. A pair with
// both bits keeps both, and bits outside the pairs pass through.
int mirrorPositionFlags(int flags) {
  const int pairs[][2] = {{PF_WHITE_SHORT, PF_BLACK_SHORT},
                          {PF_WHITE_LONG, PF_BLACK_LONG},
                          {PF_WHITE_CANNOT_WIN, PF_BLACK_CANNOT_WIN},
                          {PF_WHITE_ROOT, PF_BLACK_ROOT}};
  int out = flags;
  for (const auto& pair : pairs) {
    out &= ~(pair[0] | pair[1]);
    if (flags & pair[0]) out |= pair[1];
    if (flags & pair[1]) out |= pair[0];
  }
  return out;
}
