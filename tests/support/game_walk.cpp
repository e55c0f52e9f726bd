/*
 * Drives the engine core's game position through long quiet games. For the current game position,
 * quietCandidates lists each legal move that does not capture, promote, take en passant or give
 * check, together with the key of the position it reaches. walkGame plays the first candidate of
 * the wanted kind whose key has not yet been reached. The text helpers turn the played moves into
 * coordinate strings.
 */
#include "game_walk.h"

#include <set>

#include "board.h"
#include "game.h"
#include "moves.h"
#include "perft.h"

namespace {

struct Candidate {
  Move move;
  uint64_t key;  // of the position the move leads to
  bool pawn;
};

bool isQuietStep(const Board* b, Move m) {
  if (moveTo(m) & 0x80) return false;  // under-promotion
  int from = moveFrom(m), to = moveToSquare(m);
  if (b->at(to)->kindCopy.type != TYPE_EMPTY) return false;
  if (b->at(from)->kindCopy.type != TYPE_PAWN) return true;
  return fileOf(from) == fileOf(to) && rankOf(to) != 0 && rankOf(to) != 7;  // no en passant, no promotion
}

std::vector<Candidate> quietCandidates() {
  Position probe;
  copyPosition(&probe, &gamePosition);
  // Moves are generated on a copy, with every node flag but the en passant one cleared, so the
  // game position's own flags and move stack stay as they were.
  probe.nodeFlags &= NF_EP_POSSIBLE;
  resetMoveStack(&probe);
  std::vector<Move> moves;
  for (Move m = nextMove(&probe); m != NO_MOVE; m = nextMove(&probe)) moves.push_back(m);
  Board* b = gamePosition.pg;
  std::vector<Candidate> out;
  for (Move m : moves) {
    if (!isQuietStep(b, m)) continue;
    Position child{};
    initPosition(&child, b);
    makeMove(&gamePosition, m, &child);
    // A move fits when its own king is not left attacked and the opponent's king, now to move, is
    // not attacked either: no check.
    bool fits = !leavesKingAttacked(&gamePosition, &child) && !isSquareAttacked(&child, b->king(child.side)->square, 0);
    updateMoveKey(&child);
    uint64_t key = child.key;
    // Every trial move is taken back, so the game position is unchanged when the list is returned.
    unmakeMove(&child);
    if (fits) out.push_back({m, key, b->at(moveFrom(m))->kindCopy.type == TYPE_PAWN});
  }
  return out;
}

}  // namespace

std::string walkText(int plies, int pawnEvery, const char* fen) {
  if (parseFen(fen) != 0 || setupPosition(&gamePosition, &gameRecord) != 0) return "";
  std::vector<Move> walk = walkGame(plies, pawnEvery);
  return int(walk.size()) == plies ? moveListText(walk) : "";
}

Move quietMove() {
  std::vector<Candidate> candidates = quietCandidates();
  return candidates.empty() ? NO_MOVE : candidates.front().move;
}

std::vector<Move> walkGame(int plies, int pawnEvery) {
  std::set<uint64_t> seen = {gamePosition.key};
  std::vector<Move> played;
  while (int(played.size()) < plies) {
    // With pawnEvery 4, after four reversible plies only pawn pushes qualify; below that, only
    // piece moves do.
    bool wantPawn = pawnEvery > 0 && gamePosition.reversiblePlies >= pawnEvery;
    std::vector<Candidate> candidates = quietCandidates();
    const Candidate* pick = nullptr;
    for (const Candidate& c : candidates) {
      if (c.pawn == wantPawn && seen.count(c.key) == 0) {
        pick = &c;
        break;
      }
    }
    // No fitting, unseen move is left, so the walk ends short.
    if (pick == nullptr) break;
    if (pick->pawn) seen.clear();  // no position before a pawn move comes again
    seen.insert(pick->key);
    // The walk needs the positions, not the record: a full one is emptied.
    if (gameRecord.historyCount >= GAME_HISTORY_SIZE) gameRecord.historyCount = gameRecord.movesSinceSetup = 0;
    if (playMove(pick->move) != 0) break;
    played.push_back(pick->move);
  }
  return played;
}

std::string coordinateText(Move move) {
  int from = moveFrom(move), to = moveToSquare(move);
  std::string text = {char('a' + fileOf(from)), char('1' + rankOf(from)), char('a' + fileOf(to)),
                      char('1' + rankOf(to))};
  int high = moveTo(move);
  if (high & 0x80) {
    // Traced: high values 0x80, 0x90 and 0xA0 give steps 1, 2 and 3 (r, b, n); 0xF0, 0xE0 and 0xD0
    // also give 1, 2 and 3.
    int step = high < 0xC0 ? (high >> 4) - 7 : 16 - (high >> 4);
    text += "rbn"[step - 1];
  }
  return text;
}

std::string moveListText(const std::vector<Move>& moves) {
  std::string text;
  for (Move m : moves) {
    if (!text.empty()) text += ' ';
    text += coordinateText(m);
  }
  return text;
}
